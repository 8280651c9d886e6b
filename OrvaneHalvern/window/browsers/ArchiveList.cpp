/*
 * Shows the workspace model's members as a tree with sortable columns and carries selection, keys,
 * menus, renaming and drags between the view and the model. Model changes queue an update, which
 * compares a key of everything that shapes the rows and rebuilds them when it differs; the
 * selection is brought in line on every run. The synchronizing flag separates the two directions:
 * while it is set, selection changes in the view are not written back. Rows refer to nodes by bare
 * pointer, so a listing about to be replaced empties the rows at once and not with the next queued
 * update.
 */
#include "window/browsers/ArchiveList.h"

#include <QDrag>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/ArchiveHeader.h"
#include "window/browsers/ArchiveListDelegate.h"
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

bool showHiddenSetting() { return Defaults::standard().settingBool(QStringLiteral("showHidden")); }

QString word(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The rows from the root down to `index`, to put rows in the order shown.
QList<int> rowPath(QModelIndex index) {
    QList<int> path;
    // Going up and prepending puts the root's row first: the second child of the fourth root gives
    // 3, 1. Lists compare element by element, so a folder sorts before its own children.
    for (; index.isValid(); index = index.parent()) path.prepend(index.row());
    return path;
}

}  // namespace

ArchiveList::ArchiveList(WorkspaceModel& model, bool mini, QWidget* parent)
    : QWidget(parent), model_(&model), mini_(mini) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    outline_ = new ItemOutline(this);
    layout->addWidget(outline_);
    items_ = new ArchiveListModel(this);
    delegate_ = new ArchiveListDelegate(*this);

    outline_->setFrameShape(QFrame::NoFrame);
    outline_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outline_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline_->setAlternatingRowColors(false);
    outline_->setUniformRowHeights(true);
    outline_->setIndentation(15);
    outline_->setRootIsDecorated(true);
    outline_->setExpandsOnDoubleClick(false);
    outline_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outline_->setAllColumnsShowFocus(true);
    outline_->setDragEnabled(true);
    outline_->setAcceptDrops(true);
    outline_->viewport()->setAcceptDrops(true);
    outline_->setDragDropMode(QAbstractItemView::DragDrop);
    outline_->setDefaultDropAction(Qt::CopyAction);
    outline_->setDropIndicatorShown(false);
    QPalette palette = outline_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    outline_->setPalette(palette);
    outline_->viewport()->setAutoFillBackground(false);
    if (mini_) outline_->setBottomInset(46);

    // The header has to be in place before it is fetched below, because the sizes, the modes and
    // the click connection belong to that one object.
    if (!mini_) outline_->setHeader(new ArchiveHeader(outline_));
    outline_->setModel(items_);
    outline_->setItemDelegate(delegate_);
    QHeaderView* header = outline_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setMinimumSectionSize(62);
    // Sections exist once the model is set, so their modes and widths can't be given earlier.
    for (int column = 0; column < ArchiveListModel::columnCountValue; ++column)
        header->setSectionResizeMode(column, QHeaderView::Interactive);
    header->resizeSection(ArchiveListModel::nameColumn, mini_ ? 448 : 262);
    header->resizeSection(ArchiveListModel::sizeColumn, mini_ ? 82 : 86);
    header->resizeSection(ArchiveListModel::modifiedColumn, 172);
    // Without a visible header the compact form offers no sorting by click; a sort order can still
    // be set from code.
    if (mini_) {
        header->hide();
        outline_->setColumnHidden(ArchiveListModel::modifiedColumn, true);
    }
    connect(header, &QHeaderView::sectionClicked, this, &ArchiveList::clickColumn);

    items_->editable = [this] { return editable(); };
    items_->renameRequested = [this](ArchiveNode* node, const QString& name) {
        if (model_) browserCommands().rename(*model_, node, name);
    };
    viewport_ = new ScrollViewport(
        outline_, [this] { return expandedFolders(); }, [this] { outline_->doItemsLayout(); });

    // The outline is a child widget and is destroyed after this class's own part is gone. The
    // guarded pointer turns a late callback into nothing.
    QPointer<ArchiveList> self(this);
    outline_->keyAction = [self](QKeyEvent* event) { return self && self->handleKey(event); };
    outline_->makeMenu = [self](const QModelIndex& row) -> QMenu* {
        return self ? self->menu(row) : nullptr;
    };
    outline_->hoverAction = [self](const QModelIndex& row) {
        if (self) self->hoverRow(row);
    };
    outline_->cancelHover = [self] {
        if (self && self->model_) dismissHoverOf(*self->model_);
    };
    outline_->dragAction = [self] {
        if (self) self->startDrag();
    };
    outline_->validateDrop = [self](const QMimeData* data, const QPoint& position, QModelIndex* ring) {
        if (!self || !self->model_) return false;
        const std::optional<QString> folder = self->dropFolder(data, position);
        if (!folder) return false;
        if (ring) {
            *ring = QModelIndex();
            // The current folder has no row of its own, since its members are the roots, so a drop
            // into it leaves the ring invalid. Another folder is marked by its row.
            if (*folder != self->model_->directory())
                *ring = self->items_->indexOf(self->model_->index().node(*folder));
        }
        return true;
    };
    outline_->acceptDrop = [self](const QMimeData* data, const QPoint& position) {
        return self && self->acceptDrop(data, position);
    };
    outline_->locateHit = [self](const QModelIndex& row, const QPoint& position) {
        if (!self || !self->showsLocateButtons()) return false;
        // The button sits in the name cell, so the test uses that cell whichever column the row
        // index came with.
        const QRect cell = self->outline_->visualRect(row.siblingAtColumn(ArchiveListModel::nameColumn));
        return ArchiveListDelegate::locateButtonRect(cell).contains(position);
    };
    outline_->locateAction = [self](const QModelIndex& row) {
        if (self) self->locate(row);
    };
    connect(outline_, &QTreeView::doubleClicked, this, &ArchiveList::doubleAct);
    // Setting the model gives the view a new selection model, so this connection has to come after
    // it.
    connect(outline_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ArchiveList::pushSelection);
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint) { editing_ = QPersistentModelIndex(); });
    // Queued, so the visible rows are asked for after the view has dealt with the scroll step
    // itself.
    connect(outline_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { QTimer::singleShot(0, this, &ArchiveList::pruneThumbnails); });

    connect(&model, &WorkspaceModel::changed, this, &ArchiveList::scheduleUpdate);
    // Connected directly to the slot and not through the queue: the old node pointers must be out
    // of the rows and the thumbnails by the time the signal returns.
    connect(&model, &WorkspaceModel::listingReplacing, this, &ArchiveList::dropListing);
    Defaults::standard().observe(QStringLiteral("showHidden"), this, [this] { scheduleUpdate(); });
    update();
}

