/*
 * Answers questions about archives from their names alone, without opening a file. The sets and
 * lists of extensions are filtered out of the one format table that archiveFormats() returns, so a
 * row added there reaches each of them. Names go through pathExtension first, and the archive test
 * and the displayed format build on its result, with volume endings of split sets handled beside
 * the table. The edit kind instead asks the table about the whole last component, because a
 * compound ending such as "tar.gz" is more than the text after the last dot.
 */
#include "foundation/ArchiveTypes.h"

#include <QDir>
#include <QFile>

#include "protocol/ArchiveFormats.h"

namespace halvern {

namespace {

// The names of the format table's rows that pass `keep`, with `prefix` before each.
template <typename Keep>
QStringList formatNames(Keep keep, const char* prefix = "") {
    QStringList names;
    for (const tessiva::ArchiveFormat& format : tessiva::archiveFormats())
        if (keep(format))
            names << QLatin1String(prefix) +
                         QString::fromLatin1(format.name.data(), qsizetype(format.name.size()));
    return names;
}

}  // namespace

const QSet<QString>& archiveTypes() {
    // Built once, on the first call, and kept for the life of the process, so callers may hold on
    // to the reference. The other three getters work the same way.
    static const QSet<QString> set = [] {
        const QStringList names = formatNames([](const tessiva::ArchiveFormat& f) { return f.opens(); });
        return QSet<QString>(names.begin(), names.end());
    }();
    return set;
}

const QSet<QString>& writableTypes() {
    static const QSet<QString> set = [] {
        const QStringList names =
            formatNames([](const tessiva::ArchiveFormat& f) { return f.opens() && f.editable(); });
        return QSet<QString>(names.begin(), names.end());
    }();
    return set;
}

const QStringList& writableCompoundSuffixes() {
    static const QStringList list =
        formatNames([](const tessiva::ArchiveFormat& f) { return f.compound() && f.editable(); }, ".");
    return list;
}

const QStringList& compoundEndings() {
    static const QStringList list = formatNames([](const tessiva::ArchiveFormat& f) { return f.compound(); });
    return list;
}

bool isVolumeExtension(const QString& lowerCaseExtension) {
    return tessiva::isVolumeExtension(lowerCaseExtension.toStdString());
}

QString pathExtension(const QString& path) {
    QString name = path;
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1) name.chop(1);
    // With no slash lastIndexOf gives -1, so mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot <= 0) return {};
    // For "a.tar.gz" this is "gz" only; a name ending in a dot gives an empty text.
    return name.mid(dot + 1);
}

QString formatExtension(const QString& path) {
    const QString extension = pathExtension(path);
    const QString lower = extension.toLower();
    // An ordinary extension goes back in its original case; the lower-case copy serves only the
    // tests.
    if (!isVolumeExtension(lower)) return extension;
    if (lower.front() == QLatin1Char('z')) return QStringLiteral("zip");
    if (lower.front() == QLatin1Char('r')) return QStringLiteral("rar");
    // A numbered volume: the name before the number says the format ("a.7z" of "a.7z.001").
    QString stem = path;
    while (stem.endsWith(QLatin1Char('/')) && stem.size() > 1) stem.chop(1);
    // Takes the number and its dot: "a.7z.001" loses four characters and leaves "a.7z".
    stem.chop(extension.size() + 1);
    const QString set = stem.mid(stem.lastIndexOf(QLatin1Char('/')) + 1);
    // Digits alone prove nothing: "photo.001" leaves "photo", which has no format, so the answer
    // stays "001".
    if (!tessiva::archiveFormatOfFile(QFile::encodeName(set).toStdString())) return extension;
    return pathExtension(set);
}

bool isArchivePath(const QString& path) {
    const QString extension = pathExtension(path).toLower();
    if (extension.isEmpty()) return false;
    return archiveTypes().contains(extension) || isVolumeExtension(extension);
}

bool isArchiveURL(const QUrl& url) { return isArchivePath(url.path()); }

QString editKindOfName(const QString& path) {
    QString name = path;
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1) name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const tessiva::ArchiveFormat* format = tessiva::archiveFormatOfFile(name.toStdString());
    if (!format || !format->editable()) return {};
    // A filter around a TAR leaves it a TAR to the tools.
    if (format->kind == "zip" || format->kind == "7z")
        return QString::fromLatin1(format->kind.data(), qsizetype(format->kind.size()));
    return QStringLiteral("tar");
}

QList<QUrl> archivePaths(const QList<QUrl>& urls) {
    QList<QUrl> out;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        // The cleaned path is only the key for finding repeats: "/a/./b.zip" and "/a/b.zip" share
        // one, and the URL that came first is returned unchanged.
        const QString standardised = QDir::cleanPath(url.toLocalFile());
        if (seen.contains(standardised)) continue;
        seen.insert(standardised);
        out << url;
    }
    return out;
}

}  // namespace halvern
