#include "workspace/extraction/ArchiveVolumes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "foundation/ArchiveTypes.h"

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
    static const QRegularExpression numbered(QStringLiteral("^\\d{3}$"));
    static const QRegularExpression zipVolume(QStringLiteral("^z\\d{2}$"));
    static const QRegularExpression rarVolume(QStringLiteral("^r\\d{2}$"));
    static const QRegularExpression part(QStringLiteral("(?<=\\.part)\\d+(?=\\.rar$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString extension = pathExtension(path).toLower();
    QString candidate;
    if (numbered.match(extension).hasMatch()) {
        candidate = sibling(path, QStringLiteral("001"));
    } else if (zipVolume.match(extension).hasMatch()) {
        candidate = sibling(path, QStringLiteral("zip"));
    } else if (rarVolume.match(extension).hasMatch()) {
        candidate = sibling(path, QStringLiteral("rar"));
    } else {
        QString name = QFileInfo(path).fileName();
        const QRegularExpressionMatch match = part.match(name);
        if (!match.hasMatch()) return path;
        const qsizetype width = match.capturedLength();
        name.replace(match.capturedStart(), width,
                     QStringLiteral("%1").arg(1, int(width), 10, QLatin1Char('0')));
        candidate = folderOf(path) + QLatin1Char('/') + name;
    }
    return QFileInfo::exists(candidate) ? candidate : path;
}

bool isMultipart(const QString& path) {
    static const QRegularExpression byName(QStringLiteral("(?:\\.\\d{3}|\\.[rz]\\d{2}|\\.part\\d+\\.rar)$"));
    const QString name = QFileInfo(path).fileName().toLower();
    if (byName.match(name).hasMatch()) return true;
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
