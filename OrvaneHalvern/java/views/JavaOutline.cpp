#include "java/views/JavaOutline.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "foundation/HalvernText.h"
#include "java/JavaSession.h"
#include "java/views/JavaCell.h"
#include "java/views/JavaCopy.h"
#include "java/views/JavaOutlineModel.h"
#include "window/WindowColors.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

JavaOutline::JavaOutline(WorkspaceModel& model, JavaSession& session, bool showHidden,
                         std::optional<QString> column, QWidget* parent)
    : ItemOutline(parent),
      workspace_(&model),
      session_(&session),
      column_(std::move(column)),
      showHidden_(showHidden),
      previousShowHidden_(showHidden) {
    setObjectName(identifier());
    setAccessibleName(halvernFormat(QStringLiteral("%@视图"), JavaSession::layoutTitle(session.layout())));
    model_ = new JavaOutlineModel(model, session, column_, this);
    updating_ = true;
    setModel(model_);
    updating_ = false;
    cell_ = new JavaCell(this);
    setItemDelegate(cell_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(column_ ? 0 : 15);
    setRootIsDecorated(!column_);
    setItemsExpandable(!column_);
    setExpandsOnDoubleClick(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    setAttribute(Qt::WA_MacShowFocusRect, false);

    keyAction = [this](QKeyEvent* event) {
        const int key = event->key();
        const bool opens = key == Qt::Key_Return || key == Qt::Key_Space || key == Qt::Key_Enter;
        const Qt::KeyboardModifiers held =
            event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!opens || held || !currentIndex().isValid() || selectionModel()->selectedRows().isEmpty())
            return false;
        open(selectionModel()->selectedRows().first());
        return true;
    };
    makeMenu = [this](const QModelIndex& row) { return menuFor(row); };
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { open(index); });

    for (auto signal : {&JavaSession::resultsChanged, &JavaSession::catalogChanged,
                        &JavaSession::revealIDChanged, &JavaSession::queryChanged})
        connect(&session, signal, this, &JavaOutline::update);
    connect(&model, &WorkspaceModel::changed, this, &JavaOutline::update);
    update();
}

JavaOutline::~JavaOutline() { save(); }

QString JavaOutline::identifier() const {
    if (column_) return QStringLiteral("java.column/") + *column_;
    return QStringLiteral("java.") + (session_ ? JavaSession::layoutKey(session_->layout()) : QString());
}

QString JavaOutline::positionKey() const {
    const bool searching = session_ && !session_->query().isEmpty();
    return (searching ? QStringLiteral("search/") : QString()) + identifier();
}

void JavaOutline::setShowHidden(bool showHidden) {
    if (showHidden_ == showHidden) return;
    showHidden_ = showHidden;
    update();
}

ArchiveNode* JavaOutline::target() const {
    if (!workspace_) return nullptr;
    ArchiveNode* active = workspace_->activeNode();
    if (!column_) {
        if (model_->packages() && active && active->folder) return nullptr;
        return active;
    }
    if (!active) return nullptr;
    const QString prefix = column_->isEmpty() ? QString() : *column_ + QLatin1Char('/');
    if (!active->path().startsWith(prefix)) return nullptr;
    const QString rest = active->path().mid(prefix.size());
    const QString first = rest.section(QLatin1Char('/'), 0, 0);
    if (first.isEmpty()) return nullptr;
    return workspace_->index().node(prefix + first);
}

void JavaOutline::update() {
    if (!session_ || !workspace_) return;
    const bool hiddenChanged = previousShowHidden_ != showHidden_;
    previousShowHidden_ = showHidden_;
    const QString newKey = positionKey();
    const bool rebuild =
        !listingID_ || *listingID_ != session_->listingID() || hiddenChanged || key_ != newKey;
    const bool reveal = revealID_ && *revealID_ != session_->revealID();
    revealID_ = session_->revealID();
    if (!rebuild && model_->building()) {
        // The rows being gathered are placed, selected and revealed once shown.
        revealPending_ = revealPending_ || reveal;
        return;
    }
    if (!rebuild) {
        place(false, reveal);
        return;
    }
    updating_ = true;
    // Only a complete build saves its place: the rows of one still being
    // gathered are the previous ones.
    if (key_ == newKey && session_->query().isEmpty() && !model_->building()) save();
    key_ = newKey;
    listingID_ = session_->listingID();
    revealPending_ = reveal;
    QPointer<JavaOutline> self(this);
    model_->rebuild(showHidden_, [self] {
        if (!self) return;
        self->updating_ = true;
        self->restoreExpansion();
        self->updating_ = false;
        self->place(true, std::exchange(self->revealPending_, false));
    });
    updating_ = false;
}

