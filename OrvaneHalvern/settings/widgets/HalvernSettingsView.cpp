/*
 * Builds the content of the settings window: a sidebar with one row per page beside an area that
 * shows one page at a time. Clicks on rows, requests by name and reveal requests all lead to one
 * page switch, which marks the row, sets the title and replaces the scroll area with a new one
 * holding the registered page. The scroll area, the fading band and the title overlap, so they are
 * placed by hand and again whenever the area is resized or the scroll range changes. The view also
 * answers requests from the bindings to edit exclusions and to reset settings. The installation
 * function at the end must run before the window's factory and reveal hook can reach this view.
 */
#include "settings/widgets/HalvernSettingsView.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "associations/widgets/HalvernAssociationsView.h"
#include "foundation/Artwork.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "passwords/widgets/ReferencePasswordSheet.h"
#include "passwords/widgets/ReferencePasswordsSettings.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"
#include "shell/HalvernApp.h"
#include "shell/SettingsWindow.h"

#ifndef ORVANE_VERSION
#define ORVANE_VERSION ""
#endif

namespace halvern {

namespace {

constexpr int sidebarWidth = 210;
// Serves as the height of the fading band, the top margin of a page and the offset when scrolling
// to a card. The three must agree, or cards end up under the title.
constexpr int bandHeight = 110;
constexpr qreal smallestTitleScale = 0.82;

QColor primaryText(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

// The card at the foot of the sidebar: the name and the version on a soft gradient.
class VersionCard final : public QWidget {
public:
    explicit VersionCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("settings.versionCard"));
        setFixedHeight(130);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(15, 15, 15, 15);
        column->setSpacing(7);
        auto* name = new QLabel(QStringLiteral("QOLMA"), this);
        name->setFont(HalvernStyle::font(17, QFont::Bold));
        // The source is tested before it is called because it can be set to an empty function.
        // Both an unset source and an empty answer fall back to "1.0".
        QString version = settingsVersionSource() ? settingsVersionSource()() : QString();
        if (version.isEmpty()) version = QStringLiteral("1.0");
        version_ = new QLabel(halvernFormat(QStringLiteral("本机版本 %@"), version), this);
        version_->setObjectName(QStringLiteral("settings.version"));
        version_->setFont(HalvernStyle::font(12));
        column->addWidget(name);
        column->addWidget(version_);
        column->addStretch(1);
        colour();
        connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { colour(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        auto tint = [](int r, int g, int b, qreal alpha) {
            QColor c(r, g, b);
            c.setAlphaF(alpha);
            return c;
        };
        gradient.setColorAt(0, tint(0, 122, 255, 0.08));
        gradient.setColorAt(0.5, tint(175, 82, 222, 0.11));
        gradient.setColorAt(1, tint(255, 45, 85, 0.09));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 20, 20);
        p.fillPath(path, gradient);
    }

private:
    // The palette stores a fixed colour, so it has to be set again at each appearance change; a
    // repaint alone would keep the old one.
    void colour() {
        QPalette pal = version_->palette();
        pal.setColor(QPalette::WindowText, HalvernStyle::secondary());
        version_->setPalette(pal);
    }
    QLabel* version_;
};

// The sidebar's own background.
class Sidebar final : public QWidget {
public:
    explicit Sidebar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("settings.sidebar"));
        setFixedWidth(sidebarWidth);
        connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), HalvernStyle::sidebar()); }
};

// The right side: canvas background; its three layers are placed by the view.
class ContentArea final : public QWidget {
public:
    explicit ContentArea(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("settings.content"));
        connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { update(); });
    }
    // Called on each resize once the view has set it; resizes before that are ignored.
    std::function<void()> relayout;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), HalvernStyle::canvas()); }
    void resizeEvent(QResizeEvent*) override {
        if (relayout) relayout();
    }
};

// The band that lets the page fade out under the title. It takes no clicks.
class FadeBand final : public QWidget {
public:
    explicit FadeBand(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("settings.fade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor canvas = HalvernStyle::canvas();
        // The end colour is the canvas itself at zero alpha, so the fade keeps its hue. With a
        // height of 110 the band is solid down to about 75 pixels and fades over the remaining 35.
        QColor clear = canvas;
        clear.setAlphaF(0);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, canvas);
        gradient.setColorAt(0.68, canvas);
        gradient.setColorAt(1, clear);
        p.fillRect(rect(), gradient);
    }
};

}  // namespace

// Returned by reference so that another part of the program can assign it. While it is empty, a
// request for the editor does nothing.
std::function<QDialog*(SettingsBindings&, QWidget*)>& exclusionsEditorFactory() {
    static std::function<QDialog*(SettingsBindings&, QWidget*)> factory;
    return factory;
}