void ArchiveList::dropListing() {
    editing_ = QPersistentModelIndex();
    thumbnails_.clear();
    // Emptying the rows also empties the view's selection, which must not reach the model as if
    // the user had cleared it. The former value is put back because this may run while the flag is
    // already set.
    const bool before = synchronizing_;
    synchronizing_ = true;
    items_->reset({}, {}, false);
    synchronizing_ = before;
    // The next refresh lists the new rows whatever its key.
    state_.clear();
}

// Thumbnail requests carry a callback into this object, so the store is emptied while the list is
// still whole.
ArchiveList::~ArchiveList() { thumbnails_.clear(); }

WorkspaceModel* ArchiveList::model() const { return model_.data(); }

QString ArchiveList::viewportKey() const {
    return mini_ ? QStringLiteral("mini.list") : QStringLiteral("full.list");
}

// The compact form does not edit in place; its menu passes a rename on to the main workspace.
bool ArchiveList::editable() const { return model_ && !mini_ && model_->supportsEditing(); }

bool ArchiveList::showsLocateButtons() const { return model_ && model_->hasSearchResults(); }

void ArchiveList::scheduleUpdate() {
    // Repeated changes share one queued run, and a direct update() in between cancels it by
    // clearing the flag.
    if (updateQueued_) return;
    updateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updateQueued_) update();
    });
}

