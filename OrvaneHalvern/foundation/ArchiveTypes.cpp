#include "foundation/ArchiveTypes.h"

#include <QDir>

namespace halvern {

const QSet<QString>& archiveTypes() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* e :
             {"zip", "zipx",  "7z",  "rar",  "cbr", "tar", "tgz", "tbz", "tbz2", "txz", "gz",  "gzip",
              "bz2", "bzip2", "xz",  "lzma", "lz",  "dmg", "iso", "cab", "cpio", "arj", "lha", "lzh",
              "xar", "rpm",   "msi", "pkg",  "jar", "war", "apk", "spk", "exe",  "swf"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return set;
}

const QSet<QString>& writableTypes() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* e : {"zip", "zipx", "7z", "jar", "war", "apk", "tar", "tgz", "tbz", "tbz2", "txz"})
            s.insert(QString::fromLatin1(e));
        return s;
    }();
    return set;
}

const QStringList& writableCompoundSuffixes() {
    static const QStringList list = {QStringLiteral(".tar.gz"), QStringLiteral(".tar.bz2"),
                                     QStringLiteral(".tar.xz")};
    return list;
}

const QRegularExpression& volumePattern() {
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{3}|[rz][0-9]{2})$"));
    return pattern;
}

bool isVolumeExtension(const QString& lowerCaseExtension) {
    return volumePattern().match(lowerCaseExtension).hasMatch();
}

QString pathExtension(const QString& path) {
    QString name = path;
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1) name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot <= 0) return {};
    return name.mid(dot + 1);
}

bool isArchivePath(const QString& path) {
    const QString extension = pathExtension(path).toLower();
    if (extension.isEmpty()) return false;
    return archiveTypes().contains(extension) || isVolumeExtension(extension);
}

bool isArchiveURL(const QUrl& url) { return isArchivePath(url.path()); }

QList<QUrl> archivePaths(const QList<QUrl>& urls) {
    QList<QUrl> out;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString standardised = QDir::cleanPath(url.toLocalFile());
        if (seen.contains(standardised)) continue;
        seen.insert(standardised);
        out << url;
    }
    return out;
}

}  // namespace halvern