std::function<QString()>& settingsVersionSource() {
    static std::function<QString()> source = [] { return QStringLiteral(ORVANE_VERSION); };
    return source;
}

// ---- sidebar row ----

SettingsSidebarRow::SettingsSidebarRow(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), title_(title) {
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The title is painted by hand and never set as the button's text, so the accessible name has
    // to carry it, here and in setTitle().
    setAccessibleName(title);
    setFont(HalvernStyle::font(14, QFont::DemiBold));
}

void SettingsSidebarRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void SettingsSidebarRow::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    update();
}

// The sidebar's 210 less its layout margins of 14 on each side gives 182.
QSize SettingsSidebarRow::sizeHint() const { return {sidebarWidth - 28, 36}; }

// Takes off the left inset, the symbol's slot, the gap and the right inset: a row 182 wide leaves
// 182 - 59 = 123 for the title. paintEvent() uses the same numbers, so change them together.
int SettingsSidebarRow::titleWidth() const { return std::max(0, width() - 14 - 19 - 12 - 14); }

// Shrinks a long title just enough to fit, but not below the smallest scale. With 123 pixels of
// room, a title 140 wide gets about 0.88; one 200 wide would need 0.615, is held at 0.82 and is
// then cut by shownTitle().
qreal SettingsSidebarRow::titleScale() const {
    const int natural = QFontMetrics(font()).horizontalAdvance(title_);
    if (natural <= titleWidth() || natural == 0) return 1.0;
    return std::max(smallestTitleScale, qreal(titleWidth()) / natural);
}

QString SettingsSidebarRow::shownTitle() const {
    QFont f = font();
    // Measured in the scaled font because paintEvent() draws in it; measuring at full size would
    // cut titles that fit once shrunk.
    f.setPointSizeF(font().pointSizeF() * titleScale());
    return QFontMetrics(f).elidedText(title_, Qt::ElideRight, titleWidth());
}

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 9, 9);
        p.fillPath(path, HalvernStyle::surface());
    }
    const QColor tint = selected_ ? primaryText(this) : HalvernStyle::secondary();
    const QPixmap symbol = symbolPixmap(symbol_, {15, 15}, tint, devicePixelRatioF());
    // The extra 2 centres the 15 pixel symbol in its 19 pixel slot.
    p.drawPixmap(QRect(14 + 2, (height() - 15) / 2, 15, 15), symbol);
    QFont f = font();
    f.setPointSizeF(font().pointSizeF() * titleScale());
    p.setFont(f);
    p.setPen(primaryText(this));
    p.drawText(QRect(14 + 19 + 12, 0, titleWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft,
               shownTitle());
}

// ---- view ----

