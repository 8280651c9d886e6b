#pragma once
#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QTreeView>
#include <vector>

namespace halvern {

class ArchiveNode;
class WorkspaceModel;

// The rows of the current folder (or the search results) as a flat table:
// name, size, date. Read-only.
class MemberRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MemberRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setRows(std::vector<ArchiveNode*> rows);
    ArchiveNode* node(int row) const;
    int rowOf(const QString& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ArchiveNode*> rows_;
    mutable QHash<QString, int> rowByPath_;
};

// The browser area's stand-in until the list, tile and column browsers
// exist: a read-only list of the current folder whose selection is the
// model's; a double click opens a folder.
class MemberListPlaceholder : public QTreeView {
    Q_OBJECT
public:
    explicit MemberListPlaceholder(WorkspaceModel& model, QWidget* parent = nullptr);

    MemberRowsModel* rows() const { return rows_; }
    void refresh();

private:
    void pushSelection();

    QPointer<WorkspaceModel> model_;
    MemberRowsModel* rows_;
    QString key_;
    bool syncing_ = false;
};

}  // namespace halvern
