/*
 * Works out which menu entries a selection gets and renders them as JSON. choices() checks the
 * paths, tests them with isArchive(), and builds each title from the caller's text lookup, taking
 * the name shown for quick compression from quickCompressionName(). render() then turns the
 * entries into one compact array. File checks go to the disk on each call, so an answer describes
 * that moment; the text table and the extension list are built once and kept.
 */
#include "finder-extension/FinderMenu.h"

#include <sys/stat.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "handoff/HalvernSelection.h"
#include "protocol/ArchiveFormats.h"

// Marks a text of a table for the translation files (the keys are looked up
// through FinderText at run time).
#define HALVERN_TABLE_TEXT(table, key, value) value

namespace halvern::FinderMenu {

namespace {

// lstat does not follow links, so a dangling symlink still counts as a taken name.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The last path component's suffix after its last dot; none for a name that
// only starts with a dot.
QString suffixOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0): ".zip" has no suffix, while "a.tar.gz" gives
    // "gz".
    if (dot <= 0) return {};
    return name.mid(dot + 1);
}

QString lastComponent(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    // "/a/b/" gives "b". Without a slash lastIndexOf is -1, so the whole string is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// An empty Text function is allowed and yields the built-in default.
QString look(const Text& text, const char* key) {
    const QString k = QString::fromUtf8(key);
    return text ? text(k, tableDefault(k)) : tableDefault(k);
}

// Replaces each "%@" in the format. A "%@" inside the inserted value, such as a file name, is not
// expanded again.
QString fill(QString format, const QString& value) { return format.replace(QStringLiteral("%@"), value); }

}  // namespace

const QList<TableEntry>& table() {
    static const QList<TableEntry> entries = {
        {"finder.extract_here",
         HALVERN_TABLE_TEXT("FinderActions", "finder.extract_here", "快速解压到当前目录")},
        {"finder.batch_extract_here",
         HALVERN_TABLE_TEXT("FinderActions", "finder.batch_extract_here", "将 %@ 个文件解压到当前目录")},
        {"finder.extract_to",
         HALVERN_TABLE_TEXT("FinderActions", "finder.extract_to", "快速解压到指定目录…")},
        {"finder.batch_extract_to",
         HALVERN_TABLE_TEXT("FinderActions", "finder.batch_extract_to", "将 %@ 个文件解压到指定目录")},
        {"finder.browse_archive",
         HALVERN_TABLE_TEXT("FinderActions", "finder.browse_archive", "用 QOLMA 浏览")},
        {"finder.preview", HALVERN_TABLE_TEXT("FinderActions", "finder.preview", "预览压缩包")},
        {"归档", HALVERN_TABLE_TEXT("FinderActions", "归档", "归档")},
        {"finder.compress_named", HALVERN_TABLE_TEXT("FinderActions", "finder.compress_named", "压缩为“%@”")},
        {"finder.compress_advanced",
         HALVERN_TABLE_TEXT("FinderActions", "finder.compress_advanced", "压缩为…")},
        {"creation.individual.menu",
         HALVERN_TABLE_TEXT("FinderActions", "creation.individual.menu", "为每个文件创建单独压缩包")},
        {"finder.compress_quick", HALVERN_TABLE_TEXT("FinderActions", "finder.compress_quick", "快速压缩")},
    };
    return entries;
}

QString tableDefault(const QString& key) {
    for (const TableEntry& entry : table())
        if (key == QString::fromUtf8(entry.key)) return QString::fromUtf8(entry.value);
    // An unknown key comes back as its own text, so a title is never blank because of a missing
    // entry.
    return key;
}

const QStringList& archiveExtensions() {
    // The lambda runs once, on the first call; later calls return the same list.
    static const QStringList extensions = [] {
        QStringList names;
        for (const tessiva::ArchiveFormat& format : tessiva::archiveFormats())
            if (format.opens())
                names << QString::fromLatin1(format.name.data(), qsizetype(format.name.size()));
        return names;
    }();
    return extensions;
}

bool hasArchiveSuffix(const QString& name) {
    const QString suffix = suffixOf(name).toLower();
    if (suffix.isEmpty()) return false;
    // The suffix is already lower-cased here, so "Photos.ZIP" is looked up as "zip".
    return archiveExtensions().contains(suffix) || tessiva::isVolumeExtension(suffix.toStdString());
}

bool isArchive(const QString& path) {
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    // Existence as the file manager sees it: through links.
    if (::stat(encoded.constData(), &st) != 0) return false;
    if (path.endsWith(QLatin1Char('/'))) return false;
    // stat followed the link, so a symlink to a folder is turned down like the folder itself.
    if (S_ISDIR(st.st_mode)) return false;
    return hasArchiveSuffix(lastComponent(path));
}