QString ArchiveList::currentStateKey() const {
    if (!model_) return {};
    const QChar separator(0x1F);
    QStringList parts;
    // Everything that decides which rows appear and in what order belongs here; something left out
    // would change without a reload. The selection is absent on purpose of the split in update():
    // it is applied without rebuilding. The separator keeps neighbouring parts apart, so "ab" and
    // "c" do not read like "a" and "bc".
    parts << model_->generation().toString(QUuid::WithoutBraces).toUpper() << model_->directory()
          << model_->query() << word(showHiddenSetting()) << (sortOrder_ ? sortOrder_->key : QString())
          << word(sortOrder_ ? sortOrder_->ascending : true)
          << word(model_->mini())
          // Results of a background search arrive under the same query.
          << word(model_->searchPending());
    return parts.join(separator);
}

std::vector<ArchiveNode*> ArchiveList::childrenFor(ArchiveNode* folder) const {
    if (!model_ || !folder) return {};
    std::vector<ArchiveNode*> rows = model_->visibleChildren(folder->path());
    // The same order as for the roots, so every level of the tree is sorted alike.
    sortListRows(rows, sortOrder_);
    return rows;
}

void ArchiveList::update() {
    updateQueued_ = false;
    if (!model_) return;
    WorkspaceModel& model = *model_;
    model.registerBrowserViewport(viewport_, viewportKey());
    const BrowserPresentation presentation = model.browserPresentation();
    // False on the first run and whenever the model hands out a presentation with another id; that
    // is when expanded folders and offsets are restored. The id is noted at once, so the next run
    // counts it as applied.
    const bool applied = appliedPresentation_ && *appliedPresentation_ == presentation.id;
    appliedPresentation_ = presentation.id;
    // Focus returns from the search field when a search ends, but not while another window is the
    // active one.
    if (wasSearching_ && !model.searching() && window() && window()->isActiveWindow()) outline_->setFocus();
    wasSearching_ = model.searching();

    const QString key = currentStateKey();
    bool didReload = false;
    // Rebuilding, expanding and selecting rows all make the view report selection changes. They
    // stem from the model and must not be written back to it.
    synchronizing_ = true;
    if (key != state_ || !applied) {
        state_ = key;
        // Pictures outlive a reload of the same generation, such as a new sort order, and are
        // dropped when the generation changes.
        if (thumbnails_.generation != model.generation()) {
            thumbnails_.clear();
            thumbnails_.generation = model.generation();
        }
        // The row under the rename field is about to go, so the editing index is forgotten before
        // the reset.
        editing_ = QPersistentModelIndex();
        std::vector<ArchiveNode*> roots = model.matchingRows();
        sortListRows(roots, sortOrder_);
        items_->reset(
            std::move(roots), [this](ArchiveNode* folder) { return childrenFor(folder); },
            model.query().isEmpty());
        if (!applied && !model.hasSearchResults()) {
            QStringList paths(presentation.expanded.begin(), presentation.expanded.end());
            // A parent's path is shorter than its child's, so sorting by length opens "a" before
            // "a/b". The child's row can be found once the parent's rows exist.
            std::stable_sort(paths.begin(), paths.end(),
                             [](const QString& a, const QString& b) { return a.size() < b.size(); });
            for (const QString& path : paths) {
                const QModelIndex row = items_->indexOf(model.index().node(path));
                if (!row.isValid()) continue;
                outline_->expand(row);
                items_->rowCount(row);  // its children get their rows now
            }
        }
        // A rebuilt list starts at the top; a saved offset comes back later, in the queued step
        // below.
        outline_->scrollToTop();
        ++reloads_;
        didReload = true;
    }
    // Runs without a reload too, as a change made to the model's selection elsewhere does not
    // alter the key.
    applySelection();

    if (!mini_ && model.renameInWorkspacePath()) {
        const QString path = *model.renameInWorkspacePath();
        if (ArchiveNode* node = model.index().node(path)) {
            QPointer<ArchiveList> self(this);
            QTimer::singleShot(0, this, [self, path, node] {
                // The request may have been withdrawn or replaced by the time the timer fires, so
                // it is compared again. Clearing it before the field opens keeps a later update
                // from starting the same rename twice.
                if (!self || !self->model_ || self->model_->renameInWorkspacePath() != path) return;
                self->model_->setRenameInWorkspacePath(std::nullopt);
                self->beginRename(node);
            });
        }
    }

    if (!applied && (presentation.offsets.contains(viewportKey()) || presentation.reveal)) {
        QPointer<ArchiveList> self(this);
        const QString stateKey = key;
        QTimer::singleShot(0, this, [self, presentation, stateKey] {
            // A newer presentation or another set of rows makes this step obsolete; that update
            // restores its own position if it needs to.
            if (!self || !self->model_ || self->appliedPresentation_ != presentation.id ||
                self->state_ != stateKey)
                return;
            self->model_->restoreBrowserViewport(self->viewport_, self->viewportKey());
            // Comes after the saved offset, so a member to reveal ends up in view even when the
            // offset would leave it outside. It has to be selected still.
            if (presentation.reveal && self->model_->selected().contains(*presentation.reveal)) {
                const QModelIndex row =
                    self->items_->indexOf(self->model_->index().node(*presentation.reveal));
                if (row.isValid()) self->outline_->scrollTo(row);
            }
        });
    }
    synchronizing_ = false;
    // Sent with the flag already cleared, so a selection a slot makes in the view does reach the
    // model.
    if (didReload) emit reloaded();
}

