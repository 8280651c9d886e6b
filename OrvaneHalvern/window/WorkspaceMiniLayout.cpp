/*
 * Builds the compact window's widgets once and then brings them in line with the model through
 * refresh(). Clicks go to the model, the view's controller or the window services. The column
 * holds the header, toolbar, search row and browser, while the bottom bar lies over the browser
 * and is positioned by hand on refresh and resize. A setting swaps the title group and the control
 * group between the header and the bottom bar.
 */
#include "window/WorkspaceMiniLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/ArchiveTypes.h"
#include "foundation/Artwork.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "window/CapsuleActionButton.h"
#include "window/CapsuleBar.h"
#include "window/CircleButton.h"
#include "window/ModePicker.h"
#include "window/RoundedFace.h"
#include "window/SearchField.h"
#include "window/WindowColors.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceView.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// No copy of a setting is kept in this class, so a refresh() run by an observer reads the current
// value.
bool setting(const char* key) { return Defaults::standard().settingBool(QString::fromLatin1(key)); }

// The "精简窗口" tag on a translucent capsule.
class TagCapsule : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WindowColors::withOpacity(WindowColors::label(), 0.07));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // QLabel::paintEvent() opens its own painter on this widget, and two cannot be active at
        // once. The capsule is drawn first so that the text lands on it.
        p.end();
        QLabel::paintEvent(event);
    }
};

}  // namespace

QString WorkspaceMiniLayout::locationText(const WorkspaceModel& model) {
    // If one member is selected but the model has no active node, the folder is used as for any
    // other selection. Three members selected in "docs" give "docs"; with an empty directory the
    // title is shown.
    if (model.selected().size() == 1)
        if (const ArchiveNode* node = model.activeNode()) return displayName(node->path());
    if (!model.directory().isEmpty()) return displayName(model.directory());
    return displayName(model.currentTitle());
}

QString WorkspaceMiniLayout::summaryLine(const WorkspaceModel& model) {
    // The format name is the title's extension in capitals, so it follows the title and not the
    // archive's content.
    return halvernFormat(QStringLiteral("%@ 压缩包"),
                         displayName(formatExtension(model.currentTitle()).toUpper())) +
           QStringLiteral(" · ") +
           halvernPlural(QStringLiteral("%lld 个项目"), qlonglong(model.memberCount()));
}

