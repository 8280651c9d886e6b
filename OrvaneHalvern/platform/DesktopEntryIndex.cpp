/*
 * Finds the desktop entries below the applications folders and answers for them by desktop ID or
 * by folder. `current()` compares the stored folder stamps with the disk and, when one differs,
 * rebuilds: `scanFolder` lists the files, `read` parses each ID's winning file, and the result
 * becomes the shared reading. Lookups go through a `View`, which holds one reading, so its answers
 * agree with each other even if another thread rebuilds meanwhile. Copies of an index share the
 * reading and its mutex.
 */
#include "platform/DesktopEntryIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>
#include <mutex>

#include "handoff/ExecQuoting.h"
#include "platform/MimeAppsList.h"

namespace halvern {

namespace {

// A folder's modification time moves when a name in it is added, removed or renamed, so comparing
// stamps spares looking at each entry file. A missing folder keeps zero times and equals itself
// until it appears.
struct FolderStamp {
    QString path;
    bool exists = false;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    bool operator==(const FolderStamp&) const = default;
};

FolderStamp stampOf(const QString& path) {
    FolderStamp stamp{path};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        stamp.exists = true;
        stamp.seconds = st.st_mtim.tv_sec;
        stamp.nanoseconds = st.st_mtim.tv_nsec;
    }
    return stamp;
}

// The program an Exec= value starts: its first word, after the value's string escapes, with
// the quoting of desktop entries.
QString programOf(const QString& value) {
    // Escapes are undone before the quotes are looked at, since the quoting applies to the
    // unescaped text. `"/opt/my app/run" %f` then gives `/opt/my app/run`, and `env A=1 tool`
    // gives `env`.
    const QString exec = ExecQuoting::desktopStringOf(value);
    QString word;
    qsizetype i = 0;
    while (i < exec.size() && exec[i] == QLatin1Char(' ')) ++i;
    if (i < exec.size() && exec[i] == QLatin1Char('"')) {
        for (++i; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
            // The character after a backslash is taken literally, so an escaped quote joins the
            // word instead of ending it.
            if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
            word += exec[i];
        }
        return word;
    }
    while (i < exec.size() && exec[i] != QLatin1Char(' ')) word += exec[i++];
    return word;
}

bool programFound(const QString& program) {
    if (program.isEmpty()) return false;
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        // A relative path with a slash, such as `bin/tool`, is refused: its meaning would depend
        // on the working directory. Bare names are searched for in PATH below.
        return info.isAbsolute() && info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Entries name the same few programs over and over; one index build asks once per program.
thread_local QHash<QString, bool>* programsSeen = nullptr;

bool programExists(const QString& program) {
    // Outside an index build no table is set, and each question goes to the file system.
    if (!programsSeen) return programFound(program);
    if (auto it = programsSeen->constFind(program); it != programsSeen->constEnd()) return *it;
    const bool found = programFound(program);
    programsSeen->insert(program, found);
    return found;
}

// The "*.desktop" files below `folder`, their desktop IDs made of the path below the
// applications folder with "/" as "-"; every folder met is stamped. The directory entries'
// own types spare a stat per file (most file systems fill them in).
void scanFolder(const QString& folder, const QString& prefix, std::vector<FolderStamp>& stamps,
                std::vector<std::pair<QString, QString>>& found) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return;
    while (const dirent* item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        const QString path = folder + QLatin1Char('/') + name;
        unsigned char type = item->d_type;
        // `stat` follows links, so a linked folder is entered and a linked file counts like a
        // plain one; a dangling link is skipped.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            // Stamped before it is scanned: a change during the scan leaves an outdated stamp, and
            // the next `current()` rebuilds.
            stamps.push_back(stampOf(path));
            scanFolder(path, prefix + name + QLatin1Char('-'), stamps, found);
        } else if (type == DT_REG && name.endsWith(QLatin1String(".desktop"))) {
            found.emplace_back(prefix + name, path);
        }
    }
    ::closedir(dir);
}

bool isTrue(const std::optional<QString>& value) {
    return value && value->trimmed() == QLatin1String("true");
}

}  // namespace

QString DesktopEntry::name(const QStringList& locales) const {
    // The caller's order of locales is the preference; the plain Name=, stored under the null
    // string, is the fallback.
    for (const QString& locale : locales)
        if (auto it = names.constFind(locale); it != names.constEnd()) return *it;
    return names.value(QString());
}

// Even when the file can't be used, the returned entry carries its ID, path and folder, so it can
// still hold its ID in the index.
DesktopEntry DesktopEntryIndex::read(const QString& path, const QString& desktopId, qsizetype folder) {
    DesktopEntry entry;
    entry.desktopId = desktopId;
    entry.path = path;
    entry.folder = folder;
    static const QRegularExpression writableId(QStringLiteral("^[A-Za-z0-9._-]+\\.desktop$"));
    QFile file(path);
    if (!writableId.match(desktopId).hasMatch() || !file.open(QIODevice::ReadOnly)) return entry;
    // Read one byte past the limit: a larger file is rejected by the parser.
    const MimeAppsList list = MimeAppsList::parse(file.read(MimeAppsList::maximumBytes + 1));
    const QByteArray group = QByteArrayLiteral("Desktop Entry");
    if (!list.valid() || list.groups().value(0) != group) return entry;
    for (const auto& [key, value] : list.entries(group)) {
        // For `Name[de]`, 8 characters long, `mid(5, 2)` leaves `de`.
        if (key == QLatin1String("Name"))
            entry.names.insert(QString(), value);
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            entry.names.insert(key.mid(5, key.size() - 6), value);
    }
    entry.mimeTypes = MimeAppsList::pieces(list.value(group, QStringLiteral("MimeType")).value_or(QString()));
    // TryExec= is a plain string (its escapes undone, never quoted), as GLib reads it.
    const QString tryExec = ExecQuoting::desktopStringOf(
        list.value(group, QStringLiteral("TryExec")).value_or(QString()).trimmed());
    // The text checks come first, so the file system is asked only for entries that pass them. A
    // missing TryExec= sets no condition, while a missing Exec= gives an empty program, which is
    // never found.
    entry.usable = list.value(group, QStringLiteral("Type")) == QLatin1String("Application") &&
                   !isTrue(list.value(group, QStringLiteral("Hidden"))) &&
                   (tryExec.isEmpty() || programExists(tryExec)) &&
                   programExists(programOf(list.value(group, QStringLiteral("Exec")).value_or(QString())));
    return entry;
}

