/*
 * Builds the start page: an introduction with two actions, a panel of recent archives, a settings
 * button and an undo banner. The recent store holds the data; its signals make the page recreate
 * the rows, place its parts again or show the banner. Rows change nothing themselves: they emit
 * requests that the page passes to the store or to the HomeActions callbacks. The page has no
 * layout of its own, so relayout() places its four main parts by hand, while layouts inside those
 * parts arrange their contents. A timer recreates the rows at intervals because their status
 * depends on the current time.
 */
#include "home/ArchiveHome.h"

#include <QContextMenuEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "platform/SymbolIcons.h"
#include "shell/HalvernApp.h"

namespace halvern {

namespace {

// The effect does nothing until the caller passes it to setGraphicsEffect(), which takes ownership
// of it. A widget holds one effect at a time, and setting another deletes the first.
QGraphicsDropShadowEffect* shadow(QWidget* owner, const QColor& color, qreal radius, QPointF offset) {
    auto* effect = new QGraphicsDropShadowEffect(owner);
    effect->setColor(color);
    // The blur of the effect spreads about twice as far as the other platform's radius.
    effect->setBlurRadius(radius * 2);
    effect->setOffset(offset);
    return effect;
}

// Works on a copy, so the caller's colour stays as it was. Alpha runs from 0 (clear) to 1
// (opaque).
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// QLabel guesses the format by default and would render text that looks like markup; plain text
// shows it literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Changes a copy of the widget's own palette, so its other roles survive. Both text roles are set,
// which covers labels and buttons alike.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The recent panel: a card on the surface colour with a faint shadow.
class PanelCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(HalvernStyle::surface());
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// The undo banner: a capsule of a translucent material.
class BannerCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(HalvernStyle::surface(), 0.94));
        const QRectF box(rect());
        // Half the height as radius makes the ends full half circles: a banner 40 high gets a
        // radius of 20.
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

}  // namespace

// Each callback looks up the application object when it runs, not when it is made, so building the
// set does not touch it.
HomeActions HomeActions::application() {
    HomeActions actions;
    actions.openPanel = [] { HalvernApp::shared().openPanel(HalvernApp::OpenSource::home); };
    actions.newDocument = [] { HalvernApp::shared().newDocument(); };
    actions.settings = [] { HalvernApp::shared().settings(); };
    actions.openRecent = [](const QUrl& url, bool inFileManager) {
        HalvernApp::shared().openRecentArchive(url, HalvernApp::OpenSource::home, inFileManager);
    };
    actions.clearRecent = [] { HalvernApp::shared().clearRecent(); };
    return actions;
}

// ---- ElidedText ----

ElidedText::ElidedText(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), mode_(mode), color_(palette().color(QPalette::WindowText)) {
    // Ignored lets the layout give the text whatever width is left, however long the text is;
    // Fixed holds it to one line's height.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// Worked out from the current width on each call, so a resize needs no stored result to be
// refreshed. Text that fits comes back whole.
QString ElidedText::shownText() const { return fontMetrics().elidedText(text_, mode_, width()); }

// The constructor copies the palette's text colour once; from then on this setter is what changes
// the drawn colour.
void ElidedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize ElidedText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}
// A minimum width of 0 lets a long name shrink and be elided instead of forcing the row wider.
QSize ElidedText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

// ---- HomeActionButton ----

HomeActionButton::HomeActionButton(const QString& title, const QString& symbol, bool primary, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), primary_(primary) {
    // The title is kept as the base class's text, which paintEvent() reads back to measure and
    // draw.
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(224, 42);
    setFont(HalvernStyle::font(14, QFont::DemiBold));
    setGraphicsEffect(
        shadow(this, primary ? withAlpha(appPurple(), 0.2) : withAlpha(Qt::black, 0.08), 5, {0, 2}));
}

void HomeActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = primary_ ? appPurple() : HalvernStyle::surface();
    if (isDown()) fill = fill.darker(110);
    painter.setBrush(fill);
    const QRectF box(rect());
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor ink = primary_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // The icon slot (19), the gap (10) and the text are centred as one group. With text 85 wide
    // the total is 114 and left is (224 - 114) / 2 = 55, so the 17-wide icon starts at 56, one
    // pixel into its slot, and the text at 84.
    const int total = 19 + 10 + textWidth;
    const int left = (width() - total) / 2;
    const QPixmap icon = symbolPixmap(symbol_, {17, 17}, ink, devicePixelRatioF());
    painter.drawPixmap(QPointF(left + 1, (height() - 17) / 2.0), icon);
    painter.setPen(ink);
    painter.drawText(QRect(left + 29, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- RecentArchiveRow ----

RecentArchiveRow::RecentArchiveRow(RecentArchives::Entry entry, RecentStatus status, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), status_(std::move(status)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Name and folder may both be elided, so the tooltip carries the path from the entry's URL in
    // one piece.
    setToolTip(displayName(entry_.url.path()));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(31);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(symbolPixmap(QStringLiteral("doc.zipper"), {25, 25}, appPurple(), devicePixelRatioF()));
    icon->setAccessibleName(QString());
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addStretch(1);
    const QString path = entry_.url.path();
    // The part after the last slash is the name: /data/old/a.zip gives a.zip. Eliding in the
    // middle keeps its start and its extension readable, while the folder below is elided on the
    // left to keep the end of its path.
    name_ = new ElidedText(displayName(path.section(QLatin1Char('/'), -1)), Qt::ElideMiddle, this);
    name_->setFont(HalvernStyle::font(14, QFont::DemiBold));
    folder_ = new ElidedText(displayName(entry_.folder()), Qt::ElideLeft, this);
    folder_->setFont(HalvernStyle::font(12));
    folder_->setColor(HalvernStyle::secondary());
    texts->addWidget(name_);
    texts->addWidget(folder_);
    texts->addStretch(1);
    // The stretch gives the texts the spare width; the trailing part takes just what it needs.
    row->addLayout(texts, 1);

    // Holds the status and the options button side by side. setHovered() shows one and hides the
    // other, and a hidden widget takes no room in a layout.
    auto* trailing = new QWidget(this);
    auto* stack = new QHBoxLayout(trailing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // A just-closed archive gets an icon and a fixed label here, and status_.text is not used.
    // Other kinds show that text.
    if (status_.kind == RecentStatus::Kind::closed) {
        auto* closed = new QWidget(trailing);
        auto* line = new QHBoxLayout(closed);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* mark = new QLabel(closed);
        mark->setPixmap(
            symbolPixmap(QStringLiteral("arrow.uturn.backward"), {12, 12}, appPurple(), devicePixelRatioF()));
        auto* label = plainLabel(halvernText(QStringLiteral("刚关闭")), closed);
        label->setFont(HalvernStyle::font(12, QFont::Medium));
        setTextColor(label, appPurple());
        line->addWidget(mark);
        line->addWidget(label);
        statusView_ = closed;
    } else {
        auto* label = plainLabel(status_.text, trailing);
        label->setFont(HalvernStyle::font(12));
        setTextColor(label, HalvernStyle::secondary());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        statusView_ = label;
    }
    // Matches the size of the options button, so a short status, say 20 wide, does not make the
    // trailing part grow and squeeze the name when the button replaces it.
    statusView_->setMinimumWidth(32);
    stack->addWidget(statusView_, 0, Qt::AlignRight | Qt::AlignVCenter);
    options_ =
        new ToolIcon(QStringLiteral("ellipsis"), halvernText(QStringLiteral("更多操作")), 32, trailing);
    options_->setAccessibleName(halvernText(QStringLiteral("更多操作")));
    connect(options_, &QAbstractButton::clicked, this, [this] {
        // popup() returns at once, so the menu has to outlive this handler. The row owns it as
        // parent, and WA_DeleteOnClose frees it as soon as it closes.
        QMenu* menu = makeOptionsMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(options_->mapToGlobal(QPoint(0, options_->height())));
    });
    options_->hide();
    stack->addWidget(options_, 0, Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void RecentArchiveRow::setHovered(bool hovered) {
    // Repeated calls with the same state cause no layout change or repaint.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    // The options take the status's place while the pointer is over the row.
    statusView_->setVisible(!hovered);
    options_->setVisible(hovered);
    update();
}

// Builds a new menu on each call and leaves its lifetime to the caller through the parent. The
// actions only emit signals with a copy of the URL; the page decides what happens.
QMenu* RecentArchiveRow::makeOptionsMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QUrl url = entry_.url;
    menu->addAction(symbolIcon(QStringLiteral("folder")), halvernText(QStringLiteral("首页打开压缩包")), this,
                    [this, url] { emit openRequested(url); });
    menu->addAction(symbolIcon(QStringLiteral("magnifyingglass")),
                    halvernText(QStringLiteral("在文件管理器中显示")), this,
                    [this, url] { emit revealRequested(url); });
    menu->addSeparator();
    menu->addAction(symbolIcon(QStringLiteral("minus.circle")),
                    halvernText(QStringLiteral("从最近打开中移除")), this,
                    [this, url] { emit removeRequested(url); });
    return menu;
}

void RecentArchiveRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(appPurple(), 0.085));
        painter.drawRoundedRect(QRectF(rect()), 11, 11);
    }
    if (separator) {
        // Without antialiasing the line stays one sharp pixel on the bottom edge; in a row 56 high
        // that is y 55. The alpha works out at 0.6 * 0.35 = 0.21.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(withAlpha(HalvernStyle::secondary(), 0.6 * 0.35));
        painter.drawLine(HomeLayout::separatorLeading, height() - 1, width() - HomeLayout::separatorTrailing,
                         height() - 1);
    }
}

void RecentArchiveRow::enterEvent(QEnterEvent*) { setHovered(true); }
void RecentArchiveRow::leaveEvent(QEvent*) { setHovered(false); }

void RecentArchiveRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the row, so dragging off it before letting go cancels the
    // click. Other mouse buttons open nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit openRequested(entry_.url);
}

void RecentArchiveRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeOptionsMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- ArchiveHome ----

ArchiveHome::ArchiveHome(RecentArchives& history, HomeActions actions, QWidget* parent)
    : QWidget(parent), history_(history), actions_(std::move(actions)) {
    setAttribute(Qt::WA_StyledBackground, false);

    intro_ = new QWidget(this);
    auto* column = new QVBoxLayout(intro_);
    column->setContentsMargins(16, 0, 16, 20);
    column->setSpacing(0);
    // This stretch and the one at the end centre the column vertically. The bottom margin of 20
    // lifts it 10 pixels above the true centre.
    column->addStretch(1);
    artwork_ = new QLabel(intro_);
    artwork_->setAlignment(Qt::AlignCenter);
    artwork_->setGraphicsEffect(shadow(artwork_, withAlpha(Qt::black, 0.055), 6, {0, 5}));
    column->addWidget(artwork_, 0, Qt::AlignHCenter);
    column->addSpacing(9);
    title_ = plainLabel(halvernText(QStringLiteral("QOLMA")), intro_);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    column->addSpacing(12);
    auto* subtitle = plainLabel(halvernText(QStringLiteral("拖入压缩包预览，拖入文件或文件夹打包")), intro_);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setFont(HalvernStyle::font(13));
    setTextColor(subtitle, HalvernStyle::secondary());
    column->addWidget(subtitle);
    // An empty widget rather than addSpacing(), because relayout() changes this gap's height
    // between the compact and the normal form.
    gapActions_ = new QWidget(intro_);
    column->addWidget(gapActions_);
    open_ = new HomeActionButton(halvernText(QStringLiteral("首页打开压缩包")), QStringLiteral("folder"),
                                 true, intro_);
    create_ = new HomeActionButton(halvernText(QStringLiteral("创建压缩包")), QStringLiteral("plus"), false,
                                   intro_);
    column->addWidget(open_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(create_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        // Any callback may be left empty, and calling an empty std::function throws, so each use
        // on this page tests it first.
        if (actions_.openPanel) actions_.openPanel();
    });
    connect(create_, &QAbstractButton::clicked, this, [this] {
        if (actions_.newDocument) actions_.newDocument();
    });

    panel_ = new PanelCard(this);
    panel_->setGraphicsEffect(shadow(panel_, withAlpha(Qt::black, 0.035), 5, {0, 1}));
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(22, 26, 22, 26);
    panelColumn->setSpacing(9);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(9, 0, 0, 0);
    auto* recentTitle = plainLabel(halvernText(QStringLiteral("最近打开")), panel_);
    recentTitle->setFont(HalvernStyle::font(20, QFont::Bold));
    header->addWidget(recentTitle);
    header->addStretch(1);
    headerMenu_ =
        new ToolIcon(QStringLiteral("ellipsis"), halvernText(QStringLiteral("最近打开选项")), 32, panel_);
    connect(headerMenu_, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = makeHeaderMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(headerMenu_->mapToGlobal(QPoint(0, headerMenu_->height())));
    });
    header->addWidget(headerMenu_);
    panelColumn->addLayout(header);
    scroll_ = new QScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes the host follow the viewport's width, so rows fill the panel and their texts elide to
    // fit.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows lie directly on the panel's card.
    QPalette clear = scroll_->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll_->setPalette(clear);
    // The bar would otherwise inherit the transparent colours just set on the scroll area.
    scroll_->verticalScrollBar()->setPalette(palette());
    scroll_->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget() below takes ownership.
    rowsHost_ = new QWidget;
    rowsHost_->setAutoFillBackground(false);
    rowsColumn_ = new QVBoxLayout(rowsHost_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(0);
    // Keeps a short list at the top of the viewport. It has to stay the last item, so rebuild()
    // inserts rows by index in front of it.
    rowsColumn_->addStretch(1);
    scroll_->setWidget(rowsHost_);
    panelColumn->addWidget(scroll_, 1);

    settings_ = ToolIcon::symbol(
        QStringLiteral("gearshape"), halvernText(QStringLiteral("设置…")), 36,
        [this] {
            if (actions_.settings) actions_.settings();
        },
        this);

    banner_ = new BannerCapsule(this);
    banner_->setGraphicsEffect(shadow(banner_, withAlpha(Qt::black, 0.12), 9, {0, 3}));
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(17, 10, 17, 10);
    bannerRow->setSpacing(14);
    bannerRow->addWidget(plainLabel(halvernText(QStringLiteral("已移除这条记录")), banner_));
    undo_ = new QPushButton(halvernText(QStringLiteral("撤销")), banner_);
    undo_->setFlat(true);
    undo_->setCursor(Qt::PointingHandCursor);
    undo_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(appPurple().name()));
    // The click only tells the store. The banner is hidden by updateBanner() when the store
    // reports that no removal is left to undo.
    connect(undo_, &QPushButton::clicked, this, [this] { history_.undoRemoval(); });
    bannerRow->addWidget(undo_);
    banner_->hide();

    timer_ = new QTimer(this);
    timer_->setInterval(rebuildMilliseconds);
    connect(timer_, &QTimer::timeout, this, &ArchiveHome::rebuild);
    // Whether the list is empty and whether history is enabled both feed HomeLayout::measure(), so
    // these two signals need a relayout after the rebuild. A change of the last closed archive
    // affects row statuses alone and skips it.
    connect(&history_, &RecentArchives::entriesChanged, this, [this] {
        rebuild();
        relayout();
    });
    connect(&history_, &RecentArchives::lastClosedChanged, this, &ArchiveHome::rebuild);
    connect(&history_, &RecentArchives::enabledChanged, this, [this] {
        rebuild();
        relayout();
    });
    connect(&history_, &RecentArchives::removalChanged, this, &ArchiveHome::updateBanner);
    rebuild();
    relayout();
    updateBanner();
}