void ArchiveList::applySelection() {
    if (!model_ || !outline_->selectionModel()) return;
    // Compares the rows the model wants selected with those the view has and replaces the view's
    // selection when they differ.
    const WorkspaceModel& model = *model_;
    // The rows that can show the selection: members without a row (inside a
    // closed folder, or not listed) stay selected in the model only.
    QHash<QModelIndex, std::vector<int>> byParent;
    QSet<const ArchiveNode*> wanted;
    for (const QString& path : model.selected()) {
        const ArchiveNode* node = model.index().node(path);
        const QModelIndex row = items_->indexOf(node);
        if (!row.isValid()) continue;
        bool shown = true;
        // A row counts as shown when every folder above it is expanded; one closed ancestor is
        // enough to leave it out.
        for (QModelIndex up = row.parent(); up.isValid(); up = up.parent())
            if (!outline_->isExpanded(up)) {
                shown = false;
                break;
            }
        if (!shown) continue;
        wanted.insert(node);
        byParent[row.parent()].push_back(row.row());
    }
    QSet<const ArchiveNode*> current;
    for (const QModelIndex& row : outline_->selectionModel()->selectedRows(0))
        current.insert(items_->node(row));
    if (current == wanted) return;
    QItemSelection selection;
    const int lastColumn = ArchiveListModel::columnCountValue - 1;
    // A selection range can cover neighbouring rows of one parent, hence the grouping. Rows 2, 3,
    // 4 and 7 become the ranges 2 to 4 and 7 to 7, which keeps a large selection down to a few
    // ranges.
    for (auto it = byParent.begin(); it != byParent.end(); ++it) {
        std::vector<int>& rows = it.value();
        std::sort(rows.begin(), rows.end());
        size_t i = 0;
        while (i < rows.size()) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
            selection.select(items_->index(rows[i], 0, it.key()),
                             items_->index(rows[j], lastColumn, it.key()));
            i = j + 1;
        }
    }
    // Also called from update() with the flag set, so the earlier value is restored and not simply
    // cleared.
    const bool before = synchronizing_;
    synchronizing_ = true;
    outline_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    synchronizing_ = before;
}

void ArchiveList::pushSelection() {
    if (synchronizing_ || !model_) return;
    QSet<QString> paths;
    for (const QModelIndex& row : outline_->selectionModel()->selectedRows(0))
        if (const ArchiveNode* node = items_->node(row)) paths.insert(node->path());
    // Replaces the model's selection as a whole. Members that were selected there without a
    // selected row drop out as soon as the user changes the selection in the view.
    model_->setSelected(std::move(paths));
}

void ArchiveList::clickColumn(int column) {
    static const char* keys[] = {"name", "size", "modified"};
    if (column < 0 || column >= ArchiveListModel::columnCountValue) return;
    const QString key = QString::fromLatin1(keys[column]);
    ListSortOrder order{key, true};
    // A second click on the sorted column turns the direction round, while another column starts
    // ascending. After "size" ascending, "size" again gives descending and "name" then gives
    // ascending.
    if (sortOrder_ && sortOrder_->key == key) order.ascending = !sortOrder_->ascending;
    setSortOrder(order);
}