HalvernSettingsView::HalvernSettingsView(SettingsBindings& bindings, const QString& initialPageName,
                                         std::optional<QVariantMap> documentInfo, SettingsEffects effects,
                                         QWidget* parent)
    : QWidget(parent), bindings_(bindings), documentInfo_(std::move(documentInfo)) {
    setObjectName(QStringLiteral("settings.view"));
    setMinimumSize(790, 520);
    new SettingsChangeHandlers(bindings_, std::move(effects), this);
    // The pages' style-sheet controls take the new palette at a live switch.
    HalvernStyle::followAppearance(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new Sidebar(this);
    auto* stack = new QVBoxLayout(sidebar);
    stack->setContentsMargins(14, 0, 14, 19);
    stack->setSpacing(2);
    auto* header = new QWidget(sidebar);
    header->setObjectName(QStringLiteral("settings.header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(10, 57, 0, 21);
    headerRow->setSpacing(6);
    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("settings.logo"));
    logo->setFixedSize(29, 29);
    QPixmap brand = artwork(QStringLiteral("BrandArchive"), 29, devicePixelRatioF());
    logo->setPixmap(brand);
    auto* name = new QLabel(QStringLiteral("QOLMA"), header);
    name->setFont(HalvernStyle::font(22, QFont::Bold));
    headerRow->addWidget(logo);
    headerRow->addWidget(name);
    headerRow->addStretch(1);
    // The content height of 36 plus the top and bottom margins set above, 114 in all; a change to
    // those margins has to be repeated here.
    header->setFixedHeight(36 + 57 + 21);
    stack->addWidget(header);
    for (HalvernPage page : HalvernPages::allCases) {
        auto* r = new SettingsSidebarRow(HalvernPages::symbol(page),
                                         halvernText(HalvernPages::rawValue(page)), sidebar);
        // makePage() compares this name with the one it builds for the current page to decide
        // which row is selected, so both must be formed in the same way.
        r->setObjectName(QStringLiteral("settings.row.") + HalvernPages::caseName(page));
        connect(r, &QAbstractButton::clicked, this, [this, page] { select(page); });
        rows_.push_back(r);
        stack->addWidget(r);
    }
    stack->addStretch(1);
    versionCard_ = new VersionCard(sidebar);
    stack->addWidget(versionCard_);
    row->addWidget(sidebar);

    auto* content = new ContentArea(this);
    contentArea_ = content;
    content->relayout = [this] { layoutContent(); };
    // The band and the title are plain children outside any layout, since they lie over the page.
    // layoutContent() uses both without a null check, so they must exist before the first resize
    // or makePage().
    fade_ = new FadeBand(content);
    title_ = new QLabel(content);
    title_->setObjectName(QStringLiteral("settings.title"));
    title_->setFont(HalvernStyle::font(29, QFont::Bold));
    row->addWidget(content, 1);

    connect(&bindings_, &SettingsBindings::exclusionsEditorRequested, this,
            &HalvernSettingsView::presentExclusionsEditor);
    connect(&bindings_, &SettingsBindings::resetRequested, this, &HalvernSettingsView::confirmReset);
    connect(&bindings_, &SettingsBindings::revealRequested, this,
            [this](const QString& page, const QString& card) { reveal(page, card); });

    // An unknown page name falls back to the general page. makePage() comes last because it needs
    // the rows, the title, the band and the content area.
    page_ = HalvernPages::fromName(initialPageName).value_or(HalvernPage::general);
    makePage();
}

// Climbs from the widget itself through its parents to the nearest settings view and returns that
// view's bindings. A widget outside such a view gets the shared ones.
SettingsBindings& HalvernSettingsView::bindingsFor(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* view = qobject_cast<const HalvernSettingsView*>(w)) return view->bindings();
    return SettingsBindings::shared();
}

void HalvernSettingsView::select(HalvernPage page) {
    // Choosing the page already shown keeps it as it is, with its scroll position; without a
    // scroll area the page is built even if the value is the same.
    if (page == page_ && scroll_) return;
    page_ = page;
    makePage();
}

void HalvernSettingsView::showPage(const QString& name) {
    select(HalvernPages::fromName(name).value_or(HalvernPage::general));
}

// Switches to the page first, because the card is searched only in the page now shown. An empty
// card name leaves the scroll position alone.
void HalvernSettingsView::reveal(const QString& page, const QString& card) {
    showPage(page);
    if (card.isEmpty()) return;
    scrollTo(card);
    // Once shown, the page's layout is final: place it again then.
    QTimer::singleShot(0, this, [this, card] { scrollTo(card); });
}

void HalvernSettingsView::scrollTo(const QString& card) {
    if (!scroll_ || !scroll_->widget()) return;
    // The card is found by its object name at any depth in the page; an unknown name leaves the
    // scroll position as it was.
    QWidget* target = scroll_->widget()->findChild<QWidget*>(card);
    if (!target) return;
    // A page that was just built may not be laid out yet, so the layout is run and the holder
    // sized before the card's position is read.
    if (QLayout* layout = scroll_->widget()->layout()) layout->activate();
    scroll_->widget()->adjustSize();
    const int y = target->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    // Leaves the card just below the band: a card at y = 500 scrolls to 390. The scroll bar limits
    // the value to its range, so a card near the end of the page can come to rest lower.
    scroll_->verticalScrollBar()->setValue(y - bandHeight);
}

void HalvernSettingsView::makePage() {
    for (SettingsSidebarRow* r : rows_)
        r->setSelected(r->objectName() == QStringLiteral("settings.row.") + HalvernPages::caseName(page_));
    const QString name = HalvernPages::rawValue(page_);
    title_->setText(halvernText(name));
    title_->adjustSize();

    // A new scroll area for each page: the new page starts at the top.
    if (scroll_) {
        // Deletion waits for the event loop because the switch may have been started by a control
        // inside the old page, which must survive until its signal returns. Hiding keeps the old
        // area out of sight until then.
        scroll_->hide();
        scroll_->deleteLater();
    }
    // The old content goes with its scroll area, so the pointer is dropped here. It stays null
    // when no page is registered under the name, and the holder is then left empty.
    pageContent_ = nullptr;
    scroll_ = new QScrollArea(contentArea_);
    scroll_->setObjectName(QStringLiteral("settings.scroll.") + HalvernPages::caseName(page_));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("settings.page"));
    holder->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(32, bandHeight, 32, 24);
    column->setSpacing(24);
    // Puts the holder under this view before the page is made, so bindingsFor() called with the
    // holder during the page's construction already finds this view. Made earlier, the page would
    // get the shared bindings.
    scroll_->setWidget(holder);
    // The scroll bar comes and goes with the page's height; the band follows it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { layoutContent(); }); });
    if (const SettingsPage* registered = findSettingsPage(name)) {
        // The variant that takes the document's information wins when a page has both.
        if (registered->makeForDocument)
            pageContent_ = registered->makeForDocument(holder, documentInfo_);
        else if (registered->make)
            pageContent_ = registered->make(holder);
    }
    if (pageContent_) column->addWidget(pageContent_);
    column->addStretch(1);
    layoutContent();
    // A new child starts on top of its siblings, so the scroll area is sent below the band and the
    // title. The explicit show is needed because a child added to a visible parent stays hidden.
    scroll_->lower();
    scroll_->show();
    fade_->raise();
    title_->raise();
}

