/*
 * Shows one batch run as a floating tool window and hands the queue a handle through which it
 * controls that window. Signals from the run and its rows lead to refresh methods that read the
 * current state and rewrite the widgets; clicks go the other way, as calls on the queue. The panel
 * holds the run weakly and the queue through a guarded pointer, so each handler first checks what
 * it needs and returns if it is gone. The row widgets are made once and keep their index into the
 * run, while the list around them is laid out anew when the display order changes.
 */
#include "creation/widgets/BatchCompressionPanel.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "platform/SymbolIcons.h"

namespace halvern {

using State = BatchCompressionRow::State;

namespace {

QPushButton* smallButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setAttribute(Qt::WA_MacSmallSize);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    return button;
}

// Covers the states without a default case, so a compiler that warns about unhandled enumerators
// points here when a state is added. A value outside the enumeration gives an empty text.
QString stateText(State state) {
    switch (state) {
        case State::waiting:
            return batchText(QStringLiteral("等待中"));
        case State::running:
            return batchText(QStringLiteral("正在压缩"));
        case State::cancelling:
            return batchText(QStringLiteral("正在取消"));
        case State::completed:
            return batchText(QStringLiteral("已完成"));
        case State::cancelled:
            return batchText(QStringLiteral("已取消"));
        case State::failed:
            return batchText(QStringLiteral("失败"));
    }
    return {};
}

// Takes 1.5 points off the widget's font but stops at 7: 13 becomes 11.5, and 8 becomes 7 instead
// of 6.5. A font sized in pixels reports -1 points and ends at 7 as well.
QFont captionFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.5));
    return font;
}

// The panel is shown without taking the focus, so it is nearly always inactive: its bars keep
// the active accent instead of the inactive palette's pale grey.
void keepAccent(QProgressBar* bar) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    bar->setPalette(palette);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A file name squeezed in the middle to the label's width.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole name apart from the text on display. Each elision starts from it, so a label
    // that was narrow shows the full name again once it is widened.
    void setFullText(const QString& text) {
        full_ = text;
        updateText();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateText();
    }
    // Lets the layout shrink the label to 40 pixels. The ordinary hint grows with the text and
    // would stop a long name from being squeezed.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

private:
    void updateText() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(10, width()))); }
    QString full_;
};

// The queue's handle on a panel. The guarded pointer covers a panel deleted by other means: the
// calls then do nothing and isVisible() answers false.
class PanelOwner : public BatchCompressionPanelHandle {
public:
    explicit PanelOwner(BatchCompressionPanel* panel) : panel_(panel) {}
    ~PanelOwner() override {
        if (panel_) {
            panel_->hide();
            // The deletion is deferred because the handle can be dropped while one of the panel's
            // own handlers is still running; the widget then lives until control is back in the
            // event loop.
            panel_->deleteLater();
        }
    }
    void present(bool focus) override {
        if (panel_) panel_->present(focus);
    }
    void hide() override {
        if (panel_) panel_->hide();
    }
    void applyPinning() override {
        if (panel_) panel_->applyPinning();
    }
    bool isVisible() const override { return panel_ && panel_->isVisible(); }

private:
    QPointer<BatchCompressionPanel> panel_;
};

}  // namespace

// One item of the list: name, state, percentage, cancel button, bar and failure text.
class BatchCompressionProgressRow : public QWidget {
public:
    // The index serves to name the cancel button; what the button does comes in as a callback. The
    // row object is held by plain pointer and must exist while refresh() runs, which here means
    // during construction and on the row's own changed signal.
    BatchCompressionProgressRow(BatchCompressionRow& row, int index, std::function<void()> cancel,
                                QWidget* parent)
        : QWidget(parent), row_(&row), index_(index), cancel_(std::move(cancel)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* title = new QHBoxLayout();
        name_ = new ElidedLabel(this);
        name_->setTextFormat(Qt::PlainText);
        // With an ignored width hint the name takes the space left over by state, percentage and
        // button. Changing its elided text therefore does not disturb the layout that gave it its
        // width.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title->addWidget(name_, 1);
        state_ = new QLabel(this);
        state_->setTextFormat(Qt::PlainText);
        state_->setFont(captionFont(this));
        title->addWidget(state_);
        percent_ = new QLabel(this);
        percent_->setTextFormat(Qt::PlainText);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(captionFont(this).pointSizeF());
        percent_->setFont(mono);
        title->addWidget(percent_);
        cancelButton_ = smallButton(this);
        cancelButton_->setObjectName(QStringLiteral("batch.cancel.%1").arg(index));
        cancelButton_->setAccessibleName(batchText(QStringLiteral("取消")));
        connect(cancelButton_, &QPushButton::clicked, this, [this] {
            if (cancel_) cancel_();
        });
        title->addWidget(cancelButton_);
        column->addLayout(title);
        bar_ = new QProgressBar(this);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(10);
        keepAccent(bar_);
        column->addWidget(bar_);
        message_ = new QLabel(this);
        message_->setTextFormat(Qt::PlainText);
        message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message_->setWordWrap(true);
        message_->setFont(captionFont(this));
        message_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(message_);
        connect(&row, &BatchCompressionRow::changed, this, &BatchCompressionProgressRow::refresh);
        refresh();
    }

