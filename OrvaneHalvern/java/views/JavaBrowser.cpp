/*
 * Builds the browser for an archive's classes and keeps it in step with the session and the
 * workspace model. The constructor lays out header, search bar, stacked content, footer and
 * inspector, then connects the signals to refresh(), which reads the whole state again instead of
 * tracking single changes. Input goes to the model or session first, and the widgets follow from
 * there. refreshContent() picks the failure, blank or list page, and the list page holds either
 * one outline or a strip of columns, one per folder on the active path. Resizes come in through
 * eventFilter().
 */
#include "java/views/JavaBrowser.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "java/JavaSession.h"
#include "java/views/JavaInspector.h"
#include "java/views/JavaModePicker.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaViewParts.h"
#include "platform/SymbolIcons.h"
#include "window/RoundedFace.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

constexpr int kInspectorWidth = 270;

// A row drawn inside a capsule outline: the layout picker (0.15) and the
// search bar (accent 0.7 while its field has focus, else 0.22).
class Capsule : public QWidget {
public:
    // The stroke is a function, not a colour, because paintEvent() asks for it each time: the
    // search bar's outline depends on the focus at that moment.
    Capsule(std::function<QColor()> stroke, qreal width, QWidget* parent)
        : QWidget(parent), stroke_(std::move(stroke)), width_(width) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the path, so the frame is drawn in by half its width; a 1 wide
        // stroke moves in by 0.5 and is not cut off at the widget's edge.
        const QRectF frame = QRectF(rect()).adjusted(width_ / 2, width_ / 2, -width_ / 2, -width_ / 2);
        p.setPen(QPen(stroke_(), width_));
        p.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    }

private:
    std::function<QColor()> stroke_;
    qreal width_;
};

// One layout button: symbol and title (symbol only when compact), white on
// the accent when current.
class LayoutButton : public QToolButton {
public:
    LayoutButton(JavaLayout layout, QWidget* parent) : QToolButton(parent), layout_(layout) {
        setCheckable(true);
        setAutoRaise(true);
        setCursor(Qt::ArrowCursor);
        const QString title = JavaSession::layoutTitle(layout);
        setToolTip(plainToolTip(title));
        setAccessibleName(title);
        setFont(HalvernStyle::font(12, QFont::Medium));
        setObjectName(QStringLiteral("java.layout.") + title);
    }
    // The size hint depends on this flag, so the layout has to be told with updateGeometry(); a
    // repaint alone would keep the old width.
    void setCompact(bool compact) {
        compact_ = compact;
        updateGeometry();
        update();
    }
    bool compact() const { return compact_; }
    QSize sizeHint() const override {
        if (compact_) return QSize(32, 32);
        const int text = fontMetrics().horizontalAdvance(JavaSession::layoutTitle(layout_));
        // Side padding, symbol, gap, title and padding again: a title 40 wide gives 10 + 14 + 6 +
        // 40 + 10 = 80. The lower bound keeps the button at least as wide as it is high.
        return QSize(std::max(32, 10 + 14 + 6 + text + 10), 32);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool current = isChecked();
        if (current) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            p.fillPath(path, appPurple());
        }
        const QColor colour = current ? QColor(Qt::white) : WindowColors::secondaryLabel();
        const QPixmap symbol =
            symbolPixmap(JavaSession::layoutSymbol(layout_), QSize(14, 14), colour, devicePixelRatioF());
        const QString title = JavaSession::layoutTitle(layout_);
        const int text = compact_ ? 0 : fontMetrics().horizontalAdvance(title);
        const int total = 14 + (compact_ ? 0 : 6 + text);
        // Centres symbol and title as one group, with the title 20 after the symbol's left edge
        // (14 of symbol, 6 of gap). At width 80 with a title 40 wide, the symbol starts at 10 and
        // the title at 30.
        const int x = (width() - total) / 2;
        p.drawPixmap(x, (height() - 14) / 2, symbol);
        if (!compact_) {
            p.setPen(colour);
            p.drawText(QRect(x + 20, 0, text + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        }
    }

private:
    JavaLayout layout_;
    bool compact_ = false;
};

}  // namespace

