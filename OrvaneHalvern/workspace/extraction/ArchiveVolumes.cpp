#include "workspace/extraction/ArchiveVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "foundation/ArchiveTypes.h"
#include "protocol/ArchiveFormats.h"

namespace halvern::ArchiveVolumes {

namespace {

QString folderOf(const QString& path) { return QFileInfo(path).path(); }

// The last component without its extension ("a.tar.gz" gives "a.tar").
QString stemOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString extension = pathExtension(name);
    return extension.isEmpty() ? name : name.chopped(extension.size() + 1);
}

// The sibling of `path` named stem + "." + extension.
QString sibling(const QString& path, const QString& extension) {
    return folderOf(path) + QLatin1Char('/') + stemOf(path) + QLatin1Char('.') + extension;
}

}  // namespace

QString first(const QString& path) {
    for (const std::string& name :
         tessiva::firstVolumeNames(QFile::encodeName(QFileInfo(path).fileName()).toStdString())) {
        const QString candidate =
            folderOf(path) + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return path;
}

bool isMultipart(const QString& path) {
    const QString name = QFileInfo(path).fileName().toLower();
    if (tessiva::isVolumeName(QFile::encodeName(name).toStdString())) return true;
    if (name.endsWith(QLatin1String(".zip"))) return QFileInfo::exists(sibling(path, QStringLiteral("z01")));
    if (name.endsWith(QLatin1String(".rar"))) return QFileInfo::exists(sibling(path, QStringLiteral("r00")));
    return false;
}

QStringList unique(const QStringList& paths) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString volume = first(path);
        const QString standard = QDir::cleanPath(volume);
        if (seen.contains(standard)) continue;
        seen.insert(standard);
        kept << volume;
    }
    return kept;
}

}  // namespace halvern::ArchiveVolumes