void JavaOutline::place(bool rebuilt, bool reveal) {
    if (!session_ || !workspace_) return;
    updating_ = true;
    const auto saved = session_->positions.constFind(key_);
    const std::optional<JavaSession::Position> position =
        saved == session_->positions.constEnd() ? std::nullopt : std::optional(saved.value());
    ArchiveNode* node = target();
    bool show = false;
    if (reveal) {
        show = true;
    } else if (rebuilt) {
        const bool had = position && position->selection;
        show = (node != nullptr) != had || (node && node->path() != *position->selection);
    }
    if (show && node && !column_) expandParents(node);
    const QModelIndex row = model_->indexOf(node);
    const QModelIndexList current = selectionModel()->selectedRows();
    const QModelIndex selected = current.isEmpty() ? QModelIndex() : current.first();
    if (row != selected) {
        if (!row.isValid())
            clearSelection();
        else
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    }
    if (rebuilt || show) {
        QPointer<JavaOutline> self(this);
        const QUuid listing = session_->listingID();
        const double offset = position ? position->offset : 0;
        const QPersistentModelIndex wanted(row);
        QTimer::singleShot(0, this, [self, listing, offset, rebuilt, show, wanted] {
            if (!self || !self->session_ || self->session_->listingID() != listing) return;
            // The rows are laid out first, so the scroll range holds the offset.
            self->executeDelayedItemsLayout();
            if (rebuilt) self->verticalScrollBar()->setValue(int(offset));
            const QModelIndexList now = self->selectionModel()->selectedRows();
            if (show && wanted.isValid() && !now.isEmpty() && now.first() == wanted) self->scrollTo(wanted);
        });
    }
    updating_ = false;
}

void JavaOutline::restoreExpansion() {
    if (column_ || !session_) return;
    const auto saved = session_->positions.constFind(key_);
    if (saved != session_->positions.constEnd()) {
        QStringList paths(saved->expanded.begin(), saved->expanded.end());
        std::stable_sort(paths.begin(), paths.end(),
                         [](const QString& a, const QString& b) { return a.size() < b.size(); });
        for (const QString& path : paths) {
            ArchiveNode* node = model_->packages() ? model_->package(path) : workspace_->index().node(path);
            if (!node) continue;
            if (!model_->packages()) {
                // Rows are listed as their parents open.
                std::vector<ArchiveNode*> chain;
                for (QString walk = archiveParentPath(path); !walk.isEmpty(); walk = archiveParentPath(walk))
                    if (ArchiveNode* up = workspace_->index().node(walk)) chain.push_back(up);
                for (auto it = chain.rbegin(); it != chain.rend(); ++it) model_->visibleChildren(*it);
            }
            const QModelIndex index = model_->indexOf(node);
            if (index.isValid()) expand(index);
        }
        return;
    }
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    const bool searching = !session_->query().isEmpty();
    if (model_->packages()) {
        const size_t itemCount = catalog ? catalog->items.size() : 0;
        const size_t limit = itemCount > 80 && !searching ? 1 : 80;
        const size_t count = std::min(limit, model_->roots().size());
        for (size_t k = 0; k < count; ++k) expand(model_->indexOf(model_->roots()[k]));
        return;
    }
    const size_t limit = searching ? 80 : 1;
    const std::vector<JavaGroup>& groups = session_->groups();
    size_t done = 0;
    for (const JavaGroup& group : groups) {
        if (done >= limit) break;
        ++done;
        if (group.items.empty() || !catalog) continue;
        const size_t first = size_t(group.items.front());
        if (first >= catalog->items.size()) continue;
        if (ArchiveNode* node = workspace_->index().node(catalog->items[first].path)) expandParents(node);
    }
}