JavaBrowser::JavaBrowser(WorkspaceModel& model, JavaSession& session, QWidget* parent)
    : QWidget(parent), model_(&model), session_(&session) {
    setObjectName(QStringLiteral("java.browser"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    panel_ = new RoundedFace(WindowColors::textBackground, 22, this);
    panel_->setObjectName(QStringLiteral("java.browser.panel"));
    // The panel alone stretches. The inspector has a fixed width, so hiding it in refresh() hands
    // its room to the panel.
    row->addWidget(panel_, 1);
    inspector_ = new JavaInspector(model, session, this);
    inspector_->setFixedWidth(kInspectorWidth);
    row->addWidget(inspector_);

    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(header_);
    buildSearchBar();
    column->addWidget(searchBar_);
    column->addSpacing(13);

    content_ = new QStackedWidget(panel_);
    failure_ = new QWidget(content_);
    failure_->setObjectName(QStringLiteral("java.browser.failure"));
    auto* failureColumn = new QVBoxLayout(failure_);
    failureColumn->addStretch(1);
    failureText_ = plainLabel(QString(), HalvernStyle::font(13), WindowColors::secondaryLabel(), failure_);
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setWordWrap(true);
    failureColumn->addWidget(failureText_);
    auto* toFiles =
        new QPushButton(literalMnemonicText(halvernText(QStringLiteral("切换到文件视图"))), failure_);
    toFiles->setObjectName(QStringLiteral("java.browser.toFiles"));
    connect(toFiles, &QPushButton::clicked, this, [this] {
        if (model_) model_->switchJava(false);
    });
    failureColumn->addWidget(toFiles, 0, Qt::AlignCenter);
    failureColumn->addStretch(1);
    content_->addWidget(failure_);
    blank_ = new QWidget(content_);
    content_->addWidget(blank_);
    listPage_ = new QWidget(content_);
    auto* listGrid = new QGridLayout(listPage_);
    listGrid->setContentsMargins(0, 0, 0, 0);
    strip_ = new QScrollArea(listPage_);
    strip_->setObjectName(QStringLiteral("java.columns"));
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The strip must not resize its content: refreshColumns() sets a fixed size on stripRow_, and
    // a row wider than the viewport is what makes the strip scroll.
    strip_->setWidgetResizable(false);
    strip_->viewport()->setAutoFillBackground(false);
    stripRow_ = new QWidget;
    stripLayout_ = new QHBoxLayout(stripRow_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(0);
    strip_->setWidget(stripRow_);
    strip_->installEventFilter(this);
    listGrid->addWidget(strip_, 0, 0);
    empty_ = plainLabel(halvernText(QStringLiteral("没有匹配的项目")), HalvernStyle::font(13),
                        WindowColors::secondaryLabel(), listPage_);
    empty_->setObjectName(QStringLiteral("java.browser.empty"));
    // The label shares grid cell (0, 0) with the strip and the outline and lies over them, so
    // mouse events have to pass through to the list below.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    listGrid->addWidget(empty_, 0, 0, Qt::AlignCenter);
    content_->addWidget(listPage_);
    column->addWidget(content_, 1);

    auto* divider = new QWidget(panel_);
    auto* dividerRow = new QHBoxLayout(divider);
    dividerRow->setContentsMargins(14, 0, 14, 0);
    dividerRow->addWidget(javaDivider(divider));
    column->addWidget(divider);

    auto* footer = new QWidget(panel_);
    footer->setFixedHeight(37);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 0, 16, 0);
    footerRow->addWidget(javaSymbol(QStringLiteral("eye"), 12, WindowColors::secondaryLabel(), footer));
    footerRow->addWidget(plainLabel(halvernText(QStringLiteral("只读预览")), HalvernStyle::font(11),
                                    WindowColors::secondaryLabel(), footer));
    footerRow->addStretch(1);
    status_ = plainLabel(QString(), HalvernStyle::font(11), WindowColors::secondaryLabel(), footer);
    status_->setObjectName(QStringLiteral("java.browser.status"));
    footerRow->addWidget(status_);
    auto* details = javaIconButton(QStringLiteral("sidebar.right"),
                                   halvernText(QStringLiteral("显示或隐藏详情")), footer);
    details->setObjectName(QStringLiteral("java.browser.details"));
    connect(details, &QToolButton::clicked, this, [this] {
        if (model_) model_->setInspector(!model_->inspector());
    });
    footerRow->addWidget(details);
    column->addWidget(footer);

    // One slot serves all these signals, as refresh() reads everything anew. The order in which
    // they arrive therefore does not matter, and a repeated one does no harm.
    for (auto signal :
         {&JavaSession::layoutChanged, &JavaSession::catalogChanged, &JavaSession::loadingChanged,
          &JavaSession::failureChanged, &JavaSession::queryChanged, &JavaSession::resultsChanged,
          &JavaSession::searchingChanged})
        connect(&session, signal, this, &JavaBrowser::refresh);
    connect(&session, &JavaSession::focusSearchChanged, this, [this] {
        // While a reader is open the request is not for this field, so the focus stays where it
        // is.
        if (session_ && !session_->reader()) search_->setFocus(Qt::ShortcutFocusReason);
    });
    connect(&model, &WorkspaceModel::changed, this, &JavaBrowser::refresh);
    Defaults::standard().observe(QStringLiteral("showHidden"), this, [this] {
        const bool hidden = showHidden();
        // Outlines take the setting when they are made, so those already standing have to be told
        // of a change; at most one of the two kinds is in use for a layout.
        if (outline_) outline_->setShowHidden(hidden);
        for (JavaOutline* o : columnOutlines_) o->setShowHidden(hidden);
    });
    // Needs every widget built above, since it sets title, buttons, status and content without
    // testing them for null.
    refresh();
    QPointer<JavaBrowser> self(this);
    // Waits for the event loop, because the scroll bar's range is settled only once the layout has
    // run. The guarded pointer covers a browser deleted before then.
    QTimer::singleShot(0, this, [self] {
        if (self) self->scrollToLastColumn();
    });
}

bool JavaBrowser::showHidden() const {
    return Defaults::standard().settingBool(QStringLiteral("showHidden"));
}

void JavaBrowser::buildHeader() {
    header_ = new QWidget(panel_);
    header_->setObjectName(QStringLiteral("java.browser.header"));
    header_->setFixedHeight(52);
    header_->installEventFilter(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 0, 13, 0);
    row->setSpacing(8);
    // The window keeps the desktop's decorations: the slot of the window's
    // own buttons stays empty.
    row->addSpacing(62);
    title_ =
        new ElidedLabel(QString(), HalvernStyle::font(15, QFont::DemiBold), WindowColors::label(), header_);
    title_->setObjectName(QStringLiteral("java.browser.title"));
    title_->setContentsMargins(2, 0, 0, 0);
    row->addWidget(title_, 1);
    layoutPicker_ = new Capsule(
        [] { return WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.15); }, 0.7, header_);
    auto* buttons = new QHBoxLayout(layoutPicker_);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(2);
    // The order has to match the values of JavaLayout: refreshHeader() compares a button's index
    // with the layout's number to find the current one.
    for (JavaLayout layout : {JavaLayout::packages, JavaLayout::tree, JavaLayout::columns}) {
        auto* button = new LayoutButton(layout, layoutPicker_);
        connect(button, &QToolButton::clicked, this, [this, layout] {
            if (session_) session_->setLayout(layout);
            // A click toggles a checkable button by itself, so clicking the current layout would
            // leave it unchecked. refresh() sets the checks again from the session.
            refresh();
        });
        buttons->addWidget(button);
        layoutButtons_.push_back(button);
    }
    row->addWidget(layoutPicker_);
    picker_ = new JavaModePicker(*model_, header_);
    row->addWidget(picker_);
}

void JavaBrowser::buildSearchBar() {
    searchBar_ = new QWidget(panel_);
    searchBar_->setFixedHeight(39);
    auto* outer = new QHBoxLayout(searchBar_);
    outer->setContentsMargins(14, 0, 14, 0);
    auto* capsule = new Capsule(
        [this] {
            // Read at paint time, since the field is created only further down, after the capsule
            // that contains it.
            return search_ && search_->hasFocus()
                       ? WindowColors::withOpacity(appPurple(), 0.7)
                       : WindowColors::withOpacity(WindowColors::secondaryLabel(), 0.22);
        },
        1, searchBar_);
    capsule->setFixedHeight(36);
    outer->addWidget(capsule);
    auto* row = new QHBoxLayout(capsule);
    row->setContentsMargins(13, 0, 13, 0);
    row->setSpacing(8);
    back_ = ToolIcon::symbol(QStringLiteral("chevron.left"), halvernText(QStringLiteral("返回上层")), [this] {
        if (model_) model_->back();
    });
    back_->setParent(capsule);
    back_->setObjectName(QStringLiteral("java.browser.back"));
    row->addWidget(back_);
    row->addWidget(
        javaSymbol(QStringLiteral("magnifyingglass"), 13, WindowColors::secondaryLabel(), capsule));
    search_ = new QLineEdit(capsule);
    search_->setObjectName(QStringLiteral("java.browser.search"));
    search_->setFrame(false);
    search_->setPlaceholderText(halvernText(QStringLiteral("搜索类、方法、包、插件类型或配置")));
    search_->installEventFilter(this);
    // textEdited comes from the user's typing but not from setText(), so the copy of the query
    // made in refresh() does not start another filter run. The selection is dropped first, as it
    // belongs to the list before the new filter.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_) model_->setSelected({});
        if (session_) session_->filter(text);
    });
    row->addWidget(search_, 1);
    clear_ =
        javaIconButton(QStringLiteral("xmark.circle.fill"), halvernText(QStringLiteral("清除搜索")), capsule);
    clear_->setObjectName(QStringLiteral("java.browser.clear"));
    connect(clear_, &QToolButton::clicked, this, [this] {
        // Clears the query in the session, not the text in the field; refresh() copies the query
        // into the field.
        if (session_) session_->filter(QString());
        search_->setFocus(Qt::OtherFocusReason);
    });
    row->addWidget(clear_);
    spinner_ = new QProgressBar(capsule);
    // An equal minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(28, 6);
    row->addWidget(spinner_);
}

