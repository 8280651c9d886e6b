#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace halvern {

class ArchiveNode;

// The column order of the list, as the user clicked it; none until the first
// click on a column header (the rows then keep the model's order).
struct ListSortOrder {
    QString key;  // "name", "size" or "modified"
    bool ascending = true;
    bool operator==(const ListSortOrder&) const = default;
};

// The list's column sort: folders first in both directions; "size" by size
// and "modified" by date (an absent date the oldest), equal values by name in
// the listing's standard order; "name" by name. Stable: what stays equal keeps
// the order given. Without an order the nodes stay as given.
void sortListRows(std::vector<ArchiveNode*>& nodes, const std::optional<ListSortOrder>& order);

// The rows of the list browser as a tree: the top-level rows (the current
// folder's members or the search results) and, below every folder row, that
// folder's members, asked for only when the view opens the folder and cached
// until the next reset. Columns: name, size, modification time. Each index
// carries its ArchiveNode; a node's row is where it stands in its parent's
// array. The name is editable where `editable` says so; setting it hands the
// new text to `renameRequested` and changes nothing itself.
class ArchiveListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { nameColumn = 0, sizeColumn = 1, modifiedColumn = 2, columnCountValue = 3 };

    explicit ArchiveListModel(QObject* parent = nullptr);

    using ChildrenSource = std::function<std::vector<ArchiveNode*>(ArchiveNode* folder)>;
    // A new set of rows: `roots` at the top, children from `children` when a
    // folder is opened; folder rows expand only when `expandable`.
    void reset(std::vector<ArchiveNode*> roots, ChildrenSource children, bool expandable);

    ArchiveNode* node(const QModelIndex& index) const;
    // The index of a node among the rows asked for so far (invalid when it has none).
    QModelIndex indexOf(const ArchiveNode* node, int column = 0) const;
    const std::vector<ArchiveNode*>& roots() const { return roots_; }
    // The children asked for so far under `folder` (none when never asked).
    const std::vector<ArchiveNode*>* cachedChildren(const ArchiveNode* folder) const;
    bool expandable() const { return expandable_; }

    std::function<bool()> editable;
    std::function<void(ArchiveNode* node, const QString& name)> renameRequested;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The number of folders whose children were asked for since the last reset.
    int loadedFolders() const { return int(children_.size()); }

private:
    const std::vector<ArchiveNode*>& childrenOf(ArchiveNode* folder) const;

    std::vector<ArchiveNode*> roots_;
    ChildrenSource source_;
    bool expandable_ = false;
    mutable QHash<const ArchiveNode*, std::vector<ArchiveNode*>> children_;
    mutable QHash<const ArchiveNode*, const ArchiveNode*> parentOf_;  // null for top-level rows
    mutable QHash<const ArchiveNode*, int> rowOf_;
};

}  // namespace halvern
