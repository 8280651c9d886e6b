/*
 * Draws a scrolling set of archive members and turns pointer, keyboard, menu, drag and drop events
 * into calls on the workspace model and the browser commands. A subclass supplies the geometry and
 * the selection rules, while setItems supplies the nodes, which are borrowed pointers that
 * dropListing lets go of when the model announces a new listing. Hit tests go from viewport to
 * content coordinates through toContent, and painting goes back through visualItemRect. A press is
 * recorded first and settled later, as a choice on release or as a drag on movement. Work that
 * needs a later event-loop turn goes through zero timers.
 */
#include "window/browsers/ItemCanvas.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/BrowserCommands.h"
#include "window/browsers/BrowserCounters.h"
#include "window/browsers/BrowserViewports.h"
#include "window/browsers/HoverPreviewHost.h"
#include "window/browsers/MemberPictures.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// Compared with the Manhattan distance in viewport pixels: 2 right and 2 down makes 4 and starts a
// drag, while 2 right and 1 down makes 3 and is still a click.
constexpr int kDragThreshold = 4;

}  // namespace

ItemCanvas::ItemCanvas(WorkspaceModel& model, bool mini, QWidget* parent)
    : QAbstractScrollArea(parent), model_(&model), mini_(mini) {
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a button is held, and hovering needs them with no
    // button down.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    // The nodes in items_ belong to the listing, so they have to be let go while the signal is
    // being delivered, before the replacement goes ahead.
    connect(&model, &WorkspaceModel::listingReplacing, this, &ItemCanvas::dropListing);
}

// Clears everything that holds a node pointer or an index into items_. The rename ends first, so
// that hiding its field cannot commit against a node that is about to go. The scroll range is
// recomputed after the items are gone.
void ItemCanvas::dropListing() {
    cancelRename();
    press_.reset();
    pressedLocate_ = -1;
    items_.clear();
    indexByPath_.clear();
    thumbnails_.clear();
    updateScrollRange();
    viewport()->update();
}

ItemCanvas::~ItemCanvas() {
    thumbnails_.clear();
    // A field still open loses its focus while the widgets go away: that must
    // not commit into a canvas that is no longer there.
    if (renameField_) {
        // Cuts both commit connections, returnPressed and editingFinished; the next line takes the
        // key filter off the same field.
        renameField_->disconnect(this);
        renameField_->removeEventFilter(this);
    }
}

WorkspaceModel* ItemCanvas::model() const { return model_.data(); }

// Takes the members in drawing order and rebuilds the path index. Indexes held elsewhere, such as
// the one in press_, may no longer fit afterwards, which is why the release handlers check them
// against the new size.
void ItemCanvas::setItems(std::vector<ArchiveNode*> items) {
    // Most refreshes bring the same members (a selection change, a busy flag).
    if (items == items_ && model_ && thumbnails_.generation == model_->generation()) {
        // Equal pointers alone do not prove the same listing, so the generation has to match too.
        // A repaint is still needed, because the selection or the state of a member may have
        // changed.
        viewport()->update();
        return;
    }
    // The rename holds a node pointer, so it survives a refresh only if that very node is still in
    // the new list.
    if (renaming_ && std::find(items.begin(), items.end(), renaming_) == items.end()) cancelRename();
    items_ = std::move(items);
    indexByPath_.clear();
    indexByPath_.reserve(qsizetype(items_.size()));
    // Each path maps to its position in items_. If a path came twice, the later position would
    // replace the earlier one.
    for (size_t i = 0; i < items_.size(); ++i) indexByPath_.insert(items_[i]->path(), int(i));
    // Thumbnails are keyed by node pointer, so a set gathered under one generation is not carried
    // into the next.
    if (model_ && thumbnails_.generation != model_->generation()) {
        thumbnails_.clear();
        thumbnails_.generation = model_->generation();
    }
    if (dropHighlight_ && !indexByPath_.contains(*dropHighlight_)) dropHighlight_.reset();
    updateScrollRange();
    viewport()->update();
}

int ItemCanvas::indexOf(const QString& path) const { return indexByPath_.value(path, -1); }

QString ItemCanvas::itemLabel(int index) const {
    if (index < 0 || size_t(index) >= items_.size()) return {};
    return displayName(items_[size_t(index)]->name());
}