void ArchiveList::setSortOrder(std::optional<ListSortOrder> order) {
    sortOrder_ = std::move(order);
    QHeaderView* header = outline_->header();
    if (sortOrder_) {
        // The reverse of the key table in clickColumn, so both must follow the same column order.
        // A key that is neither size nor modified marks the name column.
        const int column = sortOrder_->key == QLatin1String("size")       ? 1
                           : sortOrder_->key == QLatin1String("modified") ? 2
                                                                          : 0;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, sortOrder_->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
    // A new order is a new set of rows.
    state_.clear();
    update();
}

// ---- commands ----

bool ArchiveList::handleKey(QKeyEvent* event) {
    // False leaves the key to the outline. That also goes for Delete, Backspace, Up and Down
    // without Ctrl, so the plain arrows are not taken over here.
    if (!model_ || creationPresenting(*model_)) return false;
    WorkspaceModel& model = *model_;
    const bool command = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Space:
            browserCommands().preview(model, nullptr);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ArchiveNode* node = model.activeNode(); node && node->folder)
                model.navigate(node->path(), true);
            else
                browserCommands().extract(model, false, false);
            return true;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (!command) return false;
            browserCommands().deleteSelected(model);
            return true;
        case Qt::Key_Down:
            if (!command) return false;
            // With no active member there is nothing to open, and the key is passed on.
            if (ArchiveNode* node = model.activeNode()) {
                browserCommands().activate(model, node);
                return true;
            }
            return false;
        case Qt::Key_Up:
            if (!command) return false;
            model.up();
            return true;
        case Qt::Key_Escape:
            // The query is emptied first and the search mode left after it, so the mode does not
            // end with an old query still set.
            model.updateSearchQuery(QString());
            model.setSearching(false);
            return true;
        default:
            return false;
    }
}

QMenu* ArchiveList::menu(const QModelIndex& row) {
    if (!model_ || creationPresenting(*model_)) return nullptr;
    // The entries act later, when the model may be gone or its listing changed. They hold a
    // guarded pointer and ask for the active node again when chosen; a node taken now might no
    // longer exist.
    QPointer<WorkspaceModel> model = model_;
    auto* menu = new QMenu(this);
    BrowserCommands& commands = browserCommands();
    if (row.isValid()) {
        // The entries follow the model's active member and not the row passed in, which merely
        // tells a click on a member from one on empty ground.
        ArchiveNode* active = model->activeNode();
        const bool folder = active && active->folder;
        if (folder) {
            addMenuItem(menu, QStringLiteral("打开文件夹"), [model] {
                if (model && model->activeNode()) browserCommands().activate(*model, model->activeNode());
            })->setObjectName(QStringLiteral("openClick"));
        } else {
            addMenuItem(menu, QStringLiteral("打开文件"), [model] {
                if (model && model->activeNode()) browserCommands().openItem(*model, model->activeNode());
            })->setObjectName(QStringLiteral("systemOpen"));
            addMenuItem(menu, QStringLiteral("预览"), [model] {
                if (model) browserCommands().preview(*model, nullptr);
            })->setObjectName(QStringLiteral("previewClick"));
        }
        addMenuItem(menu, QStringLiteral("快速解压"), [model] {
            if (model) browserCommands().quickExtractSelection(*model);
        })->setObjectName(QStringLiteral("quickExtractClick"));
        addMenuItem(menu, QStringLiteral("解压到…"), [model] {
            if (model) browserCommands().extract(*model, true, true);
        })->setObjectName(QStringLiteral("extractClick"));
        menu->addSeparator();
        if (commands.canCopyFiles(*model))
            addMenuItem(menu, QStringLiteral("复制"), [model] {
                if (model) browserCommands().copyFiles(*model);
            })->setObjectName(QStringLiteral("copyClick"));
        // No folder is named for a paste on a row, whereas the entry for empty ground passes the
        // current directory.
        if (commands.canPasteFiles(*model, std::nullopt))
            addMenuItem(menu, QStringLiteral("粘贴"), [model] {
                if (model) browserCommands().pasteFiles(*model, std::nullopt);
            })->setObjectName(QStringLiteral("pasteClick"));
        if (model->supportsEditing()) {
            menu->addSeparator();
            QPointer<ArchiveList> self(this);
            addMenuItem(menu, mini_ ? QStringLiteral("在主工作区中重命名…") : QStringLiteral("重命名"),
                        [self, model] {
                            if (!self || !model) return;
                            ArchiveNode* node = model->activeNode();
                            if (!node) return;
                            // The compact form has no field of its own and hands the member to the
                            // main workspace.
                            if (self->mini_) {
                                browserCommands().renameInWorkspace(*model, node);
                                return;
                            }
                            // The field opens in a later turn of the event loop, apart from the
                            // handling of the menu's own click.
                            QTimer::singleShot(0, self, [self, node] {
                                if (self) self->beginRename(node);
                            });
                        })
                ->setObjectName(QStringLiteral("renameClick"));
            if (!mini_) {
                menu->addSeparator();
                QAction* remove = addMenuItem(menu, QStringLiteral("从压缩包移除"), [model] {
                    if (model) browserCommands().deleteSelected(*model);
                });
                remove->setObjectName(QStringLiteral("deleteClick"));
                remove->setIcon(QIcon(symbolPixmap(QStringLiteral("trash"), QSize(16, 16),
                                                   WindowColors::systemRed(), devicePixelRatioF())));
            }
        }
    } else if (!mini_ && model->supportsEditing()) {
        addMenuItem(menu, QStringLiteral("添加文件…"), [model] {
            if (model) browserCommands().chooseAdd(*model);
        })->setObjectName(QStringLiteral("addClick"));
        // Fixed when the menu opens, so the paste goes to the folder that was shown then, even if
        // the model has moved on.
        const QString directory = model->directory();
        if (commands.canPasteFiles(*model, directory))
            addMenuItem(menu, QStringLiteral("粘贴"), [model, directory] {
                if (model) browserCommands().pasteFiles(*model, directory);
            })->setObjectName(QStringLiteral("pasteInDirectory"));
    }
    return menu;
}