    // Rewrites the whole row from the current state, so it can run any number of times and needs
    // no knowledge of what changed.
    void refresh() {
        const BatchCompressionRow& row = *row_;
        name_->setFullText(displayName(QFileInfo(row.plannedOutput).fileName()));
        name_->setToolTip(row.source);
        state_->setText(stateText(row.state));
        QPalette palette = state_->palette();
        // Failure is shown in red and the other states in the muted placeholder colour. The colour
        // is read from the row widget's palette, not from the label's, which still holds the one
        // set by the previous refresh.
        palette.setColor(QPalette::WindowText, row.state == State::failed
                                                   ? QColor(Qt::red)
                                                   : this->palette().color(QPalette::PlaceholderText));
        state_->setPalette(palette);
        // A known percentage is shown as it is, for example "42%". Without one a waiting item
        // reads "0%", and the other states leave the text empty.
        if (row.percentage)
            percent_->setText(QStringLiteral("%1%").arg(*row.percentage));
        else
            percent_->setText(row.state == State::waiting ? QStringLiteral("0%") : QString());
        // A cancelling item still counts here, so its button stays visible but disabled until the
        // state moves on. That keeps the title line from jumping and stops a second request.
        const bool cancellable =
            row.state == State::waiting || row.state == State::running || row.state == State::cancelling;
        cancelButton_->setVisible(cancellable);
        cancelButton_->setText(batchText(QStringLiteral("取消")));
        cancelButton_->setEnabled(row.state != State::cancelling);
        // A range from 0 to 0 makes the bar a busy indicator, used while an item runs without a
        // known percentage. The other branch has to restore the range of 100, or the bar would
        // stay in that mode.
        if (row.state == State::running && !row.percentage) {
            bar_->setRange(0, 0);
        } else {
            bar_->setRange(0, 100);
            bar_->setValue(row.percentage.value_or(0));
        }
        message_->setVisible(row.state == State::failed);
        message_->setText(row.state == State::failed ? row.message : QString());
    }

private:
    BatchCompressionRow* row_;
    int index_;
    std::function<void()> cancel_;
    ElidedLabel* name_;
    QLabel* state_;
    QLabel* percent_;
    QPushButton* cancelButton_;
    QProgressBar* bar_;
    QLabel* message_;
};