QPoint ItemCanvas::toContent(const QPoint& point) const {
    return point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Inverse of toContent for rectangles: with the bar at 300, an item whose content top is 340 is
// drawn at viewport y 40.
QRect ItemCanvas::visualItemRect(int index) const {
    return itemRect(index).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// The largest offset is the content height less the viewport height: 1000 and 400 give a range of
// 0 to 600. Content shorter than the viewport gives 0, so nothing scrolls.
void ItemCanvas::updateScrollRange() {
    const int height = viewport()->height();
    verticalScrollBar()->setPageStep(std::max(1, height));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - height));
}

void ItemCanvas::scrollToItem(int index, bool centre) {
    if (index < 0 || index >= int(items_.size())) return;
    // The range is refreshed first because setValue clamps to it; with an outdated range the
    // target offset could be cut short.
    updateScrollRange();
    const QRect rect = itemRect(index);
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (centre) {
        // The bar clamps this value, so items near either end are shown as close to the centre as
        // the range allows.
        bar->setValue(rect.center().y() - height / 2);
        return;
    }
    if (rect.top() < bar->value())
        bar->setValue(rect.top());
    else if (rect.bottom() > bar->value() + height)
        bar->setValue(rect.bottom() - height + 1);
}

// The Active group is named outright, so the selection keeps the same colour when the window is
// inactive.
QColor ItemCanvas::selectionColour() const { return palette().color(QPalette::Active, QPalette::Highlight); }

QColor ItemCanvas::selectedTextColour() const {
    return palette().color(QPalette::Active, QPalette::HighlightedText);
}

bool ItemCanvas::locateShown() const { return model_ && model_->hasSearchResults(); }

// Places a 25 pixel square 4 pixels in from the top right corner. For an item covering x 0 to 99
// the left edge is 99 - 4 - 25 + 1 = 71, so the button covers 71 to 95 and leaves 96 to 99 free.
// The result is in the same coordinates as the rectangle passed in.
QRect ItemCanvas::locateButtonRect(const QRect& item) const {
    return QRect(item.right() - 4 - 25 + 1, item.top() + 4, 25, 25);
}

// ---- painting ----

void ItemCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    // The event's rectangle is in viewport coordinates while itemsIn expects content ones: with
    // the bar at 300, a dirty strip from 0 to 99 asks for members between 300 and 399.
    const QRect visible =
        event->rect().translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const std::vector<int> shown = itemsIn(visible);
    BrowserCounters::shared().pass(int64_t(shown.size()));
    for (int index : shown) {
        const QRect rect = visualItemRect(index);
        paintItem(painter, index, rect);
        if (locateShown()) {
            const QRect button = locateButtonRect(rect);
            symbolIcon(QStringLiteral("folder")).paint(&painter, button.adjusted(4, 4, -4, -4));
        }
    }
    // Comes after the loop so that the overlay lies on top of every member.
    paintOverlay(painter);
}

void ItemCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    placeRenameField();
}

// Items are painted from their scrolled positions, so a full repaint replaces any shifting of
// pixels; the rename field is a real widget and has to be moved by hand.
void ItemCanvas::scrollContentsBy(int, int) {
    viewport()->update();
    placeRenameField();
    if (!pruneQueued_ && !thumbnails_.pending.isEmpty()) {
        // One drag of the scroll bar can bring many calls before the event loop runs again; the
        // flag folds them into a single prune.
        pruneQueued_ = true;
        QTimer::singleShot(0, this, &ItemCanvas::pruneThumbnails);
    }
}

// ---- pointer ----

void ItemCanvas::setHovered(ArchiveNode* node) {
    const std::optional<QString> path = node ? std::optional<QString>(node->path()) : std::nullopt;
    // Comparing paths means movement inside one member is not reported again. A press dismisses
    // the preview but leaves hovered_ alone, so the preview is asked for again only after the
    // pointer has gone to another member or off all of them.
    if (path == hovered_) return;
    hovered_ = path;
    if (model_) hoverMember(*model_, node);
}