bool JavaBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::Resize) {
        // Stores the width before refreshHeader() uses it, so the layout buttons turn compact or
        // full with every resize of the header.
        headerWidth_ = header_->width();
        refreshHeader();
    } else if (watched == strip_ && event->type() == QEvent::Resize) {
        refreshColumns();
    } else if (watched == search_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (session_) session_->filter(QString());
            search_->clearFocus();
            // Escape ends here and goes no further, so it clears the search without also acting on
            // something else in the window. Other keys reach the field as usual.
            return true;
        }
        // The capsule's outline depends on the field's focus, but the field repaints only itself;
        // updating the bar repaints the capsule too.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) searchBar_->update();
    }
    return QWidget::eventFilter(watched, event);
}

// Lists the folders from the root to the active one, a column for each. With "a/b" active it
// returns "", "a" and "a/b"; an active file counts as its parent folder. Without an active node
// only the root remains, so the list is never empty.
QStringList JavaBrowser::columnPaths(const WorkspaceModel& model) {
    const ArchiveNode* active = model.activeNode();
    QString folder;
    if (active) folder = active->folder ? active->path() : active->parentPath();
    QStringList paths{QString()};
    QString walk;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walk = walk.isEmpty() ? part : walk + QLatin1Char('/') + part;
        paths << walk;
    }
    return paths;
}

