/*
 * Turns a session's catalog or an archive's listing into rows for a Qt view. rebuild() gathers
 * into a separate Gathering, at once or in slices off a zero timer, and apply() swaps the result
 * in under one model reset, so the view never sees half a list. Below the roots, visibleChildren()
 * lists a parent when it is first asked for and notes the parent and row of its children, which
 * parent() and indexOf() read back. Indexes carry raw ArchiveNode pointers, in the packages layout
 * partly to nodes owned by packageNodes_, so they hold only until the next reset.
 */
#include "java/views/JavaOutlineModel.h"

#include <QIcon>
#include <QTimer>
#include <algorithm>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "java/JavaSession.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

int JavaOutlineModel::sliceFrom = 8192;
int JavaOutlineModel::sliceMilliseconds = 6;

// One build of the rows, gathered before any of it is shown.
struct JavaOutlineModel::Gathering {
    bool showHidden = false;
    bool packages = false;
    int ticket = 0;
    std::function<void()> built;
    // The packages layout: what it reads stays alive and unchanged for the
    // whole gathering (the groups are a copy, the catalog is held).
    std::shared_ptr<const JavaCatalog> catalog;
    std::vector<JavaGroup> groups;
    QUuid generation;
    // Where the next slice resumes: the first item of this group not yet looked up. `members`
    // keeps the nodes already accepted from a group that a slice left half done.
    size_t group = 0;
    size_t item = 0;
    std::vector<ArchiveNode*> members;
    std::vector<std::unique_ptr<ArchiveNode>> packageNodes;
    std::vector<std::vector<ArchiveNode*>> packageMembers;
};

JavaOutlineModel::JavaOutlineModel(WorkspaceModel& model, JavaSession& session, std::optional<QString> column,
                                   QObject* parent)
    : QAbstractItemModel(parent), model_(&model), session_(&session), column_(std::move(column)) {}

JavaOutlineModel::~JavaOutlineModel() = default;

void JavaOutlineModel::cancelRebuild() { pending_.reset(); }

void JavaOutlineModel::rebuild(bool showHidden, std::function<void()> built) {
    // Counted up for each build across all models, so a timer left over from a dropped build finds
    // another ticket, or nothing pending, and does nothing.
    static int tickets = 0;
    cancelRebuild();
    auto work = std::make_unique<Gathering>();
    work->showHidden = showHidden;
    work->packages = !column_ && session_ && session_->layout() == JavaLayout::packages;
    work->ticket = ++tickets;
    work->built = std::move(built);
    size_t total = 0;
    if (work->packages && model_ && session_) {
        work->catalog = session_->catalog();
        if (work->catalog) work->groups = session_->groups();
        work->generation = model_->generation();
        for (const JavaGroup& group : work->groups) total += group.items.size();
    }
    QElapsedTimer slice;
    slice.start();
    // Items are counted before filtering: with the default limit 8192 of them are still gathered
    // at once, 8193 in slices. Outside the packages layout the total stays 0 and gather() returns
    // true straight away.
    const bool sliced = total > size_t(std::max(sliceFrom, 0));
    if (!gather(*work, sliced ? &slice : nullptr)) {
        pending_ = std::move(work);
        const int ticket = pending_->ticket;
        QTimer::singleShot(0, this, [this, ticket] {
            if (pending_ && pending_->ticket == ticket) continueGathering();
        });
        return;
    }
    apply(*work);
    if (work->built) work->built();
}