void ItemCanvas::mousePressEvent(QMouseEvent* event) {
    if (model_) dismissHoverOf(*model_);
    // Moving the focus takes it from an open rename field, which can commit the name there, so
    // this happens before the item under the pointer is looked up.
    if (QWidget* target = focusTarget()) target->setFocus(Qt::MouseFocusReason);
    // All traces of the previous press go first. What follows sets at most one of pressedLocate_,
    // press_ and emptyPress_, and the move and release handlers rely on that.
    press_.reset();
    emptyPress_ = false;
    pressedLocate_ = -1;
    dragging_ = false;
    // The secondary button and Meta-clicks belong to the context menu.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::MetaModifier)) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const int index = itemAt(toContent(point));
    if (index >= 0) {
        // Tested before the member itself, because the button lies inside the member's rectangle
        // and would otherwise count as a click on it.
        if (locateShown() && locateButtonRect(visualItemRect(index)).contains(point)) {
            pressedLocate_ = index;
            return;
        }
        // Only recorded here; the selection waits for the release, so a press on one of several
        // selected members can still drag all of them.
        press_ = Press{index, point, event->modifiers(), false};
        return;
    }
    emptyPress_ = true;
    emptyPressed(toContent(point), event->modifiers());
}

void ItemCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click as this event instead of a press, so the
    // usual press handling is run here. press_ stays empty for a locate button, empty ground or
    // another button, and then nothing is activated.
    mousePressEvent(event);
    if (!press_ || !model_) return;
    // The second click of a double click selects the member alone and activates it.
    ArchiveNode* node = items_[size_t(press_->index)];
    // Tells the release that follows not to run choose a second time. It is set before the model
    // is called, because a listing replaced by that call resets press_.
    press_->twice = true;
    model_->setSelected({node->path()});
    activateItem(node);
}

void ItemCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int index = itemAt(toContent(point));
    setHovered(index >= 0 ? items_[size_t(index)] : nullptr);
    if (press_ && !dragging_ && (event->buttons() & Qt::LeftButton) &&
        (point - press_->viewport).manhattanLength() >= kDragThreshold) {
        // If no drag could be planned, press_ stays in place, so the next move tries again and a
        // release can still count as a click.
        startItemDrag(press_->index);
        return;
    }
    if (emptyPress_ && (event->buttons() & Qt::LeftButton)) emptyDragged(toContent(point));
}

void ItemCanvas::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (pressedLocate_ >= 0) {
        const int index = pressedLocate_;
        pressedLocate_ = -1;
        // The button acts only if the pointer is still on it at release. The index is checked
        // again because the list may have shrunk since the press.
        if (index < int(items_.size()) && locateButtonRect(visualItemRect(index)).contains(point) && model_) {
            // The pointer may have left the member and come back while the button was down, which
            // asks for a preview anew, so the dismissal of the press is repeated.
            dismissHoverOf(*model_);
            model_->locateSearchResult(items_[size_t(index)]);
        }
        return;
    }
    if (press_ && !dragging_ && press_->index < int(items_.size()) &&
        visualItemRect(press_->index).contains(point) && model_) {
        ArchiveNode* node = items_[size_t(press_->index)];
        const bool twice = press_->twice;
        const Qt::KeyboardModifiers modifiers = press_->modifiers;
        // The press is copied out and cleared before choose, which may change the list the index
        // refers to.
        press_.reset();
        if (!twice) choose(node, modifiers);
    }
    press_.reset();
    dragging_ = false;
    if (emptyPress_) {
        emptyPress_ = false;
        emptyReleased();
    }
}

void ItemCanvas::leaveEvent(QEvent* event) {
    setHovered(nullptr);
    QAbstractScrollArea::leaveEvent(event);
}

void ItemCanvas::emptyPressed(const QPoint&, Qt::KeyboardModifiers) {}
void ItemCanvas::emptyDragged(const QPoint&) {}
void ItemCanvas::emptyReleased() {}

void ItemCanvas::activateItem(ArchiveNode* node) {
    if (model_ && node) browserCommands().activate(*model_, node);
}

// ---- context menu ----

void ItemCanvas::contextSelection(ArchiveNode* node) {
    if (model_ && node && !model_->selected().contains(node->path())) model_->setSelected({node->path()});
}