QString quickCompressionName(const QStringList& paths, const QString& format, const Text& text) {
    if (paths.isEmpty()) return {};
    QString first = paths.front();
    while (first.size() > 1 && first.endsWith(QLatin1Char('/'))) first.chop(1);
    // For an item directly under the root, such as "/a", the folder is empty and the candidate
    // path still comes out as "/name".
    const QString folder = first.left(first.lastIndexOf(QLatin1Char('/')));
    // The stem looks at the item only when there is exactly one.
    const QList<QUrl> urls = paths.size() == 1 ? QList<QUrl>{QUrl::fromLocalFile(paths.front())}
                                               : QList<QUrl>(qMin(paths.size(), qsizetype(2)));
    // For several items the list holds just two empty URLs: enough to say "more than one" without
    // converting a long selection.
    const QString stem = HalvernSelection::archiveStem(urls, look(text, "归档"));
    // Stops at the first free name. With stem "Photos" and format "zip", if "Photos.zip" and
    // "Photos 2.zip.001" exist, the result is "Photos 3.zip". No file is created here.
    for (qint64 n = 1;; ++n) {
        const QString name =
            (n == 1 ? stem : stem + QLatin1Char(' ') + QString::number(n)) + QLatin1Char('.') + format;
        const QString candidate = folder + QLatin1Char('/') + name;
        if (!exists(candidate) && !exists(candidate + QStringLiteral(".001"))) return name;
    }
}

QList<FinderChoice> choices(const QStringList& paths, const QString& format, const Text& text) {
    QList<FinderChoice> out;
    if (paths.isEmpty()) return out;
    // One path that is not absolute empties the whole menu; the name search below relies on a
    // leading slash to find the folder.
    for (const QString& path : paths)
        if (!path.startsWith(QLatin1Char('/'))) return out;
    bool allArchives = true;
    for (const QString& path : paths)
        if (!isArchive(path)) {
            // One item that is no archive settles the question, so the remaining items are not
            // looked up on disk.
            allArchives = false;
            break;
        }
    const auto choice = [](HalvernAction action, QString title, const char* image) {
        return FinderChoice{action, std::move(title), QString::fromLatin1(image),
                            iconName(QString::fromLatin1(image))};
    };
    // Three archives give "将 3 个文件解压到当前目录"; a single one uses the fixed title without a count.
    // Browsing keeps one title for both cases.
    if (allArchives) {
        const bool single = paths.size() == 1;
        const QString count = QString::number(paths.size());
        out << choice(
            HalvernAction::extractHere,
            single ? look(text, "finder.extract_here") : fill(look(text, "finder.batch_extract_here"), count),
            "ArchiveExtraction");
        out << choice(
            HalvernAction::extractTo,
            single ? look(text, "finder.extract_to") : fill(look(text, "finder.batch_extract_to"), count),
            "ArchiveExtraction");
        out << choice(HalvernAction::browse, look(text, "finder.browse_archive"), "QOLMA");
    }
    // The compression entries are added for any selection that got this far, archives included.
    out << choice(HalvernAction::compressQuick,
                  fill(look(text, "finder.compress_named"), quickCompressionName(paths, format, text)),
                  "ArchiveCompression");
    out << choice(HalvernAction::compressOptions, look(text, "finder.compress_advanced"),
                  "ArchiveCompression");
    out << choice(HalvernAction::compressEach, look(text, "creation.individual.menu"), "ArchiveCompression");
    return out;
}

std::optional<QString> selector(HalvernAction action) {
    if (action == HalvernAction::sendToBox) return std::nullopt;
    // The colon makes the raw value look like an action message; render() uses this result only to
    // see whether there is one.
    return rawValue(action) + QLatin1Char(':');
}

QString iconName(const QString& image) {
    // Extraction takes the theme name of the application's symbol table
    // ("tray.and.arrow.down"); compression has a picture of its own, the
    // application's icon with a compression mark, installed beside that icon;
    // browsing shows the application's own icon.
    if (image == QLatin1String("ArchiveExtraction")) return QStringLiteral("folder-download");
    if (image == QLatin1String("ArchiveCompression")) return QStringLiteral("orvane-halvern-compression");
    if (image == QLatin1String("QOLMA")) return QStringLiteral("orvane-halvern");
    return {};
}

QByteArray render(const QList<FinderChoice>& choices) {
    QJsonArray items;
    for (const FinderChoice& choice : choices) {
        if (!selector(choice.action)) continue;
        items.append(QJsonObject{{QStringLiteral("action"), rawValue(choice.action)},
                                 {QStringLiteral("title"), choice.title},
                                 {QStringLiteral("icon"), choice.icon}});
    }
    // The line break ends the record for the reader. An empty list still prints "[]", so the
    // output is valid JSON even with nothing to offer.
    return QJsonDocument(items).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace halvern::FinderMenu