// Read from the layout, so the order is that of the entries. The trailing stretch has no widget,
// and the cast of its null pointer drops it.
std::vector<RecentArchiveRow*> ArchiveHome::rows() const {
    std::vector<RecentArchiveRow*> out;
    for (int i = 0; i < rowsColumn_->count(); ++i)
        if (auto* row = qobject_cast<RecentArchiveRow*>(rowsColumn_->itemAt(i)->widget())) out.push_back(row);
    return out;
}

QMenu* ArchiveHome::makeHeaderMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The reopen action appears only if an archive was closed. Its URL is captured by value, so
    // the open menu does not depend on the store keeping that record.
    if (const auto& closed = history_.lastClosed()) {
        const QUrl url = QUrl::fromLocalFile(closed->path);
        menu->addAction(halvernText(QStringLiteral("重新打开刚关闭的压缩包")), this, [this, url] {
            if (actions_.openRecent) actions_.openRecent(url, false);
        });
        menu->addSeparator();
    }
    menu->addAction(halvernText(QStringLiteral("清除最近记录")), this, [this] {
        if (actions_.clearRecent) actions_.clearRecent();
    });
    return menu;
}

void ArchiveHome::rebuild() {
    // A rebuild can start from a signal of one of these rows, such as a removal, so deleteLater()
    // keeps the row alive until control is back in the event loop. Until then it is out of the
    // layout and hidden, and does not show beside its replacement.
    for (RecentArchiveRow* row : rows()) {
        rowsColumn_->removeWidget(row);
        row->deleteLater();
        row->hide();
    }
    // Read once, so the statuses of one rebuild are measured against the same moment.
    const QDateTime now = clock();
    const auto& entries = history_.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* row =
            new RecentArchiveRow(entries[i], recentStatus(entries[i], history_.lastClosed(), now), rowsHost_);
        // No line under the last row: with three entries, i = 2 gives 3 < 3, which is false.
        row->separator = i + 1 < entries.size();
        connect(row, &RecentArchiveRow::openRequested, this, [this](const QUrl& url) {
            if (actions_.openRecent) actions_.openRecent(url, false);
        });
        connect(row, &RecentArchiveRow::revealRequested, this, [this](const QUrl& url) {
            if (actions_.openRecent) actions_.openRecent(url, true);
        });
        connect(row, &RecentArchiveRow::removeRequested, this,
                [this](const QUrl& url) { history_.remove(url, true); });
        rowsColumn_->insertWidget(static_cast<int>(i), row);
    }
    sizeRows();
    const QString first = entries.empty() ? QString() : entries.front().id();
    // Jumps to the top only when a different archive comes first. A timer tick with the same first
    // entry leaves the scroll position alone.
    if (!first.isEmpty() && first != firstId_) scroll_->verticalScrollBar()->setValue(0);
    firstId_ = first;
    // The timer is not started until there is an entry whose status can age. The check keeps a
    // rebuild from restarting a running interval.
    if (!entries.empty() && !timer_->isActive()) timer_->start();
}

