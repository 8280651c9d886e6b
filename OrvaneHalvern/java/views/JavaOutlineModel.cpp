#include "java/views/JavaOutlineModel.h"

#include <QIcon>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "java/JavaSession.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

JavaOutlineModel::JavaOutlineModel(WorkspaceModel& model, JavaSession& session, std::optional<QString> column,
                                   QObject* parent)
    : QAbstractItemModel(parent), model_(&model), session_(&session), column_(std::move(column)) {}

void JavaOutlineModel::rebuild(bool showHidden) {
    beginResetModel();
    showHidden_ = showHidden;
    roots_.clear();
    packageNodes_.clear();
    packageByName_.clear();
    packageChildren_.clear();
    children_.clear();
    parentOf_.clear();
    rowOf_.clear();
    packages_ = !column_ && session_ && session_->layout() == JavaLayout::packages;
    if (model_ && session_) {
        const ArchiveIndex& index = model_->index();
        const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
        if (packages_) {
            if (catalog) {
                for (const JavaGroup& group : session_->groups()) {
                    auto package =
                        std::make_unique<ArchiveNode>(group.name, group.name, true, 0, std::nullopt);
                    std::vector<ArchiveNode*> members;
                    for (int position : group.items) {
                        if (position < 0 || size_t(position) >= catalog->items.size()) continue;
                        ArchiveNode* node = index.node(catalog->items[size_t(position)].path);
                        if (!node || (!showHidden_ && node->isAuxiliary())) continue;
                        members.push_back(node);
                    }
                    if (members.empty()) continue;
                    packageByName_.insert(group.name, package.get());
                    packageChildren_.insert(package.get(), std::move(members));
                    roots_.push_back(package.get());
                    packageNodes_.push_back(std::move(package));
                }
            }
        } else {
            ArchiveNode* start = index.node(column_.value_or(QString()));
            if (!start) start = index.root();
            if (start) roots_ = listed(start);
        }
    }
    for (size_t k = 0; k < roots_.size(); ++k) {
        parentOf_.insert(roots_[k], nullptr);
        rowOf_.insert(roots_[k], int(k));
    }
    endResetModel();
}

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
    auto known = packageChildren_.constFind(node);
    if (packages_ && known == packageChildren_.constEnd()) return none;
    const std::vector<ArchiveNode*>& list = packages_ ? known.value() : listed(node);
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
    ArchiveNode* up = parentOf_.value(item, nullptr);
    return up ? indexOf(up) : QModelIndex();
}

int JavaOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return int(visibleChildren(node(parent)).size());
}

int JavaOutlineModel::columnCount(const QModelIndex&) const { return 1; }

bool JavaOutlineModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !roots_.empty();
    if (parent.column() != 0 || column_) return false;
    // Folders are expandable without listing them: the view asks every row.
    const ArchiveNode* item = node(parent);
    return item && item->folder;
}

QVariant JavaOutlineModel::data(const QModelIndex& index, int role) const {
    const ArchiveNode* item = node(index);
    if (!item || !session_) return {};
    const std::shared_ptr<const JavaCatalog> catalog = session_->catalog();
    const JavaItem* entry = item->folder || !catalog ? nullptr : catalog->find(item->path());
    switch (role) {
        case Qt::DisplayRole:
            return displayName(entry ? entry->title : item->name());
        case Qt::ToolTipRole:
            if (!entry) return displayName(item->path());
            return (entry->role ? halvernText(QString::fromStdString(entry->role->label)) : entry->label()) +
                   QLatin1Char('\n') + displayName(item->path());
        case Qt::DecorationRole: {
            // The theme is asked once per symbol, not once per row.
            static QHash<QString, QIcon> icons;
            const JavaFileIcon icon = item->folder
                                          ? JavaFileIcon(JavaFileIcon::symbol, QStringLiteral("folder.fill"))
                                          : JavaFileIcon(item->path());
            if (icon.kind == JavaFileIcon::classFile) return classFileIcon();
            auto known = icons.constFind(icon.name);
            if (known == icons.constEnd()) known = icons.insert(icon.name, symbolIcon(icon.name));
            return known.value();
        }
        case detailRole:
            if (item->folder) return column_ ? QStringLiteral("›") : QString();
            return entry ? entry->label() : QString();
        case folderRole:
            return item->folder;
        case detailWidthRole:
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