void HalvernSettingsView::layoutContent() {
    const QRect area = contentArea_->rect();
    if (scroll_) scroll_->setGeometry(area);
    // The band fades the page, not the scroll bar beside it.
    const QScrollBar* bar = scroll_ ? scroll_->verticalScrollBar() : nullptr;
    // Asks whether the bar would show inside the scroll area, which also gives the right answer
    // before the window itself is visible. In an area 580 wide with a bar of 12, the band becomes
    // 568 wide.
    const int barWidth = bar && bar->isVisibleTo(scroll_) ? bar->width() : 0;
    fade_->setGeometry(0, 0, std::max(0, area.width() - barWidth), bandHeight);
    title_->move(32, 31);
    // The 64 is the left inset of 32 and an equal one on the right.
    title_->resize(std::max(0, area.width() - 64), title_->sizeHint().height());
}

void HalvernSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    HalvernAppearance::apply();
}

void HalvernSettingsView::presentExclusionsEditor() {
    // One sheet at a time: a request made while one is open is ignored.
    if (exclusionsSheet_ || !exclusionsEditorFactory()) return;
    QDialog* sheet = exclusionsEditorFactory()(bindings_, window());
    if (!sheet) return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    exclusionsSheet_ = sheet;
    // Forgetting the sheet when it finishes lets the next request make a new one; the dialog
    // deletes itself on closing. open() returns at once, so this connection has to be made before
    // it.
    connect(sheet, &QDialog::finished, this, [this] { exclusionsSheet_ = nullptr; });
    sheet->open();
}

void HalvernSettingsView::confirmReset() {
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("恢复默认设置？"));
    request.informativeText = halvernText(
        QStringLiteral("通用、压缩和解压将恢复初始设置。文件管理器的默认打开方式由系统单独管理。"));
    request.buttons = {{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       {halvernText(QStringLiteral("恢复默认设置")), ButtonRole::destructive}};
    // Index 1 is the second button in the list above, the destructive one; another answer changes
    // nothing. Reordering the buttons means changing this number too.
    if (presentAlert(request).buttonIndex() == 1) resetAllSettings(bindings_);
}

// ---- installation ----

void installSettingsWindow() {
    settingsContentFactory() = [](QWidget* parent) -> QWidget* {
        // This view gets no document information, so pages built through makeForDocument receive
        // an empty optional.
        return new HalvernSettingsView(SettingsBindings::shared(), {}, std::nullopt,
                                       SettingsEffects::standard(), parent);
    };
    settingsRevealHook() = [](const QString& page, const QString& card) {
        // The settings are requested first and the window read afterwards, because the view is
        // searched inside that window. If there is no window or no view in it, the request is
        // dropped.
        HalvernApp::shared().settings();
        if (!HalvernApp::shared().prefsWindow) return;
        if (auto* view = HalvernApp::shared().prefsWindow->findChild<HalvernSettingsView*>())
            view->reveal(page, card);
    };
    // The hosted pages, each as its own part of the program builds it.
    registerSettingsPage({QStringLiteral("密码本"),
                          QStringLiteral("key.horizontal"),
                          [](QWidget* parent) -> QWidget* { return new ReferencePasswordsSettings(parent); },
                          {}});
    // The third entry, the plain builder, is left empty and the fourth is given instead, because
    // this page needs the document's information. The first string has to equal the page's raw
    // value, by which makePage() looks it up.
    registerSettingsPage({QStringLiteral("格式关联"),
                          QStringLiteral("link"),
                          {},
                          [](QWidget* parent, const std::optional<QVariantMap>& info) -> QWidget* {
                              return new HalvernAssociationsView(info, parent);
                          }});
}

}  // namespace halvern
