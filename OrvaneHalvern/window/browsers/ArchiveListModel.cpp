/*
 * Sorts list rows and serves them to a Qt view as a tree that fills in as folders are opened.
 * reset() installs the top-level rows and drops the cached children; after that childrenOf() is
 * the one place that calls the children source, and it updates the three hashes together so that
 * index(), parent() and indexOf() can answer from them. The node pointers carried by the indexes
 * are not owned here and have to stay alive until the next reset(). A new name leaves through a
 * callback, and the rows stay as they were.
 */
#include "window/browsers/ArchiveListModel.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <limits>

#include "foundation/ByteLabel.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "window/InspectorPane.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/listing/ListingOrder.h"

namespace halvern {

void sortListRows(std::vector<ArchiveNode*>& nodes, const std::optional<ListSortOrder>& order) {
    if (!order || order->key.isEmpty() || nodes.size() < 2) return;
    // Name keys made once: the standard order compares digit runs by value.
    const QCollator collator = makeListingCollator();
    struct Row {
        ArchiveNode* node;
        QCollatorSortKey key;
    };
    std::vector<Row> rows;
    rows.reserve(nodes.size());
    for (ArchiveNode* node : nodes) rows.push_back({node, collator.sortKey(node->name())});
    // Any other key, "name" included, leaves both flags false, so compare() goes straight to the
    // names.
    const bool bySize = order->key == QLatin1String("size");
    const bool byDate = order->key == QLatin1String("modified");
    const bool ascending = order->ascending;
    // -1: a before b in ascending terms, 1: after, 0: equal.
    auto compare = [&](const Row& a, const Row& b) {
        // Only unequal sizes decide here: 10 against 20 gives -1, while 10 against 10 goes on to
        // the names.
        if (bySize && a.node->size != b.node->size) return a.node->size < b.node->size ? -1 : 1;
        if (byDate) {
            // Minus infinity puts an undated row before the dated ones when ascending and after
            // them when descending. Two undated rows come out equal and are ordered by name.
            const double da = a.node->modified.value_or(-std::numeric_limits<double>::infinity());
            const double db = b.node->modified.value_or(-std::numeric_limits<double>::infinity());
            if (da != db) return da < db ? -1 : 1;
        }
        const int byName = a.key.compare(b.key);
        return byName < 0 ? -1 : byName > 0 ? 1 : 0;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        // Decided before the direction is applied, which keeps folders on top when descending too.
        if (a.node->folder != b.node->folder) return a.node->folder;
        const int c = compare(a, b);
        // Both directions need a strict test, as std::stable_sort demands. Negating the ascending
        // answer instead would make two equal rows each come before the other.
        return ascending ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < rows.size(); ++i) nodes[i] = rows[i].node;
}

ArchiveListModel::ArchiveListModel(QObject* parent) : QAbstractItemModel(parent) {}

void ArchiveListModel::reset(std::vector<ArchiveNode*> roots, ChildrenSource children, bool expandable) {
    beginResetModel();
    roots_ = std::move(roots);
    source_ = std::move(children);
    expandable_ = expandable;
    // The caches go between the begin and end calls, because a view may ask for rows again as soon
    // as the reset ends and must not meet nodes of the former set.
    children_.clear();
    parentOf_.clear();
    rowOf_.clear();
    rowOf_.reserve(qsizetype(roots_.size()));
    for (size_t i = 0; i < roots_.size(); ++i) {
        rowOf_.insert(roots_[i], int(i));
        // A null parent marks a top-level row. Both hashes hold one entry per node, so a node can
        // stand in one place of the tree only.
        parentOf_.insert(roots_[i], nullptr);
    }
    endResetModel();
}

ArchiveNode* ArchiveListModel::node(const QModelIndex& index) const {
    // An index of another model, such as a proxy, yields null, since its internal pointer need not
    // be an ArchiveNode. The other methods rely on this check before they use the pointer.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<ArchiveNode*>(index.internalPointer());
}

const std::vector<ArchiveNode*>& ArchiveListModel::childrenOf(ArchiveNode* folder) const {
    // Null stands for the invisible root. An empty result is cached like any other, so an empty
    // folder is asked for once. The reference returned points into the hash, where a later
    // insertion can move the entry, so use it before asking for another folder.
    if (!folder) return roots_;
    auto it = children_.find(folder);
    if (it != children_.end()) return *it;
    std::vector<ArchiveNode*> rows = source_ ? source_(folder) : std::vector<ArchiveNode*>{};
    for (size_t i = 0; i < rows.size(); ++i) {
        rowOf_.insert(rows[i], int(i));
        parentOf_.insert(rows[i], folder);
    }
    return *children_.insert(folder, std::move(rows));
}

const std::vector<ArchiveNode*>* ArchiveListModel::cachedChildren(const ArchiveNode* folder) const {
    auto it = children_.constFind(folder);
    // Null means the folder was not asked for yet; a pointer to an empty array means it was asked
    // for and has no members.
    return it == children_.constEnd() ? nullptr : &*it;
}

QModelIndex ArchiveListModel::indexOf(const ArchiveNode* node, int column) const {
    if (!node) return {};
    auto row = rowOf_.constFind(node);
    if (row == rowOf_.constEnd()) return {};
    return createIndex(*row, column, const_cast<ArchiveNode*>(node));
}

QModelIndex ArchiveListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCountValue) return {};
    // Children hang below column 0 alone, and parent() answers with column 0 to match.
    if (parent.isValid() && parent.column() != 0) return {};
    ArchiveNode* folder = node(parent);
    if (parent.isValid() && (!folder || !folder->folder || !expandable_)) return {};
    const std::vector<ArchiveNode*>& rows = childrenOf(folder);
    // A negative row was turned away above, so the cast cannot wrap round to a huge number.
    if (size_t(row) >= rows.size()) return {};
    return createIndex(row, column, rows[size_t(row)]);
}

