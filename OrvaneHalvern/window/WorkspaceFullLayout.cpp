/*
 * Builds the full-window arrangement once and then keeps it in step with the model and the view.
 * The constructor makes a card holding the title bar, the location row and the browser area, with
 * the inspector beside it and a bar of buttons floating over the card's lower edge. Its last step
 * is refresh(), which reads the model's state and sets what is shown, enabled, tinted and titled,
 * so each widget must exist before that call. Clicks go out to the window services, the view or
 * the model, and the widgets are not switched there but in the refresh that follows. Size changes
 * arrive through eventFilter(), which measures the title bar and places the floating bar by hand.
 */
#include "window/WorkspaceFullLayout.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "platform/SymbolIcons.h"
#include "window/CapsuleActionButton.h"
#include "window/CapsuleBar.h"
#include "window/CircleButton.h"
#include "window/InspectorPane.h"
#include "window/ModePicker.h"
#include "window/PathBar.h"
#include "window/RoundedFace.h"
#include "window/SearchField.h"
#include "window/WindowColors.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceView.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// The prompt over the browser of a new archive without members. It says files can be dropped
// here, so it takes them itself as the browser under it would: into the current folder.
class AddPrompt : public QAbstractButton {
public:
    AddPrompt(WorkspaceModel* model, QWidget* parent) : QAbstractButton(parent), model_(model) {
        setAcceptDrops(true);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(30, 30, 30, 30);
        column->setSpacing(8);
        column->setAlignment(Qt::AlignCenter);
        auto* picture = new QLabel(this);
        picture->setPixmap(artwork(QStringLiteral("ArchiveCompression"), 68, devicePixelRatioF()));
        picture->setAlignment(Qt::AlignCenter);
        auto* headline = new QLabel(halvernText(QStringLiteral("添加文件到压缩包")), this);
        headline->setFont(HalvernStyle::font(13, QFont::DemiBold));
        headline->setAlignment(Qt::AlignCenter);
        auto* hint = new QLabel(halvernText(QStringLiteral("点击添加文件，或直接将文件拖到这里")), this);
        hint->setFont(HalvernStyle::font(11));
        hint->setAlignment(Qt::AlignCenter);
        QPalette secondary = hint->palette();
        secondary.setColor(QPalette::WindowText, WindowColors::secondaryLabel());
        hint->setPalette(secondary);
        // The labels cover most of the button, so they let mouse events through; otherwise a click
        // on the picture or the text might not reach the button.
        for (QLabel* label : {picture, headline, hint}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(label);
        }
        setAccessibleName(headline->text());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so it has to be defined; the child labels do
    // all the drawing.
    void paintEvent(QPaintEvent*) override {}
    void dragEnterEvent(QDragEnterEvent* event) override { take(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { take(event); }
    void dropEvent(QDropEvent* event) override {
        // The folder is worked out again at the drop instead of being kept from the last move, so
        // a change of the model in between is respected. The test is on the optional, not on the
        // string: an empty path still counts as a folder.
        const std::optional<QString> folder = dropFolder(event->mimeData());
        if (!folder) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        browserCommands().add(*model_, localFilesIn(event->mimeData()), folder, nullptr);
    }

private:
    // Files from outside (never members dragged out of an archive) into a folder that takes them.
    std::optional<QString> dropFolder(const QMimeData* data) const {
        // A null model means it was destroyed while the prompt still stood; such a drag is refused
        // like one without data.
        if (!model_ || !data || data->hasFormat(QLatin1String(memberDragFormat))) return std::nullopt;
        if (localFilesIn(data).isEmpty()) return std::nullopt;
        return browserCommands().fileDropFolder(*model_, std::nullopt, model_->directory());
    }
    void take(QDropEvent* event) {
        if (dropFolder(event->mimeData())) {
            // The action is forced to copy whatever the source proposes: after a move the source
            // may remove its own files.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    // Becomes null when the model is destroyed, which dropFolder() checks before anything uses it.
    QPointer<WorkspaceModel> model_;
};

}  // namespace

// ---- TitleButton ----

namespace {
// Shared by the title button and the rename field, so the name keeps its look when one replaces
// the other.
QFont titleFont() { return HalvernStyle::font(15, QFont::DemiBold); }
constexpr int kPencilSide = 10;
constexpr int kTitleSpacing = 5;
}  // namespace

TitleButton::TitleButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(titleFont());
    setFocusPolicy(Qt::TabFocus);
    // The button takes all the spare width of the row, but hitButton() limits clicks to the part
    // that is drawn.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(30);
}

void TitleButton::setTitle(const QString& title) {
    // Refreshes set the title again and again; an unchanged one must not cause a new layout pass
    // and repaint.
    if (title_ == title) return;
    title_ = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

// Cuts the title in the middle to what is left beside the pencil: a width of 200 leaves 200 - 5 -
// 10 = 185 for text. Below 15 the room would be negative and is held at 0.
QString TitleButton::shownTitle() const {
    const int room = width() - kTitleSpacing - kPencilSide;
    return fontMetrics().elidedText(title_, Qt::ElideMiddle, std::max(room, 0));
}

QSize TitleButton::sizeHint() const {
    // The 2 extra pixels are slack against eliding: a title 120 wide asks for 137, which gives
    // shownTitle() 122 to work with.
    return QSize(fontMetrics().horizontalAdvance(title_) + kTitleSpacing + kPencilSide + 2, 30);
}

// Far below the size hint, so a long title gives way and is elided instead of forcing the window
// wider.
QSize TitleButton::minimumSizeHint() const { return QSize(40, 30); }

bool TitleButton::hitButton(const QPoint& pos) const {
    // Only the text, the gap and the pencil take clicks. With a title 120 wide in a button 300
    // wide, that is x from 0 to 135; a press further right is ignored by the button and goes on to
    // its parent.
    const int used =
        std::min(width(), fontMetrics().horizontalAdvance(shownTitle()) + kTitleSpacing + kPencilSide);
    return pos.x() >= 0 && pos.x() <= used && pos.y() >= 0 && pos.y() < height();
}

void TitleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isDown()) p.setOpacity(0.6);
    const QString shown = shownTitle();
    const int textWidth = fontMetrics().horizontalAdvance(shown);
    p.setPen(WindowColors::label());
    p.drawText(QRect(0, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    const QPixmap pencil = symbolPixmap(QStringLiteral("pencil"), QSize(kPencilSide, kPencilSide),
                                        WindowColors::tertiaryLabel(), devicePixelRatioF());
    // The pencil follows the end of the elided text, not the button's right edge, which matches
    // the area hitButton() accepts.
    p.drawPixmap(textWidth + kTitleSpacing, (height() - kPencilSide) / 2, pencil);
}

// ---- helpers shared with the compact layout ----

bool extractAllowed(const WorkspaceModel& model) {
    // An operation under way, an archive still being made or one without members each rule out
    // extraction.
    return !model.busy() && !model.isNewArchive() && model.memberCount() != 0;
}

bool previewAllowed(const WorkspaceModel& model) {
    // Without an active node there is nothing to preview, and folders are refused.
    const ArchiveNode* node = model.activeNode();
    return node && !node->folder;
}

CapsuleActionButton* makeExtractButton(WorkspaceModel& model, bool mini, QWidget* parent) {
    using Part = CapsuleActionButton::Part;
    auto* button = new CapsuleActionButton(
        {Part{Part::symbol, QStringLiteral("arrow.up.bin")},
         Part{Part::text, halvernText(QStringLiteral("全部解压"))}, Part{Part::keyCap, QStringLiteral("↩")}},
        mini ? QSize(108, 27) : QSize(129, 34), HalvernStyle::font(mini ? 11 : 12, QFont::DemiBold), 6,
        parent);
    button->setAccessibleName(halvernText(QStringLiteral("全部解压")));
    button->setToolTip(plainToolTip(halvernText(QStringLiteral("按回车键执行"))));
    // The click handler holds a guarded pointer, because the button may outlive the model; a click
    // after that does nothing.
    QPointer<WorkspaceModel> target(&model);
    QObject::connect(button, &QAbstractButton::clicked, button, [target] {
        if (target) windowServices().extractAll(*target);
    });
    return button;
}

// ---- WorkspaceFullLayout ----

int WorkspaceFullLayout::searchFieldWidth(int measured) {
    // Takes 360 off the measured width for the rest of the title bar and keeps the result between
    // 102 and 192: 500 gives 140, 462 or less gives 102, 552 or more gives 192.
    return std::min(std::max(measured - 360, 102), 192);
}

WorkspaceFullLayout::WorkspaceFullLayout(WorkspaceView& view, WorkspaceModel& model, QWidget* parent)
    : WorkspaceLayout(view, model, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    // The card that holds the title bar, the location row and the browser.
    card_ = new RoundedFace(WindowColors::textBackground, cardRadius, this);
    card_->installEventFilter(this);
    row->addWidget(card_, 1);
    inspector_ = new InspectorPane(model, this);
    row->addWidget(inspector_);

    auto* column = new QVBoxLayout(card_);
    // The bottom margin keeps the browser clear of the floating bar, which no layout accounts for.
    // A capsule of 34 + 3 + 3 = 40, standing 15 above the card's edge, reaches up to 55 and leaves
    // 11 free. Change this together with placeFloatingBar().
    column->setContentsMargins(0, 0, 0, 66);
    column->setSpacing(0);
    buildTitleBar();
    column->addWidget(titleBar_);
    buildLocationRow();
    column->addWidget(locationRow_);
    column->addSpacing(locationGap);
    content_ = new QWidget(card_);
    contentLayout_ = new QGridLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    addPrompt_ = new AddPrompt(model_, content_);
    connect(addPrompt_, &QAbstractButton::clicked, this, [this] {
        if (model_) windowServices().chooseAdd(*model_);
    });
    // The prompt shares cell 0, 0 with the browser that refreshBrowser() adds, so it lies over the
    // browser and the stacking order matters.
    contentLayout_->addWidget(addPrompt_, 0, 0, Qt::AlignCenter);
    column->addWidget(content_, 1);
    buildFloatingBar();
    connect(&view, &WorkspaceView::renameStateChanged, this, &WorkspaceFullLayout::refresh);
    refresh();
}

void WorkspaceFullLayout::buildTitleBar() {
    titleBar_ = new QWidget(card_);
    titleBar_->setFixedHeight(titleBarHeight);
    titleRow_ = new QHBoxLayout(titleBar_);
    titleRow_->setContentsMargins(14, 0, 13, 0);
    titleRow_->setSpacing(8);

    // Two pages in one place: the title as a button and the field for renaming. Clicking the title
    // only tells the view; refreshTitleBar() turns the page according to view_.changingName().
    titleStack_ = new QStackedWidget(titleBar_);
    titleStack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    titleStack_->setFixedHeight(30);
    titleButton_ = new TitleButton(titleStack_);
    connect(titleButton_, &QAbstractButton::clicked, this, [this] { view_.beginRename(); });
    renameField_ = new QLineEdit(titleStack_);
    renameField_->setPlaceholderText(halvernText(QStringLiteral("名称")));
    renameField_->setFont(titleFont());
    renameField_->installEventFilter(this);
    // textEdited fires for the user's typing only, so the setText() in refreshTitleBar() is not
    // sent back to the view as an edit.
    connect(renameField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { view_.setTypedName(text); });
    connect(renameField_, &QLineEdit::returnPressed, this, [this] {
        // Hands over the field's text once more, so that the commit works on exactly what is
        // shown.
        view_.setTypedName(renameField_->text());
        view_.commitRename();
    });
    titleStack_->addWidget(titleButton_);
    titleStack_->addWidget(renameField_);
    titleRow_->addSpacing(2);
    titleRow_->addWidget(titleStack_, 1);

    modePicker_ = new ModePicker(*model_, false, false, titleBar_);
    titleRow_->addWidget(modePicker_);
    // Delete and save start out disabled; refreshTitleBar() decides their real state from the
    // selection and the pending changes.
    deleteButton_ = roundButton(
        QStringLiteral("trash"), halvernText(QStringLiteral("删除")), 38, std::nullopt, true,
        [this] {
            if (model_) windowServices().deleteSelected(*model_);
        },
        titleBar_);
    titleRow_->addWidget(deleteButton_);
    saveButton_ = roundButton(
        CircleButton::saveSymbol, halvernText(QStringLiteral("保存")), 38, std::nullopt, true,
        [this] {
            if (model_) model_->saveChanges(nullptr);
        },
        titleBar_);
    titleRow_->addWidget(saveButton_);
    // One of two search fields on the same model, the other being in the location row. The
    // refreshes show at most one of them, depending on javaToolbar().
    titleSearch_ = new SearchField(*model_, 192, titleBar_);
    titleRow_->addWidget(titleSearch_);
    searchButton_ = roundButton(
        QStringLiteral("magnifyingglass"), halvernText(QStringLiteral("搜索压缩包")), 38, std::nullopt, false,
        [this] {
            if (model_) toggleSearch(*model_);
        },
        titleBar_);
    titleRow_->addWidget(searchButton_);
    // Watched for its width, which decides the compact form and the width of the search field.
    titleBar_->installEventFilter(this);
}

void WorkspaceFullLayout::buildLocationRow() {
    locationRow_ = new QWidget(card_);
    locationRow_->setFixedHeight(locationRowHeight);
    locationLayout_ = new QHBoxLayout(locationRow_);
    locationLayout_->setContentsMargins(14, 0, 0, 0);
    locationLayout_->setSpacing(0);
    pathBar_ = new PathBar(*model_, locationRow_);
    // The path bar and the search field have the same stretch, but refresh() shows exactly one of
    // them, so that one gets the whole row.
    locationLayout_->addWidget(pathBar_, 1);
    locationSearch_ = new SearchField(*model_, std::nullopt, locationRow_);
    locationLayout_->addWidget(locationSearch_, 1);
    locationSearch_->hide();
}

void WorkspaceFullLayout::buildFloatingBar() {
    floatingBar_ = new QWidget(card_);
    // The bar is placed by hand: a change of its contents' size (the quick actions fanning out) places it
    // again.
    floatingBar_->installEventFilter(this);
    auto* row = new QHBoxLayout(floatingBar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    auto* capsule = new CapsuleBar(floatingBar_);
    capsule->setObjectName(QStringLiteral("capsuleBar"));
    auto* items = new QHBoxLayout(capsule);
    items->setContentsMargins(7, 3, 7, 3);
    items->setSpacing(1);
    miniToggle_ = ToolIcon::symbol(
        QStringLiteral("arrow.down.right.and.arrow.up.left"), halvernText(QStringLiteral("切换到精简窗口")),
        34,
        [this] {
            // The view may have no controller, in which case the click has no effect.
            if (WorkspaceController* controller = view_.controller()) controller->requestMini(true);
        },
        capsule);
    items->addWidget(miniToggle_);
    extractButton_ = makeExtractButton(*model_, false, capsule);
    items->addWidget(extractButton_);
    using Part = CapsuleActionButton::Part;
    previewButton_ = new CapsuleActionButton(
        {Part{Part::symbol, QStringLiteral("eye")}, Part{Part::text, halvernText(QStringLiteral("预览"))},
         Part{Part::keyCap, halvernText(QStringLiteral("空格"))}},
        QSize(118, 34), HalvernStyle::font(12, QFont::DemiBold), 5, capsule);
    previewButton_->setAccessibleName(halvernText(QStringLiteral("预览")));
    previewButton_->setAccessibleDescription(halvernText(QStringLiteral("按空格键执行")));
    connect(previewButton_, &QAbstractButton::clicked, this, [this] {
        if (model_) windowServices().previewSelection(*model_);
    });
    items->addWidget(previewButton_);
    row->addWidget(capsule, 0, Qt::AlignBottom);
    // The service may return null; the bar then consists of the capsule alone.
    if (QWidget* quick = windowServices().makeQuickActionButton(*model_, floatingBar_)) {
        quick->setContentsMargins(0, 0, 0, 2);
        row->addWidget(quick, 0, Qt::AlignBottom);
    }
    floatingBar_->raise();
}

// Stricter than model_->java() being set: the archive must have classes too. The Java mode picker
// needs only the former, while the compact form and the place of the search field depend on this.
bool WorkspaceFullLayout::javaToolbar() const {
    return model_ && model_->java() && model_->java()->hasClasses();
}

// Safe to repeat, as it derives everything from the current state. The browser is brought up to
// date before the prompt is raised, and the floating bar's buttons are shown or hidden before the
// bar is measured.
void WorkspaceFullLayout::refresh() {
    if (!model_) return;
    refreshTitleBar();

    const bool java = javaToolbar();
    const bool searching = model_->searching();
    // The opposite case, searching without the Java toolbar, puts the field into the title bar;
    // see refreshTitleBar().
    const bool fieldInLocation = java && searching;
    pathBar_->setVisible(!fieldInLocation);
    locationSearch_->setVisible(fieldInLocation);
    locationLayout_->setContentsMargins(14, 0, fieldInLocation || java ? 14 : 0, 0);
    locationSearch_->refresh();
    if (!fieldInLocation) pathBar_->refresh();

    refreshBrowser();
    addPrompt_->setVisible(model_->isNewArchive() && model_->memberCount() == 0);
    // The browser may just have been replaced in the same cell, so the prompt is put on top again.
    if (addPrompt_->isVisible()) addPrompt_->raise();

    miniToggle_->setVisible(!model_->isNewArchive());
    extractButton_->setEnabled(extractAllowed(*model_));
    previewButton_->setEnabled(previewAllowed(*model_));
    // Hiding the mini toggle narrows the bar, so it has to be sized and placed anew.
    floatingBar_->adjustSize();
    placeFloatingBar();

    inspector_->setVisible(model_->inspector());
    if (model_->inspector()) inspector_->refresh();
}

void WorkspaceFullLayout::refreshTitleBar() {
    const bool java = javaToolbar();
    // No width is measured until the title bar's first resize event. The card's width stands in
    // until then, and it is the same, as the card's column has no side margins.
    const int measured = measuredWidth_ > 0 ? measuredWidth_ : card_->width();
    compact_ = java && measured < javaCompactThreshold;
    titleRow_->setSpacing(compact_ ? 4 : 8);
    const int side = compact_ ? 32 : 38;
    modePicker_->setCompact(compact_);
    modePicker_->refresh();
    // Made only once the model has Java data and the service is set, then kept and merely hidden
    // or shown. If the service returns null, the next refresh tries again. It is inserted directly
    // after the mode picker.
    if (model_->java() && !javaPicker_ && windowServices().makeJavaModePicker) {
        javaPicker_ = windowServices().makeJavaModePicker(*model_, titleBar_);
        if (javaPicker_) titleRow_->insertWidget(titleRow_->indexOf(modePicker_) + 1, javaPicker_);
    }
    if (javaPicker_) javaPicker_->setVisible(model_->java() != nullptr);

    const QString title = displayName(model_->currentTitle());
    titleButton_->setTitle(title);
    QString tip = halvernText(model_->isNewArchive() ? QStringLiteral("重命名压缩包并选择格式")
                                                     : QStringLiteral("重命名压缩包"));
    if (java) tip = title + QLatin1Char('\n') + tip;
    titleButton_->setToolTip(plainToolTip(tip));
    if (view_.changingName()) {
        // The field is filled, focused and selected only when the page turns. Refreshes during the
        // renaming leave it alone; otherwise each would reset the text and the selection under the
        // user's typing.
        if (titleStack_->currentWidget() != renameField_) {
            renameField_->setText(view_.typedName());
            titleStack_->setCurrentWidget(renameField_);
            renameField_->setFocus(Qt::OtherFocusReason);
            renameField_->selectAll();
        }
    } else if (titleStack_->currentWidget() != titleButton_) {
        titleStack_->setCurrentWidget(titleButton_);
    }

    const bool hasSelection = !model_->selected().isEmpty();
    deleteButton_->setSide(side);
    // The tint follows the selection alone, while the disabled state also depends on editing: a
    // selection in an archive that cannot be edited gives a pink but dimmed button.
    deleteButton_->setTint(hasSelection ? std::optional<QColor>(WindowColors::systemPink()) : std::nullopt);
    const bool deleteDisabled = !model_->supportsEditing() || !hasSelection;
    deleteButton_->setLooksDisabled(deleteDisabled);
    deleteButton_->setEnabled(!deleteDisabled);

    const bool pending = model_->hasPendingChanges();
    saveButton_->setSide(side);
    saveButton_->setTint(pending ? std::optional<QColor>(appPurple()) : std::nullopt);
    // Saving is blocked while an operation runs, though the tint stays as long as changes are
    // pending.
    const bool saveDisabled = !pending || model_->busy().has_value();
    saveButton_->setLooksDisabled(saveDisabled);
    saveButton_->setEnabled(!saveDisabled);

    const bool searching = model_->searching();
    const bool fieldInTitle = searching && !java;
    titleSearch_->setVisible(fieldInTitle);
    // The search button gives way only to a field in the title bar. With the Java toolbar the
    // field is in the location row, so the button stays, tinted, and closes the search.
    searchButton_->setVisible(!fieldInTitle);
    if (fieldInTitle) titleSearch_->setFieldWidth(searchFieldWidth(measured));
    titleSearch_->refresh();
    searchButton_->setSide(side);
    searchButton_->setTint(searching ? std::optional<QColor>(appPurple()) : std::nullopt);
    searchButton_->setTitle(
        halvernText(searching ? QStringLiteral("收起搜索") : QStringLiteral("搜索压缩包")));
}

// The two callbacks tie the browser to this layout's grid: one takes the old browser out, the
// other adds the new one to the prompt's cell and lowers it beneath the prompt.
void WorkspaceFullLayout::refreshBrowser() {
    showBrowser(
        browserFor(model_->mainLayout(), model_->mini(), model_->query()), model_->mini(), content_,
        [this](QWidget* old) { contentLayout_->removeWidget(old); },
        [this](QWidget* browser) {
            contentLayout_->addWidget(browser, 0, 0);
            browser->lower();
        });
}

// Goes by what is visible, so a search just opened needs its refresh() first; with neither field
// shown, nothing happens.
void WorkspaceFullLayout::focusSearch() {
    if (titleSearch_->isVisible())
        titleSearch_->takeFocus();
    else if (locationSearch_->isVisible())
        locationSearch_->takeFocus();
}

void WorkspaceFullLayout::placeFloatingBar() {
    const QSize size = floatingBar_->sizeHint();
    // Card coordinates, measured up from the bottom: in a card 600 high, a bar 40 high gets y =
    // 600 - 15 - 40 = 545.
    floatingBar_->setGeometry(10, card_->height() - 15 - size.height(), size.width(), size.height());
    floatingBar_->raise();
}

void WorkspaceFullLayout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeFloatingBar();
}

// Only observes, except for Escape in the rename field: that is consumed by returning true, so
// neither the field nor its parents handle it as well.
bool WorkspaceFullLayout::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == card_ && event->type() == QEvent::Resize) ||
        (watched == floatingBar_ && event->type() == QEvent::LayoutRequest)) {
        placeFloatingBar();
    } else if (watched == titleBar_ && event->type() == QEvent::Resize) {
        const int width = titleBar_->width();
        // Only a real change of width rebuilds the title bar's state, since that is all the
        // measurement affects.
        if (width != measuredWidth_) {
            measuredWidth_ = width;
            if (model_) refreshTitleBar();
        }
    } else if (watched == renameField_ && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        view_.cancelRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceFullLayout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Fills the 6 pixel margins and the gap between the card and the inspector, which no child
    // covers.
    p.fillRect(rect(), WindowColors::windowBackground());
}

}  // namespace halvern
