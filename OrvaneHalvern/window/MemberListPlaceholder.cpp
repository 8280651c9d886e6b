/*
 * Shows the model's matching rows in a flat three-column tree view and keeps the selection equal
 * on both sides. Model changes and the hidden-files setting run refresh, which reloads the rows
 * only when its key differs and then selects the model's paths in the view. In the other
 * direction, a selection made in the view goes through pushSelection to the model. The syncing_
 * flag separates the two directions, so restoring a selection is not taken for a user's choice.
 */
#include "window/MemberListPlaceholder.h"

#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeDatabase>

#include "foundation/ByteLabel.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "platform/SymbolIcons.h"
#include "window/InspectorPane.h"
#include "window/WindowServices.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// ---- MemberRowsModel ----

void MemberRowsModel::setRows(std::vector<ArchiveNode*> rows) {
    // The node pointers are borrowed and never deleted here. The path map is emptied with them,
    // since its row numbers belong to the old rows.
    beginResetModel();
    rows_ = std::move(rows);
    rowByPath_.clear();
    endResetModel();
}

ArchiveNode* MemberRowsModel::node(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : nullptr;
}

int MemberRowsModel::rowOf(const QString& path) const {
    // The map is built at the first lookup after setRows, so lists that are never searched by path
    // cost nothing. Comparing sizes serves as the "already built" test, which relies on the paths
    // being distinct. With no rows both sizes are 0 and the answer is -1.
    if (size_t(rowByPath_.size()) != rows_.size()) {
        rowByPath_.clear();
        for (size_t i = 0; i < rows_.size(); ++i) rowByPath_.insert(rows_[i]->path(), int(i));
    }
    return rowByPath_.value(path, -1);
}

int MemberRowsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, which keeps the tree view flat.
    return parent.isValid() ? 0 : int(rows_.size());
}

int MemberRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant MemberRowsModel::data(const QModelIndex& index, int role) const {
    const ArchiveNode* n = node(index.row());
    if (!n || index.column() < 0 || index.column() > 2) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case 0:
                return n->name();
            case 1:
                return n->folder ? QStringLiteral("—") : byteLabel(n->size);
            default:
                return dateLabel(n->modifiedDate());
        }
    }
    if (role == Qt::ToolTipRole && index.column() == 0) return n->path().toHtmlEscaped();
    if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DecorationRole && index.column() == 0) {
        if (n->folder)
            return QIcon::fromTheme(QStringLiteral("folder"), symbolIcon(QStringLiteral("folder")));
        // Judged by the name's extension alone, because the member need not exist as a file on
        // disk.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(n->name(), QMimeDatabase::MatchExtension);
        // Falls back from the exact type's icon to its generic one and then to the built-in
        // document symbol.
        return QIcon::fromTheme(type.iconName(),
                                QIcon::fromTheme(type.genericIconName(), symbolIcon(QStringLiteral("doc"))));
    }
    return {};
}

QVariant MemberRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0:
            return halvernText(QStringLiteral("名称"));
        case 1:
            return halvernText(QStringLiteral("大小"));
        default:
            return halvernText(QStringLiteral("修改日期"));
    }
}

// ---- MemberListPlaceholder ----

MemberListPlaceholder::MemberListPlaceholder(WorkspaceModel& model, QWidget* parent)
    : QTreeView(parent), model_(&model), rows_(new MemberRowsModel(this)) {
    // Must come before the selectionModel() connection below, because setModel gives the view a
    // new selection model.
    setModel(rows_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setTextElideMode(Qt::ElideMiddle);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { pushSelection(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!model_) return;
        if (ArchiveNode* node = rows_->node(index.row())) windowServices().activate(*model_, node);
    });
    connect(&model, &WorkspaceModel::changed, this, &MemberListPlaceholder::refresh);
    Defaults::standard().observe(QStringLiteral("showHidden"), this, [this] { refresh(); });
    refresh();
}

void MemberListPlaceholder::refresh() {
    if (!model_) return;
    const bool hidden = Defaults::standard().boolValue(QStringLiteral("showHidden"), false);
    // Covers what decides the rows. The null characters keep neighbours apart: directory "ab" with
    // query "c" differs from "a" with "bc".
    const QString key = model_->generation().toString() + QChar(0) + model_->directory() + QChar(0) +
                        model_->query() + QChar(hidden ? '1' : '0') +
                        QChar(model_->searchPending() ? '1' : '0');
    // Stays set until the selection is restored; otherwise pushSelection would write a partial
    // selection back to the model.
    syncing_ = true;
    // An equal key skips the reset, so a mere selection change does not rebuild the list.
    if (key != key_) {
        key_ = key;
        rows_->setRows(model_->matchingRows());
    }
    QItemSelection wanted;
    for (const QString& path : model_->selected()) {
        const int row = rows_->rowOf(path);
        // Selected paths without a row here are passed over and stay selected in the model.
        if (row >= 0) wanted.select(rows_->index(row, 0), rows_->index(row, 2));
    }
    if (selectionModel()->selection() != wanted)
        selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;
}

void MemberListPlaceholder::pushSelection() {
    if (syncing_ || !model_) return;
    QSet<QString> paths;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const ArchiveNode* node = rows_->node(index.row())) paths.insert(node->path());
    // An equal set is not sent back, so the model is only told of real changes.
    if (paths != model_->selected()) model_->setSelected(std::move(paths));
}

}  // namespace halvern