void ArchiveList::doubleAct(const QModelIndex& row) {
    ArchiveNode* node = items_->node(row);
    if (!node || !model_) return;
    const QModelIndex first = row.siblingAtColumn(0);
    // In the full form a folder with children opens in place. A file, an empty folder and any row
    // of the compact form go to the activate command. Children hang on the first column, so that
    // index is the one asked.
    if (node->folder && !mini_ && items_->hasChildren(first)) {
        outline_->toggleFolder(first);
        return;
    }
    browserCommands().activate(*model_, node);
}

void ArchiveList::locate(const QModelIndex& row) {
    const ArchiveNode* node = items_->node(row);
    if (node && model_) model_->locateSearchResult(node);
}

void ArchiveList::beginRename(ArchiveNode* node) {
    // A request that can't be met ends quietly: the compact form, an archive that can't be edited,
    // a member without a row, one inside a closed folder, or a hidden view.
    if (mini_ || !model_ || !model_->supportsEditing() || !node) return;
    const QModelIndex row = items_->indexOf(node, ArchiveListModel::nameColumn);
    if (!row.isValid()) return;
    for (QModelIndex up = row.parent(); up.isValid(); up = up.parent())
        if (!outline_->isExpanded(up)) return;
    outline_->scrollTo(row);
    if (!outline_->isVisible()) return;
    outline_->setFocus();
    if (!outline_->startEditing(row)) return;
    // Noted after the editor has really opened, and as a persistent index, which follows its row
    // when others are inserted or removed.
    editing_ = QPersistentModelIndex(row);
    // The view selects the whole text when it opens the field: the name
    // without its extension is what gets typed over.
    if (QLineEdit* field = renameField())
        field->setSelection(0, ArchiveListDelegate::nameStemLength(node->name(), node->folder));
}

QLineEdit* ArchiveList::renameField() const {
    // The index is cleared when the editor closes or the rows are replaced, so null means that no
    // rename is running.
    if (!editing_.isValid()) return nullptr;
    return qobject_cast<QLineEdit*>(outline_->indexWidget(editing_));
}

// ---- drag out and drop in ----

ArchiveDragData* ArchiveList::makeDragData(const QModelIndexList& rows) {
    if (!model_) return nullptr;
    QModelIndexList ordered;
    for (const QModelIndex& row : rows)
        if (row.isValid() && !ordered.contains(row.siblingAtColumn(0))) ordered << row.siblingAtColumn(0);
    // Selected rows arrive in no promised order, while the dragged members should follow the list
    // from top to bottom. The paths 3,1 and 0 and 3 are put into the order 0, then 3, then 3,1.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QModelIndex& a, const QModelIndex& b) { return rowPath(a) < rowPath(b); });
    std::vector<ArchiveNode*> nodes;
    for (const QModelIndex& row : ordered)
        if (ArchiveNode* node = items_->node(row)) nodes.push_back(node);
    const std::optional<ArchiveDragPlan> plan =
        ArchiveDragPlan::make(model_->workURL(), model_->password, nodes);
    if (!plan) return nullptr;
    return plan->startDelivery(*model_);
}