void JavaOutlineModel::continueGathering() {
    // The listing these nodes come from is replaced only after the session
    // has gone; a new listing also has a new generation.
    if (!pending_ || !model_ || !session_ || model_->generation() != pending_->generation) {
        pending_.reset();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    if (!gather(*pending_, &slice)) {
        const int ticket = pending_->ticket;
        QTimer::singleShot(0, this, [this, ticket] {
            if (pending_ && pending_->ticket == ticket) continueGathering();
        });
        return;
    }
    // Taken out of pending_ first: building() is then false while `built` runs, and a rebuild()
    // called from it cannot destroy the work still in use here.
    std::unique_ptr<Gathering> work = std::move(pending_);
    apply(*work);
    if (work->built) work->built();
}

bool JavaOutlineModel::gather(Gathering& work, const QElapsedTimer* slice) const {
    if (!work.packages || !work.catalog || !model_) return true;
    const ArchiveIndex& index = model_->index();
    const JavaCatalog& catalog = *work.catalog;
    int sinceCheck = 0;
    for (; work.group < work.groups.size(); ++work.group, work.item = 0) {
        const JavaGroup& group = work.groups[work.group];
        for (; work.item < group.items.size(); ++work.item) {
            // The clock is read at each 256th item, before that item is handled. Returning here
            // skips both loop increments, so the next slice begins with this same item; even with
            // a limit of 0 ms a slice gets through 255 items.
            if (slice && ++sinceCheck == 256) {
                sinceCheck = 0;
                if (slice->elapsed() >= sliceMilliseconds) return false;
            }
            const int position = group.items[work.item];
            // Groups hold positions into the catalog's items. One that is out of range, or whose
            // path the listing does not know, is left out and the build goes on.
            if (position < 0 || size_t(position) >= catalog.items.size()) continue;
            ArchiveNode* node = index.node(catalog.items[size_t(position)].path);
            if (!node || (!work.showHidden && node->isAuxiliary())) continue;
            work.members.push_back(node);
        }
        // A group whose items were all filtered out gets no folder row.
        if (work.members.empty()) continue;
        work.packageNodes.push_back(
            std::make_unique<ArchiveNode>(group.name, group.name, true, 0, std::nullopt));
        work.packageMembers.push_back(std::move(work.members));
        work.members.clear();
    }
    return true;
}

void JavaOutlineModel::apply(Gathering& work) {
    // The reset must begin before the clearing, because old indexes can point at package nodes
    // that packageNodes_.clear() destroys. showHidden_ and the emptied children_ must be in place
    // before listed() runs below: it filters by the one and answers from the other.
    beginResetModel();
    showHidden_ = work.showHidden;
    roots_.clear();
    packageNodes_.clear();
    packageByName_.clear();
    packageChildren_.clear();
    children_.clear();
    parentOf_.clear();
    rowOf_.clear();
    packages_ = work.packages;
    if (packages_) {
        for (size_t k = 0; k < work.packageNodes.size(); ++k) {
            ArchiveNode* package = work.packageNodes[k].get();
            packageByName_.insert(package->path(), package);
            packageChildren_.insert(package, std::move(work.packageMembers[k]));
            roots_.push_back(package);
        }
        // Moving the vector moves the owning pointers, not the nodes, so the raw pointers stored
        // above stay valid.
        packageNodes_ = std::move(work.packageNodes);
    } else if (model_ && session_) {
        const ArchiveIndex& index = model_->index();
        ArchiveNode* start = index.node(column_.value_or(QString()));
        // A path the index does not know falls back to the archive root; without a root the
        // outline is empty.
        if (!start) start = index.root();
        if (start) roots_ = listed(start);
    }
    for (size_t k = 0; k < roots_.size(); ++k) {
        parentOf_.insert(roots_[k], nullptr);
        rowOf_.insert(roots_[k], int(k));
    }
    endResetModel();
}

// Filters a parent's children once and caches the result, even an empty one. During a search, a
// folder missing from matchedPaths() takes its whole subtree out of reach, because its children
// are asked for only through its own row. The reference points into children_, so use it before
// listing another parent.
const std::vector<ArchiveNode*>& JavaOutlineModel::listed(ArchiveNode* parent) const {
    auto cached = children_.constFind(parent);
    if (cached != children_.constEnd()) return cached.value();
    std::vector<ArchiveNode*> kept;
    const QString query = session_ ? session_->query() : QString();
    const QSet<QString> matched = query.isEmpty() || !session_ ? QSet<QString>() : session_->matchedPaths();
    for (ArchiveNode* child : parent->children) {
        if (!showHidden_ && child->isAuxiliary()) continue;
        if (!query.isEmpty() && !matched.contains(child->path())) continue;
        kept.push_back(child);
    }
    return children_.insert(parent, std::move(kept)).value();
}

const std::vector<ArchiveNode*>& JavaOutlineModel::visibleChildren(ArchiveNode* node) const {
    static const std::vector<ArchiveNode*> none;
    if (!node) return roots_;
    if (!packages_ && (!node->folder || column_)) return none;
    // In the packages layout only the synthetic folders have children. Item nodes are not keys of
    // packageChildren_, so whatever lies below them in the listing stays out.
    auto known = packageChildren_.constFind(node);
    if (packages_ && known == packageChildren_.constEnd()) return none;
    const std::vector<ArchiveNode*>& list = packages_ ? known.value() : listed(node);
    // Rows are registered a whole list at a time, so the first child stands for all of them and
    // repeated calls cost one lookup.
    if (!list.empty() && !rowOf_.contains(list.front()))
        for (size_t k = 0; k < list.size(); ++k) {
            parentOf_.insert(list[k], node);
            rowOf_.insert(list[k], int(k));
        }
    return list;
}

ArchiveNode* JavaOutlineModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<ArchiveNode*>(index.internalPointer()) : nullptr;
}