void JavaBrowser::refresh() {
    if (!model_ || !session_) return;
    refreshHeader();
    title_->setFullText(displayName(model_->currentTitle()));
    back_->setVisible(model_->canGoBack());
    back_->setEnabled(!model_->busy());
    // Set only when different: while the user types, both already agree, and setText() would throw
    // the text cursor to the end.
    if (search_->text() != session_->query()) search_->setText(session_->query());
    clear_->setVisible(!session_->query().isEmpty());
    spinner_->setVisible(session_->loading() || session_->searching());
    inspector_->setVisible(model_->inspector());

    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    // Loading comes before a query, and a query before the totals. Without a catalog the totals
    // read 0.
    if (session_->loading())
        status_->setText(halvernText(QStringLiteral("正在读取类结构…")));
    else if (!session_->query().isEmpty())
        status_->setText(halvernFormat(QStringLiteral("匹配 %lld 项"), qlonglong(session_->matchCount())));
    else
        status_->setText(halvernFormat(QStringLiteral("%lld 个类与接口 · %lld 个依赖"),
                                       qlonglong(catalog ? catalog->classCount : 0),
                                       qlonglong(catalog ? catalog->libraries : 0)));
    refreshContent();
}

void JavaBrowser::refreshHeader() {
    const int width = headerWidth_ > 0 ? headerWidth_ : header_->width();
    compact_ = width < JavaModePicker::compactThreshold;
    for (size_t k = 0; k < layoutButtons_.size(); ++k) {
        auto* button = static_cast<LayoutButton*>(layoutButtons_[k]);
        // setCompact() asks for a new layout, so it is called only when the state really changes.
        if (button->compact() != compact_) button->setCompact(compact_);
        const bool current = session_ && int(session_->layout()) == int(k);
        button->setChecked(current);
    }
}