void ArchiveList::startDrag() {
    if (!model_) return;
    const QModelIndexList rows = outline_->selectionModel()->selectedRows(0);
    std::vector<ArchiveNode*> nodes;
    for (const QModelIndex& row : rows)
        if (ArchiveNode* node = items_->node(row)) nodes.push_back(node);
    const std::optional<ArchiveDragPlan> plan =
        ArchiveDragPlan::make(model_->workURL(), model_->password, nodes);
    // The plan is made here to learn whether these members can be dragged at all; makeDragData
    // makes its own when the data is asked for.
    if (!plan) return;
    // The callback borrows the local rows by reference, so it must not be kept beyond this call.
    runMemberDrag(*outline_, *plan, controllerOf(*model_), [this, &rows] { return makeDragData(rows); });
}

std::optional<QString> ArchiveList::dropFolder(const QMimeData* data, const QPoint& position) const {
    // A drag of archive members carries the private format and is refused here, even if it offers
    // local files as well.
    if (!model_ || !data || data->hasFormat(QLatin1String(memberDragFormat))) return std::nullopt;
    if (localFilesIn(data).isEmpty()) return std::nullopt;
    std::optional<QString> target;
    // Over empty ground the target stays unset. Over a row it may be a file's path; the command
    // works out the folder from it and the current directory.
    if (const ArchiveNode* node = items_->node(outline_->indexAt(position))) target = node->path();
    return browserCommands().fileDropFolder(*model_, target, model_->directory());
}

bool ArchiveList::acceptDrop(const QMimeData* data, const QPoint& position) {
    // Asks again and does not rely on an earlier validation, since the model or the rows may have
    // changed during the drag. A folder in the answer also means that the model exists.
    const std::optional<QString> folder = dropFolder(data, position);
    if (!folder) return false;
    const QStringList files = localFilesIn(data);
    if (files.isEmpty()) return false;
    browserCommands().add(*model_, files, folder, nullptr);
    return true;
}

// ---- thumbnails and hover ----

std::optional<QImage> ArchiveList::thumbnail(const ArchiveNode* node) {
    return thumbnails_.lookup(this, model_, node, [this](const ArchiveNode* node) {
        // The row is looked up when the picture arrives, because sorting or a reload may have
        // moved or removed it since the request.
        const QModelIndex row = items_->indexOf(node);
        if (row.isValid()) outline_->update(row);
    });
}

void ArchiveList::pruneThumbnails() {
    // With no request waiting there is nothing to drop, which spares ordinary scrolling the walk
    // over the visible rows.
    if (thumbnails_.pending.isEmpty()) return;
    QSet<const ArchiveNode*> shown;
    for (const QModelIndex& row : outline_->visibleRows()) shown.insert(items_->node(row));
    thumbnails_.keepOnly(shown);
}

void ArchiveList::hoverRow(const QModelIndex& row) {
    if (!model_) return;
    hoverMember(*model_, items_->node(row));
}

std::optional<QSet<QString>> ArchiveList::expandedFolders() const {
    QSet<QString> paths;
    std::function<void(const std::vector<ArchiveNode*>&)> walk = [&](const std::vector<ArchiveNode*>& rows) {
        for (ArchiveNode* node : rows) {
            if (!node->folder) continue;
            const QModelIndex row = items_->indexOf(node);
            // A closed folder ends the descent, so an open folder below a closed one is not
            // reported: with "a" and "a/b" open and "c" closed, the result is "a" and "a/b",
            // whatever lies below "c".
            if (!row.isValid() || !outline_->isExpanded(row)) continue;
            paths.insert(node->path());
            // Reads the children already listed and asks the model for no new ones, so saving the
            // state does not fill further rows.
            if (const std::vector<ArchiveNode*>* children = items_->cachedChildren(node)) walk(*children);
        }
    };
    walk(items_->roots());
    return paths;
}

}  // namespace halvern