void JavaOutline::expandParents(ArchiveNode* node) {
    if (!node || !session_ || !workspace_) return;
    if (model_->packages()) {
        const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
        const JavaItem* item = catalog ? catalog->find(node->path()) : nullptr;
        if (item)
            if (ArchiveNode* package = model_->package(item->group)) expand(model_->indexOf(package));
        return;
    }
    std::vector<ArchiveNode*> chain;
    for (QString walk = node->parentPath(); !walk.isEmpty(); walk = archiveParentPath(walk)) {
        ArchiveNode* up = workspace_->index().node(walk);
        if (!up) break;
        chain.push_back(up);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        model_->visibleChildren(*it);
        const QModelIndex index = model_->indexOf(*it);
        if (index.isValid()) expand(index);
    }
}

void JavaOutline::save() {
    // While a build is gathered the rows shown are the previous build's.
    if (key_.isEmpty() || !session_ || model_->building()) return;
    JavaSession::Position position;
    position.offset = verticalScrollBar()->value();
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (!rows.isEmpty())
        if (ArchiveNode* node = model_->node(rows.first())) position.selection = node->path();
    if (!column_) {
        // Every listed folder row that is open, package rows included.
        std::vector<QModelIndex> pending;
        for (ArchiveNode* root : model_->roots())
            if (root->folder) pending.push_back(model_->indexOf(root));
        while (!pending.empty()) {
            const QModelIndex index = pending.back();
            pending.pop_back();
            if (!isExpanded(index)) continue;
            if (ArchiveNode* node = model_->node(index)) position.expanded.insert(node->path());
            // Only folder rows can be open: files are never looked at.
            for (ArchiveNode* child : model_->visibleChildren(model_->node(index)))
                if (child->folder) pending.push_back(model_->indexOf(child));
        }
    }
    session_->positions.insert(key_, position);
}

void JavaOutline::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    ItemOutline::selectionChanged(selected, deselected);
    if (updating_ || !workspace_) return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    ArchiveNode* node = rows.isEmpty() ? nullptr : model_->node(rows.first());
    if (node) {
        if (model_->packages() && node->folder) {
            if (!workspace_->selected().isEmpty()) workspace_->setSelected({});
        } else if (workspace_->selected() != QSet<QString>{node->path()}) {
            workspace_->setSelected({node->path()});
        }
    } else if (!column_ && !workspace_->selected().isEmpty()) {
        workspace_->setSelected({});
    }
}

void JavaOutline::open(const QModelIndex& index) {
    ArchiveNode* node = model_->node(index);
    if (!node || !workspace_ || workspace_->busy()) return;
    if (node->folder) {
        if (column_)
            workspace_->setSelected({node->path()});
        else
            toggleFolder(index);
        return;
    }
    const std::shared_ptr<const JavaCatalog> catalog = session_ ? session_->catalog() : nullptr;
    const JavaItem* item = catalog ? catalog->find(node->path()) : nullptr;
    if (item && item->dependency())
        workspace_->activate(node);
    else
        workspace_->preview(node);
}

QMenu* JavaOutline::menuFor(const QModelIndex& index) {
    ArchiveNode* node = model_->node(index);
    if (!node || node->folder || !session_) return nullptr;
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    const JavaItem* item = catalog ? catalog->find(node->path()) : nullptr;
    if (!item) return nullptr;
    auto* menu = new QMenu(this);
    const QPersistentModelIndex row(index);
    menu->addAction(literalMnemonicText(halvernText(item->isClass() ? QStringLiteral("查看反编译代码")
                                                                    : QStringLiteral("打开"))),
                    this, [this, row] {
                        if (row.isValid()) open(row);
                    });
    if (item->parsed) {
        const QString name = QString::fromStdString(item->parsed->name);
        menu->addAction(halvernText(QStringLiteral("复制完整类名")), this, [name] { javaCopy(name); });
    }
    const QString path = node->path();
    menu->addAction(halvernText(QStringLiteral("在文件视图中显示")), this, [this, path] {
        if (workspace_) workspace_->switchJava(false, path);
    });
    return menu;
}

}  // namespace halvern