BatchCompressionPanel::BatchCompressionPanel(std::shared_ptr<BatchCompressionRun> run,
                                             BatchCompressionCenter& center)
    : QWidget(nullptr, Qt::Tool), run_(run), center_(&center) {
    setObjectName(QStringLiteral("batch.panel"));
    setWindowTitle(batchText(QStringLiteral("分别创建压缩包")));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout();
    auto* heading = new QLabel(batchText(QStringLiteral("分别创建压缩包")), this);
    heading->setTextFormat(Qt::PlainText);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    header->addWidget(heading);
    header->addStretch(1);
    headerButton_ = smallButton(this);
    // The click asks the run anew whether it is active and does not rely on the button's text, so
    // a run that ended a moment ago is dismissed and not cancelled.
    connect(headerButton_, &QPushButton::clicked, this, [this] {
        auto r = run_.lock();
        if (!r || !center_) return;
        if (r->isActive())
            center_->cancel(*r);
        else
            center_->dismiss(*r);
    });
    header->addWidget(headerButton_);
    column->addLayout(header);

    overall_ = new QProgressBar(this);
    overall_->setTextVisible(false);
    keepAccent(overall_);
    column->addWidget(overall_);

    auto* summaryRow = new QHBoxLayout();
    expand_ = new QToolButton(this);
    expand_->setObjectName(QStringLiteral("batch.expand"));
    expand_->setAutoRaise(true);
    expand_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(expand_, &QToolButton::clicked, this, [this] {
        if (auto r = run_.lock()) r->setExpanded(!r->expanded);
    });
    summaryRow->addWidget(expand_);
    summaryRow->addStretch(1);
    summary_ = new QLabel(this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setFont(captionFont(this));
    summary_->setForegroundRole(QPalette::PlaceholderText);
    summaryRow->addWidget(summary_);
    column->addLayout(summaryRow);

    divider_ = divider(this);
    column->addWidget(divider_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll_);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 3, 0, 3);
    list_->setSpacing(9);
    list_->setAlignment(Qt::AlignTop);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    // One widget is made for each item, in the run's own order, and is kept in rows_ at the item's
    // index. The captured index therefore still names the right item after the list is shown in
    // another order.
    for (size_t i = 0; i < run->rows.size(); ++i) {
        const int index = static_cast<int>(i);
        rows_.push_back(new BatchCompressionProgressRow(
            *run->rows[i], index,
            [this, index] {
                auto r = run_.lock();
                if (r && center_) center_->cancel(*r, index);
            },
            content));
    }
    // Gives the row widgets their first layout; the refresh() below calls this again and finds the
    // order unchanged.
    rebuildList();

    resize(initialWidth, collapsedHeight);
    // Centres the panel by its collapsed size: half of 485 and of 115 are taken off the middle of
    // the usable screen area. An expansion afterwards keeps this corner and grows downwards.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(initialWidth / 2, collapsedHeight / 2));
    }
    connect(run.get(), &BatchCompressionRun::changed, this, &BatchCompressionPanel::refresh);
    connect(run.get(), &BatchCompressionRun::expandedChanged, this,
            &BatchCompressionPanel::resizeForExpansion);
    // The signals report later changes only, so the present state is brought in by hand: contents
    // first, then the size for the list being open or closed, then the stay-on-top flag.
    refresh();
    resizeForExpansion(run->expanded);
    applyPinning();
}

BatchCompressionPanel::~BatchCompressionPanel() = default;

// Counts 56 for each row and 145 for what surrounds the list, up to 455. One row gives 201 and
// five give 425; six would need 481 and get 455, beyond which the list scrolls.
int BatchCompressionPanel::contentHeight(bool expanded, size_t rows) {
    if (!expanded) return collapsedHeight;
    return std::min<int>(56 * static_cast<int>(rows) + 145, maximumHeight);
}

std::vector<int> BatchCompressionPanel::shownRows() const { return order_; }

// Sizes the panel for the open or closed list and keeps its top left corner in place. The minimum
// is set before the resize, because an older and larger minimum would hold the panel back when it
// collapses.
void BatchCompressionPanel::resizeForExpansion(bool expanded) {
    auto r = run_.lock();
    if (!r) return;
    const QPoint topLeft = pos();
    // The user can narrow the panel to 405, but a toggle widens it to at least 440. A panel 600
    // wide keeps its width.
    const int width = std::max(this->width(), widthFloor);
    const int height = contentHeight(expanded, r->rows.size());
    minimumFrameHeight_ = expanded ? expandedMinimum : collapsedMinimum;
    // The minimum counts the title bar; the window system's own when the panel has a frame,
    // else the style's.
    int titleBar = frameGeometry().height() - geometry().height();
    if (titleBar <= 0) titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // The frame minimum less the title bar, limited by the wanted height so that the minimum
    // cannot exceed the size set next. Collapsed with a title bar of 28 this is 120 - 28 = 92;
    // with no title bar it would be 120 and is cut to 115.
    setMinimumSize(panelMinimumWidth, std::min(height, std::max(0, minimumFrameHeight_ - titleBar)));
    resize(width, height);
    move(topLeft);
    refresh();
}

// Compares the setting with the flag the window really has and returns when they agree, which
// spares a visible panel from being hidden and shown again for nothing. The visibility must be
// read before the flag changes.
void BatchCompressionPanel::applyPinning() {
    const bool floating = Defaults::standard().settingBool(QStringLiteral("pinnedProgress"));
    const bool pinned = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (floating == pinned) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    // Changing the flags hides the window (X11): shown again, without taking the focus.
    if (visible) show();
}

