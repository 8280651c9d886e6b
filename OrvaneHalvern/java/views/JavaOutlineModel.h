#pragma once
#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QSet>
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
class JavaOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { detailRole = Qt::UserRole + 1, folderRole, detailWidthRole, pathRole };

    JavaOutlineModel(WorkspaceModel& model, JavaSession& session, std::optional<QString> column,
                     QObject* parent = nullptr);

    // Builds the roots afresh and empties the caches (a model reset).
    void rebuild(bool showHidden);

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

private:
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
};

}  // namespace halvern