struct DesktopEntryIndex::Reading {
    std::vector<FolderStamp> stamps;
    QHash<QString, DesktopEntry> byId;
    std::vector<std::vector<QString>> idsByFolder;  // per applications folder, sorted
};

// The mutex guards the pointer alone; a published reading is const and is used without the lock.
struct DesktopEntryIndex::Shared {
    std::mutex mutex;
    std::shared_ptr<const Reading> reading;
};

DesktopEntryIndex::DesktopEntryIndex(XdgDirectories directories)
    : directories_(std::move(directories)), shared_(std::make_shared<Shared>()) {}

std::shared_ptr<const DesktopEntryIndex::Reading> DesktopEntryIndex::current() const {
    // Held through a rebuild, so threads arriving meanwhile wait and then reuse its result.
    std::lock_guard lock(shared_->mutex);
    if (const auto& reading = shared_->reading) {
        bool fresh = true;
        for (const FolderStamp& stamp : reading->stamps)
            if (!(stampOf(stamp.path) == stamp)) {
                fresh = false;
                break;
            }
        if (fresh) return reading;
    }
    auto reading = std::make_shared<Reading>();
    QHash<QString, bool> programs;
    programsSeen = &programs;
    // Clears the thread's pointer on every way out, an exception included, before `programs` is
    // destroyed.
    struct Forget {
        ~Forget() { programsSeen = nullptr; }
    } forget;
    const QStringList folders = directories_.applicationFolders();
    const qsizetype first = directories_.firstApplicationFolder();
    reading->idsByFolder.resize(folders.size());
    for (qsizetype f = 0; f < folders.size(); ++f) {
        const QString root = folders[f];
        // Missing folders are stamped too, so creating one later triggers a rebuild.
        reading->stamps.push_back(stampOf(root));
        if (!reading->stamps.back().exists) continue;
        std::vector<std::pair<QString, QString>> found;  // desktop ID -> path
        scanFolder(root, QString(), reading->stamps, found);
        // `readdir` has no fixed order. Sorting by ID, then path, makes the winner predictable
        // when `a-b.desktop` and `a/b.desktop` give the same ID.
        std::sort(found.begin(), found.end());
        for (const auto& [id, path] : found) {
            reading->idsByFolder[f].push_back(id);
            // The first folder naming an ID wins, even with an unusable entry: a user's
            // Hidden=true file thus masks the system's. `first + f` is the number `entriesIn`
            // converts back.
            if (!reading->byId.contains(id)) reading->byId.insert(id, read(path, id, first + f));
        }
    }
    shared_->reading = reading;
    return reading;
}

DesktopEntryIndex::View DesktopEntryIndex::view() const {
    View view;
    view.reading_ = current();
    view.firstFolder_ = directories_.firstApplicationFolder();
    return view;
}

// The pointer leads into the reading and is valid only while something, such as this view, holds
// it.
const DesktopEntry* DesktopEntryIndex::View::find(const QString& desktopId) const {
    const auto it = reading_->byId.constFind(desktopId);
    return it == reading_->byId.constEnd() ? nullptr : &*it;
}

std::optional<DesktopEntry> DesktopEntryIndex::find(const QString& desktopId) const {
    const View v = view();
    if (const DesktopEntry* entry = v.find(desktopId)) return *entry;
    return std::nullopt;
}

QList<DesktopEntry> DesktopEntryIndex::View::entriesIn(qsizetype folder) const {
    QList<DesktopEntry> entries;
    const qsizetype f = folder - firstFolder_;
    if (f < 0 || f >= qsizetype(reading_->idsByFolder.size())) return entries;
    for (const QString& id : reading_->idsByFolder[f]) {
        const DesktopEntry& entry = *reading_->byId.constFind(id);
        // An ID listed here may have been won by an earlier folder; that entry belongs to the
        // other folder and is left out.
        if (entry.folder == folder) entries << entry;
    }
    return entries;
}

QString DesktopEntryIndex::desktopIdOf(const QString& path) const {
    const QString clean = QDir::cleanPath(path);
    for (const QString& root : directories_.applicationFolders()) {
        // The added slash keeps a sibling such as `applications-old` from matching `applications`.
        if (!clean.startsWith(root + QLatin1Char('/'))) continue;
        QString id = clean.mid(root.size() + 1);
        if (!id.endsWith(QLatin1String(".desktop"))) return QString();
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        return id;
    }
    return QString();
}

}  // namespace halvern