// Builds the menu as a child of the canvas. The actions run later, so they hold the model and the
// canvas through QPointer and do nothing once either they need is gone. Rename, paste and removal
// need an editable archive and a full canvas; a mini one offers only the rename in the main
// workspace.
QMenu* ItemCanvas::itemMenu(ArchiveNode* node) {
    if (!model_ || !node || creationPresenting(*model_)) return nullptr;
    QPointer<WorkspaceModel> model = model_;
    QPointer<ItemCanvas> self(this);
    auto* menu = new QMenu(this);
    BrowserCommands& commands = browserCommands();
    if (node->folder) {
        addMenuItem(menu, QStringLiteral("打开文件夹"), [model, node] {
            if (model) browserCommands().activate(*model, node);
        })->setObjectName(QStringLiteral("openFolder"));
    } else {
        addMenuItem(menu, QStringLiteral("打开文件"), [model, node] {
            if (model) browserCommands().openItem(*model, node);
        })->setObjectName(QStringLiteral("openFile"));
        addMenuItem(menu, QStringLiteral("预览"), [model, node] {
            if (model) browserCommands().preview(*model, node);
        })->setObjectName(QStringLiteral("preview"));
    }
    addMenuItem(menu, QStringLiteral("快速解压"), [self, model, node] {
        if (!self || !model) return;
        // The extraction command takes no node and works on the selection, so the clicked member
        // has to be in it first. The copy and remove actions below depend on the same order.
        self->contextSelection(node);
        browserCommands().quickExtractSelection(*model);
    })->setObjectName(QStringLiteral("quickExtract"));
    addMenuItem(menu, QStringLiteral("解压到…"), [self, model, node] {
        if (!self || !model) return;
        self->contextSelection(node);
        browserCommands().extract(*model, true, true);
    })->setObjectName(QStringLiteral("extractTo"));
    menu->addSeparator();
    QAction* copy = addMenuItem(menu, QStringLiteral("复制"), [self, model, node] {
        if (!self || !model) return;
        self->contextSelection(node);
        browserCommands().copyFiles(*model);
    });
    copy->setObjectName(QStringLiteral("copy"));
    copy->setEnabled(!model->busy());
    const bool editing = model->supportsEditing();
    if (editing && !mini_) {
        // Pasting onto a folder goes into it; pasting onto a file goes into the folder that holds
        // the file.
        const QString target = node->folder ? node->path() : node->parentPath();
        QAction* paste = addMenuItem(menu, QStringLiteral("粘贴"), [model, target] {
            if (model) browserCommands().pasteFiles(*model, target);
        });
        paste->setObjectName(QStringLiteral("paste"));
        paste->setEnabled(commands.canPasteFiles(*model, target));
    }
    if (editing) {
        menu->addSeparator();
        if (!mini_) {
            addMenuItem(menu, QStringLiteral("重命名"), [self, node] {
                if (!self) return;
                self->contextSelection(node);
                self->beginRename(node);
            })->setObjectName(QStringLiteral("rename"));
            menu->addSeparator();
            QAction* remove = addMenuItem(menu, QStringLiteral("从压缩包移除"), [self, model, node] {
                if (!self || !model) return;
                self->contextSelection(node);
                browserCommands().deleteSelected(*model);
            });
            remove->setObjectName(QStringLiteral("remove"));
            remove->setIcon(QIcon(symbolPixmap(QStringLiteral("trash"), QSize(16, 16),
                                               WindowColors::systemRed(), devicePixelRatioF())));
        } else {
            addMenuItem(menu, QStringLiteral("在主工作区中重命名…"), [self, model, node] {
                if (!self || !model) return;
                self->contextSelection(node);
                browserCommands().renameInWorkspace(*model, node);
            })->setObjectName(QStringLiteral("renameInWorkspace"));
        }
    }
    return menu;
}

void ItemCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened by mouse carries viewport coordinates, while one opened by key carries those
    // of the canvas itself and has to be mapped.
    const QPoint point =
        event->reason() == QContextMenuEvent::Mouse ? event->pos() : viewport()->mapFrom(this, event->pos());
    const int index = itemAt(toContent(point));
    if (index < 0) return;
    QMenu* menu = itemMenu(items_[size_t(index)]);
    if (!menu) return;
    // popup returns at once with the menu still open, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- drag out ----

ArchiveDragData* ItemCanvas::makeDragData(ArchiveNode* node) {
    if (!model_ || !node) return nullptr;
    // The plan is made before the selection changes: an unselected member is dragged alone.
    const std::optional<ArchiveDragPlan> plan = ArchiveDragPlan::startingAt(*model_, node);
    if (!model_->selected().contains(node->path())) model_->setSelected({node->path()});
    // The selection has already moved to the member here, even when there is nothing to deliver.
    if (!plan) return nullptr;
    return plan->startDelivery(*model_);
}