void JavaBrowser::refreshContent() {
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    // The order decides what is shown: a failure wins even if a catalog is present, and a catalog
    // without an archive leaves the page blank. Only past both tests is there something to list.
    if (session_->failure()) {
        failureText_->setText(*session_->failure());
        content_->setCurrentWidget(failure_);
        return;
    }
    if (!catalog || !catalog->archive) {
        content_->setCurrentWidget(blank_);
        return;
    }
    content_->setCurrentWidget(listPage_);
    const bool columns = session_->layout() == JavaLayout::columns;
    if (columns) {
        if (outline_) {
            delete outline_;
            outline_ = nullptr;
            // No layout has the number -1, so the record matches nothing until an outline is built
            // again.
            outlineLayout_ = -1;
        }
        strip_->show();
        refreshColumns();
    } else {
        for (JavaOutline* o : columnOutlines_) delete o;
        columnOutlines_.clear();
        columnsShown_.clear();
        strip_->hide();
        // An outline of the same layout is kept across refreshes, and with it its state; only a
        // missing one or a changed layout leads to a new one.
        if (!outline_ || outlineLayout_ != int(session_->layout())) {
            // Each layout has its own outline: the old one saves its place as it goes.
            delete outline_;
            outline_ = new JavaOutline(*model_, *session_, showHidden(), std::nullopt, listPage_);
            outlineLayout_ = int(session_->layout());
            static_cast<QGridLayout*>(listPage_->layout())->addWidget(outline_, 0, 0);
            // A widget added later lies on top of its siblings, so the label has to be raised
            // above the new outline to be seen.
            empty_->raise();
        }
    }
    // Shown only when loading and searching are both over, so an unfinished list is not reported
    // as having no matches.
    empty_->setVisible(!session_->loading() && !session_->searching() && session_->groups().empty());
}

void JavaBrowser::refreshColumns() {
    // The strip's resize events lead here too, whatever the layout, so columns must not be built
    // for the other two.
    if (!session_ || !model_ || session_->layout() != JavaLayout::columns) return;
    const QStringList paths = columnPaths(*model_);
    if (paths != columnsShown_) {
        qsizetype keep = 0;
        // Columns on the shared start of both paths stay as they are. Going from "a/b" to "a/c",
        // the root and "a" match, so keep is 2 and only the third column is replaced.
        while (keep < paths.size() && keep < columnsShown_.size() && paths.at(keep) == columnsShown_.at(keep))
            ++keep;
        while (qsizetype(columnOutlines_.size()) > keep) {
            // Deleting the holder takes the outline and its divider along as children, so the
            // outline must not be deleted separately.
            delete columnOutlines_.back()->parentWidget();
            columnOutlines_.pop_back();
        }
        for (qsizetype k = keep; k < paths.size(); ++k) {
            auto* holder = new QWidget(stripRow_);
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            auto* outline = new JavaOutline(*model_, *session_, showHidden(), paths.at(k), holder);
            row->addWidget(outline, 1);
            row->addWidget(javaDivider(holder, Qt::Vertical));
            stripLayout_->addWidget(holder);
            holder->show();
            columnOutlines_.push_back(outline);
        }
        columnsShown_ = paths;
    }
    const int available = strip_->viewport()->width();
    const int height = strip_->viewport()->height();
    // Two columns fill the strip: at 602 wide each outline gets 300, and with its divider of 1 the
    // pair takes exactly 602. Below 210 the halves stop shrinking, and the strip scrolls instead.
    const int each = std::max(int((available - 2) * 0.5), 210);
    for (JavaOutline* outline : columnOutlines_) outline->parentWidget()->setFixedSize(each + 1, height);
    stripRow_->setFixedSize(int(columnOutlines_.size()) * (each + 1), height);
    const QString active = paths.last();
    // Scrolls only when the active folder changes, so a resize or a plain refresh leaves the
    // user's place in the strip. The delay lets the new widths reach the scroll bar first.
    if (active != activeFolder_) {
        activeFolder_ = active;
        QPointer<JavaBrowser> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->scrollToLastColumn();
        });
    }
}

void JavaBrowser::scrollToLastColumn() {
    if (!strip_->isVisible() && columnOutlines_.empty()) return;
    // The active folder's column lies at the trailing edge.
    QScrollBar* bar = strip_->horizontalScrollBar();
    // The maximum is valid only after the row has its new size, which is why callers reach this
    // through a zero timer.
    bar->setValue(bar->maximum());
}

}  // namespace halvern