ArchiveNode* JavaOutlineModel::package(const QString& group) const { return packageByName_.value(group); }

QModelIndex JavaOutlineModel::indexOf(const ArchiveNode* node) const {
    if (!node) return {};
    auto row = rowOf_.constFind(node);
    if (row == rowOf_.constEnd()) return {};
    return createIndex(row.value(), 0, const_cast<ArchiveNode*>(node));
}

QModelIndex JavaOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (parent.isValid() && parent.column() != 0) return {};
    const std::vector<ArchiveNode*>& list = visibleChildren(node(parent));
    if (size_t(row) >= list.size()) return {};
    return createIndex(row, 0, list[size_t(row)]);
}

QModelIndex JavaOutlineModel::parent(const QModelIndex& child) const {
    ArchiveNode* item = node(child);
    if (!item) return {};
    // Roots are stored with a null parent, which becomes the invalid index Qt expects for
    // top-level rows.
    ArchiveNode* up = parentOf_.value(item, nullptr);
    return up ? indexOf(up) : QModelIndex();
}

int JavaOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return int(visibleChildren(node(parent)).size());
}

int JavaOutlineModel::columnCount(const QModelIndex&) const { return 1; }

Qt::ItemFlags JavaOutlineModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    // A row that can never open says so: expanding all then keeps no mark
    // for each of its files, which the view would otherwise hold and drop one by one.
    const ArchiveNode* item = node(index);
    if (item && (column_ || !item->folder)) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool JavaOutlineModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    if (parent.column() != 0 || column_) return false;
    // Folders are expandable without listing them: the view asks every row.
    const ArchiveNode* item = node(parent);
    // A folder whose children are all filtered out still answers true here and then has a
    // rowCount() of 0.
    return item && item->folder;
}

QVariant JavaOutlineModel::data(const QModelIndex& index, int role) const {
    const ArchiveNode* item = node(index);
    if (!item || !session_) return {};
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    // Null for folders and for paths the catalog does not list; such rows show the node's own
    // name.
    const JavaItem* entry = item->folder || !catalog ? nullptr : catalog->find(item->path());
    switch (role) {
        case Qt::DisplayRole:
            return displayName(entry ? entry->title : item->name());
        case Qt::ToolTipRole:
            if (!entry) return displayName(item->path());
            return (entry->role ? halvernText(QString::fromStdString(entry->role->label)) : entry->label()) +
                   QLatin1Char('\n') + displayName(item->path());
        case Qt::DecorationRole: {
            // symbolIcon keeps what the theme gave per symbol, and starts afresh
            // when the theme or the appearance changes.
            const JavaFileIcon icon = item->folder
                                          ? JavaFileIcon(JavaFileIcon::symbol, QStringLiteral("folder.fill"))
                                          : JavaFileIcon(item->path());
            if (icon.kind == JavaFileIcon::classFile) return classFileIcon();
            return symbolIcon(icon.name);
        }
        case detailRole:
            if (item->folder) return column_ ? QStringLiteral("›") : QString();
            return entry ? entry->label() : QString();
        case folderRole:
            return item->folder;
        case detailWidthRole:
            // The widths match detailRole: 12 for the arrow of a folder in a column, 0 for a
            // folder without detail, and 52 or 86 for a file's label.
            if (item->folder) return column_ ? 12 : 0;
            return column_ ? 52 : 86;
        case pathRole:
            return item->path();
        case Qt::AccessibleTextRole:
            return entry ? entry->title : item->name();
        default:
            return {};
    }
}

}  // namespace halvern