void ItemCanvas::followPresentation(ScrollViewport* viewport, const QString& key,
                                    const std::function<bool(const QString& path)>& revealsHere) {
    if (!model_) return;
    model_->registerBrowserViewport(viewport, key);
    const BrowserPresentation& presentation = model_->browserPresentation();
    if (appliedPresentation_ != presentation.id) {
        // The id is stored before the work is queued, so further updates under the same
        // presentation do not put the offset back again and undo the user's scrolling.
        appliedPresentation_ = presentation.id;
        QPointer<ItemCanvas> self(this);
        QPointer<ScrollViewport> view(viewport);
        QTimer::singleShot(0, this, [self, view, key] {
            if (self && self->model_ && view) self->model_->restoreBrowserViewport(view, key);
        });
    }
    if (revealedPresentation_ != presentation.id) {
        // Also stored when the member is not shown here, so each presentation is examined once.
        // The reveal is queued after the restored offset and therefore has the last word on the
        // position.
        revealedPresentation_ = presentation.id;
        if (presentation.reveal && revealsHere(*presentation.reveal)) {
            QPointer<ItemCanvas> self(this);
            const QString path = *presentation.reveal;
            QTimer::singleShot(0, this, [self, path] {
                // The index is looked up when the timer fires, since the list may have changed; a
                // path that is gone gives -1, which scrollToItem ignores.
                if (self) self->scrollToItem(self->indexOf(path), true);
            });
        }
    }
}

void ItemCanvas::startItemDrag(int index) {
    if (!model_ || index < 0 || index >= int(items_.size())) return;
    ArchiveNode* node = items_[size_t(index)];
    const std::optional<ArchiveDragPlan> plan = ArchiveDragPlan::startingAt(*model_, node);
    if (!plan) return;  // the next movement asks again
    // Stays set while the drag runs, so that moves do not start another one and a release does not
    // choose the member.
    dragging_ = true;
    QPointer<ItemCanvas> self(this);
    runMemberDrag(*this, *plan, controllerOf(*model_), [this, node] { return makeDragData(node); });
    // The canvas may be destroyed while the drag runs, so its members are touched only if it still
    // exists.
    if (self) {
        self->press_.reset();
        self->dragging_ = false;
    }
}

// ---- drop in ----

ItemCanvas::DropTarget ItemCanvas::dropTarget(const QPoint& content) const {
    DropTarget target;
    if (!model_) return target;
    const int index = itemAt(content);
    // The row is filled in even when the drop is refused; callers have to test folder before they
    // use it.
    if (index >= 0) target.row = items_[size_t(index)]->path();
    target.folder = browserCommands().fileDropFolder(*model_, target.row, dropBackground());
    return target;
}

void ItemCanvas::setDropHighlight(const std::optional<QString>& path) {
    if (path == dropHighlight_) return;
    dropHighlight_ = path;
    viewport()->update();
}

// Takes local files only; data in the member drag format is refused. True means the files were
// passed to the add command, not that they are already in the archive. The highlight goes first,
// so no outcome leaves a ring behind.
bool ItemCanvas::dropFiles(const QMimeData* data, const QPoint& content) {
    setDropHighlight(std::nullopt);
    if (!model_ || !data || data->hasFormat(QLatin1String(memberDragFormat))) return false;
    const DropTarget target = dropTarget(content);
    if (!target.folder) return false;
    const QStringList files = localFilesIn(data);
    if (files.isEmpty()) return false;
    // The folder must still take files when they are handed over.
    if (!browserCommands().fileDropFolder(*model_, std::nullopt, *target.folder)) return false;
    browserCommands().add(*model_, files, target.folder, nullptr);
    return true;
}

void ItemCanvas::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data->hasFormat(QLatin1String(memberDragFormat)) && !localFilesIn(data).isEmpty() && model_ &&
        browserCommands().fileDropFolder(*model_, std::nullopt, dropBackground())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The enter event already has a position, so the move handler settles the answer and the
        // ring for the member under it.
        dragMoveEvent(event);
        return;
    }
    event->ignore();
}

// Does not look at the data again: Qt sends moves only after an accepted enter, and the enter
// handler has turned unsuitable data away.
void ItemCanvas::dragMoveEvent(QDragMoveEvent* event) {
    const DropTarget target = dropTarget(toContent(event->position().toPoint()));
    // Over empty ground the row is empty, so a drop there is accepted without a ring.
    setDropHighlight(target.folder ? target.row : std::nullopt);
    if (target.folder) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ItemCanvas::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlight(std::nullopt);
    event->accept();
}

