/*
 * Derives a member's name, parent path, date and auxiliary flag from what one node stores. The
 * constructors fix where the last component begins, and nameView() slices the path there unless a
 * differing name was given. The two free functions split raw path text themselves and skip empty
 * components, so they serve nodes and plain paths alike.
 */
#include "workspace/listing/ArchiveNode.h"

#include "protocol/ReferenceDate.h"

namespace halvern {

namespace {
qsizetype lastComponentOffset(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? 0 : slash + 1;
}
}  // namespace

ArchiveNode::ArchiveNode(QString path, bool folder, int64_t size, std::optional<double> modified)
    : folder(folder), size(size), modified(modified), path_(std::move(path)) {
    // Read from path_, because the parameter has been moved from. For "docs/a.txt" the offset is
    // 5.
    nameOffset_ = lastComponentOffset(path_);
}

ArchiveNode::ArchiveNode(QString path, QString name, bool folder, int64_t size,
                         std::optional<double> modified)
    : ArchiveNode(std::move(path), folder, size, modified) {
    if (QStringView(path_).sliced(nameOffset_) != name) customName_ = std::move(name);
}

// The view points into this node's own strings, so it must not outlive the node.
QStringView ArchiveNode::nameView() const {
    if (!customName_.isNull()) return customName_;
    return QStringView(path_).sliced(nameOffset_);
}

QString ArchiveNode::parentPath() const { return archiveParentPath(path_); }

bool ArchiveNode::isAuxiliary() const { return isAuxiliaryPath(path_); }

QDateTime ArchiveNode::modifiedDate() const {
    if (!modified) return {};
    const double unix = tessiva::unixFromReferenceDate(*modified);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unix * 1000.0), Qt::UTC);
}

QString archiveParentPath(QStringView path) {
    // Drop empty components and the last one, then join the rest.
    QString result;
    qsizetype start = 0;
    QStringView previous;
    bool havePrevious = false;
    const qsizetype n = path.size();
    while (start <= n) {
        qsizetype slash = path.indexOf(u'/', start);
        if (slash < 0) slash = n;
        const QStringView component = path.sliced(start, slash - start);
        if (!component.isEmpty()) {
            // A component is joined only once a later one turns up, so the last never gets in:
            // "/a//b/c/" gives "a/b", and "a" gives an empty string.
            if (havePrevious) {
                if (!result.isEmpty()) result += u'/';
                result += previous;
            }
            previous = component;
            havePrevious = true;
        }
        start = slash + 1;
    }
    return result;
}

bool isAuxiliaryPath(QStringView path) {
    qsizetype start = 0;
    const qsizetype n = path.size();
    while (start < n) {
        qsizetype slash = path.indexOf(u'/', start);
        if (slash < 0) slash = n;
        const QStringView component = path.sliced(start, slash - start);
        if (!component.isEmpty() && (component.front() == u'.' || component == u"__MACOSX")) return true;
        start = slash + 1;
    }
    return false;
}

}  // namespace halvern