WorkspaceMiniLayout::WorkspaceMiniLayout(WorkspaceView& view, WorkspaceModel& model, QWidget* parent)
    : WorkspaceLayout(view, model, parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Header: identity (or controls), brand.
    header_ = new QWidget(this);
    header_->setFixedHeight(headerHeight);
    headerLayout_ = new QHBoxLayout(header_);
    headerLayout_->setContentsMargins(14, 0, 19, 0);
    titleGroup_ = makeTitleGroup();
    controlGroup_ = makeControlGroup();
    // placeGroups() inserts a group in front of this stretch, which keeps the brand at the right
    // edge.
    headerLayout_->addStretch(1);
    auto* brand = new QLabel(header_);
    brand->setPixmap(artwork(QStringLiteral("BrandArchive"), 30, devicePixelRatioF()));
    brand->setFixedSize(30, 30);
    headerLayout_->addWidget(brand);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* appName =
        plainLabel(QString(), HalvernStyle::font(15, QFont::Bold), WindowColors::label(), header_);
    appName->setText(halvernText(QStringLiteral("QOLMA")));
    auto* tag = new TagCapsule(halvernText(QStringLiteral("精简窗口")), header_);
    tag->setFont(HalvernStyle::font(10, QFont::DemiBold));
    tag->setContentsMargins(6, 0, 6, 0);
    names->addWidget(appName);
    names->addWidget(tag, 0, Qt::AlignLeft);
    headerLayout_->addLayout(names);
    column_->addWidget(header_);

    // Toolbar.
    auto* toolbarOuter = new QWidget(this);
    auto* outer = new QHBoxLayout(toolbarOuter);
    outer->setContentsMargins(10, 0, 10, 6);
    // The toolbar row's rounded face.
    auto* toolbar = new RoundedFace(
        [] { return WindowColors::withOpacity(WindowColors::controlBackground(), 0.55); }, 8, toolbarOuter);
    toolbar->setFixedHeight(toolbarHeight);
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(10, 0, 10, 0);
    tools->setSpacing(5);
    back_ = ToolIcon::symbol(
        QStringLiteral("chevron.left"), halvernText(QStringLiteral("返回")), 28,
        [this] {
            if (model_) model_->back();
        },
        toolbar);
    up_ = ToolIcon::symbol(
        QStringLiteral("chevron.up"), halvernText(QStringLiteral("上一级")), 28,
        [this] {
            if (model_) model_->up();
        },
        toolbar);
    location_ =
        plainLabel(QString(), HalvernStyle::font(11, QFont::Medium), WindowColors::secondaryLabel(), toolbar);
    // With an ignored width hint a long path cannot widen the window. The label takes the space
    // left over, and the text is elided to fit it.
    location_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    location_->setMinimumWidth(20);
    modePicker_ = new ModePicker(model, true, false, toolbar);
    tools->addWidget(back_);
    tools->addWidget(up_);
    tools->addWidget(location_, 1);
    tools->addSpacing(4);
    tools->addWidget(modePicker_);
    outer->addWidget(toolbar);
    column_->addWidget(toolbarOuter);

    // Search row.
    searchRow_ = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(10, 0, 10, 6);
    search_ = new SearchField(model, 192, searchRow_);
    searchLayout->addWidget(search_, 0, Qt::AlignLeft);
    column_->addWidget(searchRow_);
    // The row stays in the column while hidden, so the browser's index does not change; refresh()
    // shows it while the model is searching.
    searchRow_->hide();

    // The browser goes in at index 3 (refreshBrowser).

    // Bottom bar over the browser.
    bottomBar_ = new QWidget(this);
    bottomLayout_ = new QHBoxLayout(bottomBar_);
    bottomLayout_->setContentsMargins(10, 3, 10, 10);
    bottomLayout_->setSpacing(7);
    // The group that placeGroups() inserts at index 0 stays left of this stretch; the quick action
    // button and the capsule stay right of it.
    bottomLayout_->addStretch(1);
    // The service may return null, and the bar then has no quick action button.
    if (QWidget* quick = windowServices().makeQuickActionButton(model, bottomBar_)) {
        quick->setContentsMargins(0, 0, 0, 1);
        bottomLayout_->addWidget(quick, 0, Qt::AlignBottom);
    }
    auto* capsule = new CapsuleBar(bottomBar_);
    capsule->setObjectName(QStringLiteral("capsuleBar"));
    auto* items = new QHBoxLayout(capsule);
    items->setContentsMargins(7, 3, 7, 3);
    items->setSpacing(4);
    using Part = CapsuleActionButton::Part;
    preview_ = new CapsuleActionButton(
        {Part{Part::text, halvernText(QStringLiteral("预览"))}, Part{Part::symbol, QStringLiteral("eye")},
         Part{Part::keyCap, halvernText(QStringLiteral("空格"))}},
        QSize(100, 27), HalvernStyle::font(11, QFont::DemiBold), 4, capsule);
    // The face is made of text, a symbol and a key cap, so the accessible name gives the action
    // alone and the description tells the key.
    preview_->setAccessibleName(halvernText(QStringLiteral("预览")));
    preview_->setAccessibleDescription(halvernText(QStringLiteral("按空格键执行")));
    connect(preview_, &QAbstractButton::clicked, this, [this] {
        if (model_) windowServices().previewSelection(*model_);
    });
    extract_ = makeExtractButton(model, true, capsule);
    items->addWidget(preview_);
    items->addWidget(extract_);
    bottomLayout_->addWidget(capsule, 0, Qt::AlignBottom);

    // A change to one of these settings runs a whole refresh(), which may also move the two
    // groups.
    for (const char* key : {"miniSwapControls", "miniColoredControls", "miniLiquidGlass"})
        Defaults::standard().observe(QString::fromLatin1(key), this, [this] { refresh(); });
    // This has to come last: it uses the widgets built above, puts both groups in their places and
    // asks for the first browser.
    refresh();
}

// The icon and both labels start empty and are filled by refresh(). The parent given here is
// provisional, as placeGroups() moves the group into the header or the bottom bar.
QWidget* WorkspaceMiniLayout::makeTitleGroup() {
    auto* group = new QWidget(this);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    icon_ = new QLabel(group);
    icon_->setFixedSize(28, 28);
    row->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = plainLabel(QString(), HalvernStyle::font(14, QFont::DemiBold), WindowColors::label(), group);
    summary_ = plainLabel(QString(), HalvernStyle::font(11), WindowColors::secondaryLabel(), group);
    texts->addWidget(title_);
    texts->addWidget(summary_);
    row->addLayout(texts);
    return group;
}

QWidget* WorkspaceMiniLayout::makeControlGroup() {
    auto* group = new QWidget(this);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    close_ = new CircleButton(QStringLiteral("xmark"), halvernText(QStringLiteral("关闭")), 28, 12, group);
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        // This closes the window recorded in the model, not this face. If that object is gone or
        // is no widget, the cast gives null and the click does nothing.
        if (auto* window = qobject_cast<QWidget*>(model_->window.data())) window->close();
    });
    pin_ = new CircleButton(QStringLiteral("pin"), halvernText(QStringLiteral("置顶窗口")), 28, 12, group);
    connect(pin_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        // The click asks for the opposite of the model's pinned state. The button's symbol and
        // tint are set in refresh(), not here.
        if (WorkspaceController* controller = view_.controller()) controller->setPinned(!model_->pinned());
    });
    full_ = new CircleButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                             halvernText(QStringLiteral("打开完整窗口")), 28, 12, group);
    connect(full_, &QAbstractButton::clicked, this, [this] {
        if (WorkspaceController* controller = view_.controller()) controller->setMini(false, true);
    });
    row->addWidget(close_);
    row->addWidget(pin_);
    row->addWidget(full_);
    return group;
}