// A plain show leaves the focus where it was, because of the attribute set in the constructor.
// Raising and activating are the extra steps taken on request.
void BatchCompressionPanel::present(bool focus) {
    show();
    if (focus && isVisible()) {
        raise();
        activateWindow();
    }
}

// The event is refused, so Qt leaves the window open; what becomes of it is decided by the queue
// when the run is dismissed. If run or queue is gone, the click has no effect.
void BatchCompressionPanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    auto r = run_.lock();
    if (r && center_) center_->dismiss(*r);
}

// Lays the rows out in the run's display order with a line between neighbours, so three rows make
// five layout items. Nothing is touched when the order is the same as last time, which matters
// because this runs at every refresh.
void BatchCompressionPanel::rebuildList() {
    auto r = run_.lock();
    if (!r) return;
    const std::vector<int> order = r->displayOrder();
    if (order == order_ && list_->count() > 0) return;
    order_ = order;
    // Takes the layout apart without deleting the row widgets, which are used again below. Layout
    // items belong to the caller once taken and are deleted here; the lines between the rows are
    // made afresh each time, so the old ones go too.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && !dynamic_cast<BatchCompressionProgressRow*>(widget))
            widget->deleteLater();
        delete item;
    }
    for (size_t i = 0; i < order_.size(); ++i) {
        list_->addWidget(rows_[static_cast<size_t>(order_[i])]);
        if (i + 1 < order_.size()) list_->addWidget(divider(list_->parentWidget()));
    }
}

// Rewrites the header, bar, summary and list from the run. It is the slot for the run's changed
// signal and also the last step of a resize, so the toggle's arrow and the list's visibility
// follow an expansion.
void BatchCompressionPanel::refresh() {
    auto r = run_.lock();
    if (!r) return;
    const bool active = r->isActive();
    if (active) {
        headerButton_->setText(batchText(QStringLiteral("取消整批")));
        headerButton_->setObjectName(QStringLiteral("batch.cancel.all"));
        // Once the whole batch was cancelled the button is disabled while items are still winding
        // down. It comes back in its other role when the run is no longer active.
        headerButton_->setEnabled(!r->cancelledAsBatch);
    } else {
        headerButton_->setText(batchText(QStringLiteral("完成")));
        headerButton_->setObjectName(QStringLiteral("batch.done"));
        headerButton_->setEnabled(true);
    }
    overall_->setVisible(active);
    // Each row is worth 100 units, so four rows give a bar of 400. An empty run still gets a range
    // of 100, since a maximum of 0 would show a busy bar.
    overall_->setRange(0, 100 * std::max<int>(1, static_cast<int>(r->rows.size())));
    // The comparison is made in 64 bits and capped at the maximum before narrowing, so a large
    // count cannot overflow the bar's int.
    overall_->setValue(static_cast<int>(std::min<int64_t>(r->progressUnits, overall_->maximum())));
    expand_->setText(batchText(r->expanded ? QStringLiteral("收起队列") : QStringLiteral("展开队列")));
    expand_->setIcon(
        symbolIcon(r->expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    // The completed count is shown even at zero, failures and cancellations from one upwards, and
    // the total while the run is active. Five items with three done and one failed give three
    // parts plus the total, joined by dots.
    QStringList parts{batchCount(QStringLiteral("已完成 %ld 项"), r->completed)};
    if (r->failed >= 1) parts << batchCount(QStringLiteral("失败 %ld 项"), r->failed);
    if (r->cancelled >= 1) parts << batchCount(QStringLiteral("已取消 %ld 项"), r->cancelled);
    if (active) parts << batchCount(QStringLiteral("共 %ld 项"), static_cast<int64_t>(r->rows.size()));
    summary_->setText(parts.join(QStringLiteral(" · ")));
    divider_->setVisible(r->expanded);
    scroll_->setVisible(r->expanded);
    rebuildList();
}

void installBatchCompressionPanels(BatchCompressionCenter& center) {
    center.setPanelFactory([](BatchCompressionRun& run,
                              BatchCompressionCenter& c) -> std::unique_ptr<BatchCompressionPanelHandle> {
        // The factory receives a reference, but the panel needs shared ownership to watch the run
        // weakly, so the run is looked up again by its id. A run the queue no longer finds gets no
        // panel.
        auto shared = c.run(run.id);
        if (!shared) return nullptr;
        return std::make_unique<PanelOwner>(new BatchCompressionPanel(shared, c));
    });
}

}  // namespace halvern