void ArchiveHome::sizeRows() {
    // The rows share one height derived from the viewport. The lower bound of 1 covers a viewport
    // that has no height yet.
    const int height = HomeLayout::rowHeight(std::max(scroll_->viewport()->height(), 1));
    for (RecentArchiveRow* row : rows()) row->setFixedHeight(height);
}

void ArchiveHome::updateBanner() {
    // Visibility is set first because relayout() measures and places the banner only while it is
    // visible.
    banner_->setVisible(history_.removal().has_value());
    relayout();
}

// Measures the page anew and applies the result to its parts. It depends on the size and the
// store's state, so it runs after a change to either, and running it again with the same input
// gives the same placement.
void ArchiveHome::relayout() {
    layout_ = HomeLayout::measure(width(), height(), history_.enabled(), history_.entries().empty());
    const int side = layout_.compact ? 76 : 100;
    artwork_->setFixedSize(side, side);
    artwork_->setPixmap(artwork(QStringLiteral("BrandArchive"), side, devicePixelRatioF()));
    title_->setFont(HalvernStyle::font(layout_.compact ? 28 : 32, QFont::Bold));
    gapActions_->setFixedHeight(layout_.compact ? 22 : 32);
    intro_->setGeometry(0, 0, layout_.introWidth, height());
    panel_->setVisible(layout_.panel);
    if (layout_.panel)
        panel_->setGeometry(layout_.introWidth, 8, std::max(width() - layout_.introWidth - 8, 0),
                            std::max(height() - 16, 0));
    settings_->move(14, height() - 14 - settings_->height());
    // The button lies over the introduction without being part of it, so it must be on top to be
    // seen and clicked.
    settings_->raise();
    if (banner_->isVisible()) {
        // No layout sizes the banner, so it has to fit itself to its contents before its width and
        // height are used. At 200 x 40 in a 900 x 600 page it lands at (350, 545).
        banner_->adjustSize();
        banner_->move((width() - banner_->width()) / 2, height() - 15 - banner_->height());
        banner_->raise();
    }
    // Comes last because the panel's new geometry can change the viewport height that row heights
    // are taken from.
    sizeRows();
}

void ArchiveHome::resizeEvent(QResizeEvent*) {
    relayout();
    // The viewport settles after the panel's layout ran.
    QTimer::singleShot(0, this, &ArchiveHome::sizeRows);
}

// The page draws nothing itself; what is seen comes from its children and the background behind
// them.
void ArchiveHome::paintEvent(QPaintEvent*) {}

}  // namespace halvern
