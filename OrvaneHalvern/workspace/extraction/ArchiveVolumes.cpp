/*
 * Maps any volume of a split archive to the first one and from there to the whole set, working
 * from file names and existence checks without opening an archive. The first volume is the key:
 * the size of a set and the removal of duplicates both start by finding it, and the set is then
 * collected by matching a pattern against the names in its folder. Nothing is cached, so two calls
 * can differ when files come or go in between.
 */
#include "workspace/extraction/ArchiveVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
    // A set numbered from ".000" is opened there: its ".001" alone reads
    // as a shorter split of raw bytes.
    static const QRegularExpression numbered(QStringLiteral("^\\d{3}$"));
    if (numbered.match(pathExtension(path)).hasMatch()) {
        const QString zero = sibling(path, QStringLiteral("000"));
        if (QFileInfo::exists(zero)) return zero;
    }
    // The candidates are tried in the order given and the first one that exists wins. Names cross
    // into the protocol code in the file system's encoding and are decoded on the way back.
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
    // A plain ".zip" or ".rar" name does not tell whether it heads a set, so the second volume
    // beside it decides: "a.zip" counts as multipart once "a.z01" exists.
    if (name.endsWith(QLatin1String(".zip"))) return QFileInfo::exists(sibling(path, QStringLiteral("z01")));
    if (name.endsWith(QLatin1String(".rar"))) return QFileInfo::exists(sibling(path, QStringLiteral("r00")));
    return false;
}

QStringList family(const QString& first, bool multipart) {
    if (!multipart) return {first};
    // Escaping keeps characters such as "." or "(" in a file name from acting as pattern syntax.
    const QString stem = QRegularExpression::escape(stemOf(first));
    const QString extension = pathExtension(first).toLower();
    const QString name = QFileInfo(first).fileName();
    QString pattern;
    if (extension == QLatin1String("001") || extension == QLatin1String("000")) {
        // For "a.7z.001" the stem is "a.7z", so "a.7z.002" matches, while "a.7z.0001" and
        // "b.7z.002" do not.
        pattern = QStringLiteral("^") + stem + QStringLiteral("\\.\\d{3}$");
    } else if (extension == QLatin1String("zip")) {
        pattern = QStringLiteral("^") + stem + QStringLiteral("\\.(zip|z\\d{2})$");
    } else if (extension == QLatin1String("rar")) {
        static const QRegularExpression part(QStringLiteral("\\.part\\d+\\.rar$"),
                                             QRegularExpression::CaseInsensitiveOption);
        // For "show.part1.rar" the match starts at 4, which leaves "show"; the pattern then takes
        // "show.part02.rar" but not "show.rar". Names without a part number use the ".r00" style
        // instead.
        const QRegularExpressionMatch match = part.match(name);
        if (match.hasMatch())
            pattern = QStringLiteral("^") + QRegularExpression::escape(name.left(match.capturedStart())) +
                      QStringLiteral("\\.part\\d+\\.rar$");
        else
            pattern = QStringLiteral("^") + stem + QStringLiteral("\\.(rar|r\\d{2})$");
    } else {
        return {};
    }
    const QRegularExpression rule(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!rule.isValid()) return {};
    const QString folder = folderOf(first);
    const QDir dir(folder);
    if (!dir.exists()) return {};
    QStringList members;
    for (const QString& entry :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        if (rule.match(entry).hasMatch()) members << folder + QLatin1Char('/') + entry;
    return members;
}

qint64 totalSize(const QString& path) {
    const QFileInfo file(path);
    if (!isMultipart(path)) return file.isFile() ? file.size() : 0;
    const QStringList volumes = family(first(path), true);
    // An empty family means the name heads no set or its folder is missing, so the given file is
    // measured alone.
    if (volumes.isEmpty()) return file.isFile() ? file.size() : 0;
    qint64 total = 0;
    for (const QString& volume : volumes) {
        // The folder listing also returns directories, and one named like a volume adds nothing to
        // the sum.
        const QFileInfo info(volume);
        if (info.isFile()) total += info.size();
    }
    return total;
}

QStringList unique(const QStringList& paths) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString volume = first(path);
        // The cleaned path serves only as the key for comparison; the result keeps the spelling
        // met first. With "a.7z.001" on disk, "a.7z.003" and "a.7z.001" in the list give one
        // entry.
        const QString standard = QDir::cleanPath(volume);
        if (seen.contains(standard)) continue;
        seen.insert(standard);
        kept << volume;
    }
    return kept;
}

}  // namespace halvern::ArchiveVolumes