QModelIndex ArchiveListModel::parent(const QModelIndex& child) const {
    ArchiveNode* item = node(child);
    if (!item) return {};
    auto it = parentOf_.constFind(item);
    if (it == parentOf_.constEnd() || !*it) return {};
    return indexOf(*it, 0);
}

int ArchiveListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(roots_.size());
    if (parent.column() != 0) return 0;
    ArchiveNode* folder = node(parent);
    if (!folder || !folder->folder || !expandable_) return 0;
    // Counting is enough to load the folder. hasChildren() answers from the folder flag instead,
    // so a view can draw the expander without loading anything.
    return int(childrenOf(folder).size());
}

int ArchiveListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return columnCountValue;
}

bool ArchiveListModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    if (parent.column() != 0) return false;
    const ArchiveNode* folder = node(parent);
    // A folder row can be opened (even an empty one) while no query is typed.
    return folder && folder->folder && expandable_;
}

QVariant ArchiveListModel::data(const QModelIndex& index, int role) const {
    const ArchiveNode* item = node(index);
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case nameColumn:
                    // Drawn safely; EditRole keeps the raw name for the rename field.
                    return displayName(item->name());
                case sizeColumn:
                    return item->folder ? QStringLiteral("—") : byteLabel(item->size);
                default:
                    return item->folder ? QStringLiteral("—") : dateLabel(item->modifiedDate());
            }
        case Qt::EditRole:
            return index.column() == nameColumn ? QVariant(item->name()) : QVariant();
        case Qt::DecorationRole:
            return index.column() == nameColumn ? QVariant(memberIcon(*item)) : QVariant();
        case Qt::ToolTipRole:
            return displayName(item->path());
        default:
            return {};
    }
}

bool ArchiveListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    ArchiveNode* item = node(index);
    // The flag is asked for again because setData() can be called without an editor, and
    // editable() may answer differently by the time an open editor commits.
    if (!item || role != Qt::EditRole || index.column() != nameColumn || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString name = value.toString();
    // Every check of the new name belongs to the rename itself; the same name is no rename.
    if (name != item->name() && renameRequested) renameRequested(item, name);
    // False even when the name was handed on: nothing has changed in the model at this point, and
    // no dataChanged is emitted.
    return false;
}

Qt::ItemFlags ArchiveListModel::flags(const QModelIndex& index) const {
    if (!node(index)) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // With no `editable` callback set, names are read-only.
    if (index.column() == nameColumn && editable && editable()) flags |= Qt::ItemIsEditable;
    // hasChildren() is false outside column 0, so the size and date cells get this flag even in a
    // folder's row.
    if (!hasChildren(index)) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QVariant ArchiveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case nameColumn:
            return halvernText(QStringLiteral("名称"));
        case sizeColumn:
            return halvernText(QStringLiteral("大小"));
        case modifiedColumn:
            return halvernText(QStringLiteral("修改时间"));
        default:
            return {};
    }
}

}  // namespace halvern