void ItemCanvas::dropEvent(QDropEvent* event) {
    if (dropFiles(event->mimeData(), toContent(event->position().toPoint()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- inline rename ----

void ItemCanvas::beginRename(ArchiveNode* node) {
    if (!model_ || !node || mini_ || !model_->supportsEditing()) return;
    const int index = indexOf(node->path());
    if (index < 0) return;
    if (!renameField_) {
        // One field is made on first use and kept for later renames. Its parent is the viewport,
        // so its geometry is in viewport coordinates.
        renameField_ = new QLineEdit(viewport());
        renameField_->installEventFilter(this);
        connect(renameField_, &QLineEdit::returnPressed, this, &ItemCanvas::commitRename);
        connect(renameField_, &QLineEdit::editingFinished, this, &ItemCanvas::commitRename);
    }
    // The canvas's own selection colours are the row's: over that row the
    // field's selected text would not read.
    renameField_->setPalette(WindowColors::renameFieldPalette(renameField_->palette()));
    // Has to be set before placeRenameField, which does nothing without it. The text is the raw
    // name, not the label drawn on the canvas.
    renaming_ = node;
    renameField_->setText(node->name());
    scrollToItem(index);
    placeRenameField();
    renameField_->show();
    QPointer<QLineEdit> field = renameField_;
    QTimer::singleShot(0, this, [field] {
        // By the time this runs the rename may have been cancelled, and a hidden field must not
        // take the focus.
        if (field && field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    });
}

void ItemCanvas::placeRenameField() {
    if (!renameField_ || !renaming_) return;
    const int index = indexOf(renaming_->path());
    if (index < 0) return;
    renameField_->setGeometry(renameRect(visualItemRect(index)));
}

void ItemCanvas::commitRename() {
    if (!renaming_) return;
    ArchiveNode* node = renaming_;
    // Cleared before the field is hidden: hiding takes the focus away, which can emit
    // editingFinished and call this method again. That inner call then returns at its first line,
    // and the name is committed once.
    renaming_ = nullptr;
    const QString draft = renameField_ ? renameField_->text() : QString();
    // Read before hide(), which would take the focus. The keyboard goes back to the browser only
    // if the field had it, so a click elsewhere keeps its own focus.
    const bool hadFocus = renameField_ && renameField_->hasFocus();
    if (renameField_) renameField_->hide();
    if (QWidget* target = focusTarget(); target && hadFocus) target->setFocus();
    if (model_ && draft != node->name()) browserCommands().rename(*model_, node, draft);
}

void ItemCanvas::cancelRename() {
    // Cleared before hiding, so a commit set off by the lost focus finds nothing to do.
    renaming_ = nullptr;
    if (renameField_) renameField_->hide();
}

bool ItemCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renameField_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            cancelRename();
            if (QWidget* target = focusTarget()) target->setFocus();
            return true;
        }
        // Return commits here and goes no further (the browser's Return extracts).
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commitRename();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ItemCanvas::handleRenameRequest() {
    if (!model_ || mini_ || !model_->renameInWorkspacePath()) return;
    // A path not listed here leaves the request standing in the model. Otherwise it is copied,
    // because the model's value is cleared before the rename begins.
    const QString path = *model_->renameInWorkspacePath();
    const int index = indexOf(path);
    if (index < 0) return;
    QPointer<ItemCanvas> self(this);
    QTimer::singleShot(0, this, [self, path] {
        // Several updates may queue this step for one request. The first run clears the request
        // below, and later ones find it changed and stop.
        if (!self || !self->model_ || self->model_->renameInWorkspacePath() != path) return;
        const int at = self->indexOf(path);
        if (at < 0) return;
        self->model_->setRenameInWorkspacePath(std::nullopt);
        self->beginRename(self->items_[size_t(at)]);
    });
}

// ---- thumbnails ----

std::optional<QImage> ItemCanvas::thumbnail(const ArchiveNode* node) {
    // The callback repaints the whole viewport and not the one member, whose place may have
    // changed since the picture was asked for.
    return thumbnails_.lookup(this, model_, node, [this](const ArchiveNode*) { viewport()->update(); });
}

void ItemCanvas::pruneThumbnails() {
    // Lowered first, so that a scroll after this point can queue the next prune.
    pruneQueued_ = false;
    const QRect visible =
        viewport()->rect().translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QSet<const ArchiveNode*> shown;
    for (int index : itemsIn(visible)) shown.insert(items_[size_t(index)]);
    thumbnails_.keepOnly(shown);
}

}  // namespace halvern