void WorkspaceMiniLayout::placeGroups(bool swapped) {
    // swapped_ starts at -1, which equals neither 0 nor 1, so the first call places the groups
    // whatever the setting is. Later calls with the same value return here.
    if (swapped_ == int(swapped)) return;
    swapped_ = int(swapped);
    // Each group is taken out of both rows, since removing a widget from a layout that does not
    // hold it has no effect. No record of the old places is needed.
    headerLayout_->removeWidget(titleGroup_);
    headerLayout_->removeWidget(controlGroup_);
    bottomLayout_->removeWidget(titleGroup_);
    bottomLayout_->removeWidget(controlGroup_);
    QWidget* top = swapped ? controlGroup_ : titleGroup_;
    QWidget* bottom = swapped ? titleGroup_ : controlGroup_;
    // setParent() hides a widget, even one that was visible, which is why both groups are shown
    // again at the end.
    top->setParent(header_);
    bottom->setParent(bottomBar_);
    headerLayout_->insertWidget(0, top);
    bottomLayout_->insertWidget(0, bottom, 0, Qt::AlignBottom);
    top->show();
    bottom->show();
}

// Can run as often as needed: texts, tints and enabled states are written anew, while the groups,
// the icon and the browser are replaced only when what they depend on has changed. Once the model
// is gone it does nothing.
void WorkspaceMiniLayout::refresh() {
    if (!model_) return;
    placeGroups(setting("miniSwapControls"));
    const bool coloured = setting("miniColoredControls");

    // The icon is fetched again when the archive's path changes. The pixmap test covers the first
    // run with an empty path, which would match the empty iconFor_.
    if (iconFor_ != model_->archive() || icon_->pixmap().isNull()) {
        iconFor_ = model_->archive();
        icon_->setPixmap(applicationIcon(QUrl::fromLocalFile(model_->archive()), 28));
    }
    title_->setText(displayName(model_->currentTitle()));
    summary_->setText(summaryLine(*model_));

    close_->setTint(coloured ? std::optional<QColor>(WindowColors::systemRed()) : std::nullopt);
    const bool pinned = model_->pinned();
    pin_->setSymbol(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    // A pinned window has a blue pin even when coloured controls are off. Unpinned with colours
    // on, the pin is blue too, and only the symbol tells the states apart.
    pin_->setTint(pinned || coloured ? std::optional<QColor>(WindowColors::systemBlue()) : std::nullopt);
    full_->setTint(coloured ? std::optional<QColor>(WindowColors::systemGreen()) : std::nullopt);

    back_->setEnabled(model_->canGoBack());
    up_->setEnabled(model_->canGoUp());
    // The full text is kept because the label holds a shortened one: resizeEvent() elides from it
    // again, and the tooltip and accessible name show it whole.
    locationText_ = locationText(*model_);
    location_->setText(location_->fontMetrics().elidedText(locationText_, Qt::ElideMiddle,
                                                           std::max(location_->width(), 20)));
    location_->setToolTip(plainToolTip(locationText_));
    location_->setAccessibleName(locationText_);
    modePicker_->refresh();

    searchRow_->setVisible(model_->searching());
    search_->refresh();

    // The browser comes before placeBottomBar(), because a new one would otherwise lie above the
    // bar.
    refreshBrowser();
    preview_->setEnabled(previewAllowed(*model_));
    extract_->setEnabled(extractAllowed(*model_));
    placeBottomBar();
}

void WorkspaceMiniLayout::refreshBrowser() {
    // Passing true for mini turns "columns" into "list", so the compact window shows a grid or a
    // list.
    showBrowser(
        browserFor(model_->miniLayout(), true, model_->query()), true, this,
        [this](QWidget* old) { column_->removeWidget(old); },
        [this](QWidget* browser) { column_->insertWidget(3, browser, 1); });
    bottomBar_->raise();
}

void WorkspaceMiniLayout::focusSearch() { search_->takeFocus(); }

void WorkspaceMiniLayout::placeBottomBar() {
    // The height is asked for each time because the bar's content changes with the swapped groups.
    // In a face 500 high, a hint of 50 puts the bar at y = 450, across the full width.
    const int height = bottomBar_->sizeHint().height();
    bottomBar_->setGeometry(0, this->height() - height, width(), height);
    bottomBar_->raise();
}

void WorkspaceMiniLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBottomBar();
    if (location_)
        location_->setText(location_->fontMetrics().elidedText(locationText_, Qt::ElideMiddle,
                                                               std::max(location_->width(), 20)));
}

void WorkspaceMiniLayout::paintEvent(QPaintEvent*) {
    // The compact window's material: the window's own background.
    QPainter p(this);
    p.fillRect(rect(), WindowColors::windowBackground());
}

}  // namespace halvern
