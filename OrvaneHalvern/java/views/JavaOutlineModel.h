#pragma once
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "workspace/listing/ArchiveNode.h"

namespace halvern {

class JavaSession;
class WorkspaceModel;

// The rows of one Java outline: in the packages layout one synthetic folder
// per group holding its items' nodes, otherwise the listing tree below the
// outline's column (the archive root without one). Children are filtered
// (hidden members, the search's matches) when first asked for and kept per
// parent until the next rebuild.
//
// The packages layout looks up every item of the catalog: for a large one
// that runs in slices between events, and the rows it leaves shown meanwhile
// are the previous ones, replaced in one model reset once all are gathered.
class JavaOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { detailRole = Qt::UserRole + 1, folderRole, detailWidthRole, pathRole };

    // Catalogs with more items than this are gathered in slices.
    static int sliceFrom;
    // The GUI thread's share of one slice, in milliseconds (looked at every 256 items).
    static int sliceMilliseconds;

    JavaOutlineModel(WorkspaceModel& model, JavaSession& session, std::optional<QString> column,
                     QObject* parent = nullptr);
    ~JavaOutlineModel() override;

    // Builds the roots afresh and empties the caches (a model reset), at once
    // or, for the packages of a large catalog, in slices; a build still being
    // gathered is dropped first. `built` runs once the new rows are in place
    // (before returning when that is at once), never for a dropped build.
    void rebuild(bool showHidden, std::function<void()> built = {});
    // Drops a build being gathered; the rows shown stay as they are.
    void cancelRebuild();
    bool building() const { return pending_ != nullptr; }

    bool packages() const { return packages_; }
    const std::optional<QString>& column() const { return column_; }
    ArchiveNode* node(const QModelIndex& index) const;
    // The row of a node that has been listed (its parents were asked for).
    QModelIndex indexOf(const ArchiveNode* node) const;
    ArchiveNode* package(const QString& group) const;
    const std::vector<ArchiveNode*>& roots() const { return roots_; }
    const std::vector<ArchiveNode*>& visibleChildren(ArchiveNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Gathering;
    // Gathers up to the slice's end (or all without one); true once done.
    bool gather(Gathering& work, const QElapsedTimer* slice) const;
    void apply(Gathering& work);
    void continueGathering();
    const std::vector<ArchiveNode*>& listed(ArchiveNode* parent) const;

    QPointer<WorkspaceModel> model_;
    QPointer<JavaSession> session_;
    std::optional<QString> column_;
    bool packages_ = false;
    bool showHidden_ = false;
    std::vector<ArchiveNode*> roots_;
    std::vector<std::unique_ptr<ArchiveNode>> packageNodes_;
    QHash<QString, ArchiveNode*> packageByName_;
    QHash<const ArchiveNode*, std::vector<ArchiveNode*>> packageChildren_;
    mutable QHash<const ArchiveNode*, std::vector<ArchiveNode*>> children_;
    mutable QHash<const ArchiveNode*, ArchiveNode*> parentOf_;
    mutable QHash<const ArchiveNode*, int> rowOf_;
    std::unique_ptr<Gathering> pending_;
};

}  // namespace halvern
