#pragma once
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace halvern {

// One member of a listing tree. Nodes are shared by reference (views hold
// pointers to them) and two nodes are the same member only when they are the
// same object. A node never owns its children: the ArchiveIndex that built it
// (or whoever made it) keeps every node alive.
class ArchiveNode {
public:
    // `name` defaults to the last component of `path`. `modified` is seconds
    // since 2001-01-01 00:00:00 UTC, as on the wire.
    explicit ArchiveNode(QString path, bool folder = false, int64_t size = 0,
                         std::optional<double> modified = std::nullopt);
    ArchiveNode(QString path, QString name, bool folder, int64_t size, std::optional<double> modified);

    // The member path: components joined by "/", no leading or trailing "/";
    // empty for the root.
    const QString& path() const { return path_; }
    // The last component ("" for the root). nameView() costs nothing.
    QStringView nameView() const;
    QString name() const { return nameView().toString(); }
    // The identity used by declarative lists: the path.
    const QString& id() const { return path_; }

    // The containing folder's path ("" for a top-level member).
    QString parentPath() const;
    // True when any component begins with "." or is "__MACOSX": operating
    // system bookkeeping rather than content.
    bool isAuxiliary() const;
    // The modification date as a point in time; invalid when absent.
    QDateTime modifiedDate() const;

    bool folder = false;
    int64_t size = 0;
    std::optional<double> modified;
    std::vector<ArchiveNode*> children;  // display order: folders first, then names

private:
    QString path_;
    QString customName_;  // null unless a name other than the last component was given
    qsizetype nameOffset_ = 0;
};

// The parent path of any member path, empty components dropped.
QString archiveParentPath(QStringView path);
// The auxiliary test on a path, as ArchiveNode::isAuxiliary.
bool isAuxiliaryPath(QStringView path);

}  // namespace halvern
