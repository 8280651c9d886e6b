/*
 * Works out which desktop application opens a MIME type, in GLib's order over the association
 * lists of the XDG folders, and changes the user's default. Each list file is parsed into a Said
 * record that ListFileCache keeps; lookupOf() gathers the records by folder, and Lookup::idsFor()
 * merges them into one ordered list of desktop IDs. The queries run that merge for the type and
 * then for its ancestors. setDefault() runs the same query on its edited text first and writes
 * only when the edit gives the wanted answer.
 */
#include "platform/DefaultApplications.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/MimeAppsList.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

// What one list file says, keyed by canonical type name.
struct Said {
    QHash<QString, QStringList> defaults;
    QHash<QString, QStringList> added;
    QHash<QString, QStringList> removed;
    QHash<QString, QStringList> cache;
};

// Resolves aliases, so that keys from the files and names from callers meet under one name. A name
// the MIME database does not know is kept as it is.
QString canonicalType(const QString& name) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    return type.isValid() ? type.name() : name;
}

void collect(const MimeAppsList& list, const QByteArray& group, QHash<QString, QStringList>& into) {
    for (const auto& [key, value] : list.entries(group))
        into[canonicalType(key)] << MimeAppsList::pieces(value);
}

std::shared_ptr<const Said> said(const QByteArray& bytes) {
    auto result = std::make_shared<Said>();
    const MimeAppsList list = MimeAppsList::parse(bytes);
    if (!list.valid()) return result;  // a file GLib rejects counts as absent
    collect(list, QByteArrayLiteral("Default Applications"), result->defaults);
    collect(list, QByteArrayLiteral("Added Associations"), result->added);
    collect(list, QByteArrayLiteral("Removed Associations"), result->removed);
    collect(list, QByteArrayLiteral("MIME Cache"), result->cache);
    return result;
}

// Tells whether a file is still the one that was read. A replacement by rename changes the inode,
// and the change time reveals an edit that kept both size and modification time.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<Identity> identityOf(const QString& path) {
    struct stat st {};
    // stat follows links, so a linked list is known by its target. Anything but a regular file
    // counts as missing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// An ordered list of desktop IDs, each once, with a set for the membership tests (a cache
// lists hundreds of IDs for a common type).
struct IdList {
    QStringList order;
    QSet<QString> members;
    bool contains(const QString& id) const { return members.contains(id); }
    void add(const QString& id) {
        if (!members.contains(id)) {
            members.insert(id);
            order << id;
        }
    }
};

// Adds the IDs not yet listed and not excluded, keeping their order: [b, a, c] added to [a] with c
// excluded gives [a, b].
void appendNew(IdList& into, const QStringList& ids, const IdList* excluded = nullptr) {
    for (const QString& id : ids)
        if (!(excluded && excluded->contains(id))) into.add(id);
}

// The type, then its ancestors; application/octet-stream, which every type implies, is no
// answer of its own.
QStringList typeChain(const QString& name) {
    const QMimeType type = QMimeDatabase().mimeTypeForName(name);
    QStringList chain{type.isValid() ? type.name() : name};
    if (type.isValid())
        for (const QString& ancestor : type.allAncestors())
            if (ancestor != QLatin1String("application/octet-stream") && !chain.contains(ancestor))
                chain << ancestor;
    return chain;
}

std::optional<QByteArray> readWhole(const QString& path, int& error) {
    QFile file(path);
    if (!file.exists()) {
        error = ENOENT;
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        // Every failure to open is reported as EACCES, whatever its cause. setDefault() needs only
        // the difference from ENOENT, which lets it start from an empty list.
        error = EACCES;
        return std::nullopt;
    }
    // Reading stops one byte past the maximum, so a huge file is never loaded whole but can still
    // be told from one of exactly the maximum size.
    return file.read(MimeAppsList::maximumBytes + 1);
}

// Reads the umask from /proc because umask() can report it only by setting it, which would affect
// files created by other threads meanwhile. The value is octal; 022 is assumed when it cannot be
// read.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

}  // namespace

// The readings of the list files, kept while a file's identity stays the same.
class ListFileCache {
public:
    struct Kept {
        Identity identity;
        std::shared_ptr<const Said> said;
    };
    // What the file at `path` says now; empty when it is missing.
    std::shared_ptr<const Said> read(const QString& path) {
        // A shared empty record stands for a missing file, so callers can use the result without a
        // null check.
        static const auto nothing = std::make_shared<const Said>();
        // The identity is taken before the content is read. If the file changes in between, the
        // stored identity is the old one and the next call reads again.
        const auto identity = identityOf(path);
        std::lock_guard lock(mutex);
        if (!identity) {
            kept.erase(path);
            return nothing;
        }
        if (auto it = kept.find(path); it != kept.end() && it->second.identity == *identity)
            return it->second.said;
        QFile file(path);
        // A failed open is not stored, so the next call tries again.
        if (!file.open(QIODevice::ReadOnly)) return nothing;
        auto result = said(file.read(MimeAppsList::maximumBytes + 1));
        kept[path] = Kept{*identity, result};
        return result;
    }

private:
    std::mutex mutex;
    std::map<QString, Kept> kept;
};

namespace {

// Every list of one folder, in the folder's own precedence order.
struct FolderLists {
    // The folder's index in the search order; a lower index takes precedence.
    qsizetype folder = 0;
    bool config = false;
    std::vector<std::shared_ptr<const Said>> desktopLists;
    std::shared_ptr<const Said> mimeapps;
    // This stays null for a configuration folder, and `cache` stays null unless hasCache is set,
    // so tweaksOf() tests the flags before using either.
    std::shared_ptr<const Said> defaultsList;
    std::shared_ptr<const Said> cache;
    bool hasCache = false;
    QHash<QString, QStringList> ownEntries;  // where the folder has no cache
};

struct Tweaks {
    IdList defaults;
    IdList additions;
    IdList removals;
};

// A folder's defaults, additions and removals for one type: an addition a removal of the
// same folder already named is dropped, and the other way round.
Tweaks tweaksOf(const FolderLists& lists, const QString& type) {
    Tweaks t;
    for (const auto& list : lists.desktopLists) appendNew(t.defaults, list->defaults.value(type));
    // Additions are read before removals, so an ID named in both groups of one mimeapps.list stays
    // added. With a added and both a and b removed, the additions are [a] and the removals [b]; a
    // later cache entry for b is then dropped.
    appendNew(t.additions, lists.mimeapps->added.value(type), &t.removals);
    appendNew(t.removals, lists.mimeapps->removed.value(type), &t.additions);
    appendNew(t.defaults, lists.mimeapps->defaults.value(type));
    if (!lists.config) {
        appendNew(t.defaults, lists.defaultsList->defaults.value(type));
        if (lists.hasCache)
            appendNew(t.additions, lists.cache->cache.value(type), &t.removals);
        else
            appendNew(t.additions, lists.ownEntries.value(type), &t.removals);
    }
    return t;
}

}  // namespace

DefaultApplications::DefaultApplications(XdgDirectories directories)
    : index_(std::move(directories)), files_(std::make_shared<ListFileCache>()) {}

namespace {

struct Lookup {
    std::vector<FolderLists> folders;
    DesktopEntryIndex::View entries;

    bool masked(qsizetype folder, const QString& id) const {
        const DesktopEntry* entry = entries.find(id);
        // An association is ignored when the ID's entry comes from an earlier folder: an entry in
        // folder 1 is masked for the lists of folder 3, but not for those of folder 1. An unknown
        // ID is not masked here and falls out later in usable().
        return entry && entry->folder < folder;
    }
    const DesktopEntry* usable(const QString& id) const {
        const DesktopEntry* entry = entries.find(id);
        return entry && entry->usable ? entry : nullptr;
    }

    // GLib's order: the defaults of every folder, then the additions of every folder that no
    // earlier folder's entry masks and no removal read so far names.
    void idsFor(const QString& type, IdList& hits, IdList& blacklist, bool withDefaults) const {
        std::vector<Tweaks> tweaks;
        tweaks.reserve(folders.size());
        for (const FolderLists& lists : folders) tweaks.push_back(tweaksOf(lists, type));
        // Defaults are added without consulting the blacklist, so a removal never takes an
        // explicit default away.
        if (withDefaults)
            for (const Tweaks& t : tweaks) appendNew(hits, t.defaults.order);
        // Folder order decides between an addition and a removal. If folder 0 removes x and folder
        // 1 adds it, x is left out; if folder 0 adds x, it is already a hit and the removal in
        // folder 1 has no effect.
        for (size_t f = 0; f < folders.size(); ++f) {
            for (const QString& id : tweaks[f].additions.order)
                if (!blacklist.contains(id) && !hits.contains(id) && !masked(folders[f].folder, id))
                    hits.add(id);
            for (const QString& id : tweaks[f].removals.order)
                if (!blacklist.contains(id) && !hits.contains(id) && !masked(folders[f].folder, id))
                    blacklist.add(id);
        }
    }
};

}  // namespace

// Reads the lists of every folder (through the file cache), with `overrideBytes` standing
// for the file at `overridePath` when given.
namespace {

Lookup lookupOf(const DesktopEntryIndex& index, ListFileCache& files, const QString& overridePath,
                const QByteArray* overrideBytes) {
    Lookup lookup;
    lookup.entries = index.view();
    const XdgDirectories& dirs = index.directories();
    const QStringList folders = dirs.listFolders();
    auto read = [&](const QString& path) {
        // Override bytes are parsed directly and never enter the cache, so a trial edit cannot be
        // seen by other queries. The path is compared as text and must be spelled as the folder
        // list gives it.
        if (overrideBytes && path == overridePath) return said(*overrideBytes);
        return files.read(path);
    };
    for (qsizetype f = 0; f < folders.size(); ++f) {
        FolderLists lists;
        lists.folder = f;
        // The folders before firstApplicationFolder() hold only configuration; defaults.list,
        // caches and desktop entries are looked for in the others.
        lists.config = f < dirs.firstApplicationFolder();
        const QString& folder = folders[f];
        for (const QString& desktop : dirs.desktops) {
            auto list = read(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
            // Only the defaults of a desktop's own list count.
            auto defaultsOnly = std::make_shared<Said>();
            defaultsOnly->defaults = list->defaults;
            lists.desktopLists.push_back(defaultsOnly);
        }
        lists.mimeapps = read(folder + QStringLiteral("/mimeapps.list"));
        if (!lists.config) {
            lists.defaultsList = read(folder + QStringLiteral("/defaults.list"));
            const QString cachePath = folder + QStringLiteral("/mimeinfo.cache");
            // The mere existence of a cache decides: even one without usable content keeps the
            // entries' own MIME types from being consulted.
            lists.hasCache = QFileInfo::exists(cachePath);
            if (lists.hasCache) {
                lists.cache = read(cachePath);
            } else {
                for (const DesktopEntry& entry : lookup.entries.entriesIn(f))
                    for (const QString& type : entry.mimeTypes)
                        if (QStringList& ids = lists.ownEntries[canonicalType(type)];
                            !ids.contains(entry.desktopId))
                            ids << entry.desktopId;
            }
        }
        lookup.folders.push_back(std::move(lists));
    }
    return lookup;
}

}  // namespace

std::optional<DesktopEntry> DefaultApplications::application(const QString& desktopId) const {
    auto entry = index_.find(desktopId);
    if (entry && entry->usable) return entry;
    return std::nullopt;
}

std::optional<DesktopEntry> DefaultApplications::current(const QString& mimeType) const {
    return currentWith(mimeType, QString(), nullptr);
}

std::optional<DesktopEntry> DefaultApplications::currentWith(const QString& mimeType,
                                                             const QString& overridePath,
                                                             const QByteArray* overrideBytes) const {
    const Lookup lookup = lookupOf(index_, *files_, overridePath, overrideBytes);
    // The blacklist outlives the loop, so an ID removed for the type is also barred from the
    // additions of its ancestors. The results start anew for each type, and the first usable ID of
    // the nearest type wins.
    IdList blacklist;
    for (const QString& type : typeChain(mimeType)) {
        IdList results;
        lookup.idsFor(type, results, blacklist, true);
        for (const QString& id : results.order)
            if (const DesktopEntry* entry = lookup.usable(id)) return *entry;
    }
    return std::nullopt;
}

QList<DesktopEntry> DefaultApplications::candidates(const QString& mimeType) const {
    const Lookup lookup = lookupOf(index_, *files_, QString(), nullptr);
    IdList ids;
    IdList blacklist;
    // Both lists are shared by the whole chain, so applications for the type itself come before
    // those known only for an ancestor, and each appears once.
    for (const QString& type : typeChain(mimeType)) lookup.idsFor(type, ids, blacklist, true);
    QList<DesktopEntry> entries;
    for (const QString& id : ids.order)
        if (const DesktopEntry* entry = lookup.usable(id)) entries << *entry;
    return entries;
}

// An empty result means that no step failed, not that the default has changed: it is also returned
// when the edit could not win or changes nothing. The caller has to ask current() afterwards to
// learn the outcome.
std::optional<DefaultApplications::WriteError> DefaultApplications::setDefault(
    const QString& mimeType, const QString& desktopId, const QString& ownDesktopId,
    const std::function<void()>& beforeReplace) const {
    using Kind = WriteError::Kind;
    if (!application(desktopId)) return WriteError{Kind::entryMissing, desktopId, 0, QString()};
    const QString type = canonicalType(mimeType);
    const QString configHome = directories().configHome;
    const QString chainPath = configHome + QStringLiteral("/mimeapps.list");
    // A link stays a link: the file it points to is replaced in its own folder.
    QString path = chainPath;
    const QFileInfo linkInfo(chainPath);
    if (linkInfo.isSymLink()) path = linkInfo.symLinkTarget();

    int readError = 0;
    const std::optional<QByteArray> original = readWhole(path, readError);
    // Only a missing file may be treated as empty. Going on after any other error would replace
    // the user's existing associations with a list holding just the new one.
    if (!original && readError != ENOENT)
        return WriteError{Kind::writeFailed, path, 0, QString::fromLocal8Bit(std::strerror(readError))};
    const MimeAppsList list = MimeAppsList::parse(original.value_or(QByteArray()));
    if (!list.valid()) return WriteError{Kind::invalidFile, path, list.invalidLine(), QString()};
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(encoded.constData(), &st) == 0;
    // Replacing by rename needs write access to the folder, not to the file, so a read-only file
    // has to be detected explicitly. The owner's write bit is tested as well because access()
    // succeeds for root regardless of it.
    if (exists && (!(st.st_mode & S_IWUSR) || ::access(encoded.constData(), W_OK) != 0))
        return WriteError{Kind::readOnly, path, 0, QString()};

    QByteArray edited;
    if (desktopId == ownDesktopId) {
        edited = list.withDefaultFirst(type, desktopId);
    } else {
        // For another application, first only the own entry is taken out of the defaults. If the
        // wanted application then wins by itself, no explicit default is written; otherwise it is
        // put first.
        edited = list.withoutDefault(type, ownDesktopId);
        const auto answer = currentWith(type, chainPath, &edited);
        if (!answer || answer->desktopId != desktopId)
            edited = MimeAppsList::parse(edited).withDefaultFirst(type, desktopId);
    }
    // The final text is tried under chainPath, the name the lookup reads even when it is a link. A
    // desktop's own list in the same folder comes before mimeapps.list and can still win; in that
    // case nothing is written.
    const auto answer = currentWith(type, chainPath, &edited);
    if (!answer || answer->desktopId != desktopId) return std::nullopt;  // the read-back reports it
    if (original && edited == *original) return std::nullopt;

    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // Missing parents are created with the usual permissions, but the last folder is made
        // separately for the user alone. EEXIST is accepted because another program may have
        // created it meanwhile.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return WriteError{Kind::writeFailed, path, 0, QString::fromLocal8Bit(std::strerror(errno))};
    }
    // The temporary file lies in the target's folder so that the rename stays within one file
    // system and replaces the list in a single step.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.mimeapps.list.XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return WriteError{Kind::writeFailed, path, 0, QString::fromLocal8Bit(std::strerror(errno))};
    // The error number is passed by value, so close and unlink cannot overwrite errno before it is
    // turned into text.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return WriteError{Kind::writeFailed, path, 0, QString::fromLocal8Bit(std::strerror(error))};
    };
    // mkostemp creates the file with mode 0600, so the old file's permissions are carried over. A
    // new file gets what the umask allows: 0666 with umask 022 gives 0644.
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (const int error = tessiva::writeFully(fd, edited.constData(), size_t(edited.size())); error != 0)
        return fail(error);
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0) return fail(errno);
    ::close(fd);
    // The hook runs before the second reading, so a change to the file made during it is noticed
    // below.
    if (beforeReplace) beforeReplace();
    int againError = 0;
    const std::optional<QByteArray> again = readWhole(path, againError);
    // The comparison also covers existence: a file that has appeared or vanished since the first
    // reading counts as changed, while missing both times counts as equal.
    if (again != original) {
        ::unlink(temporary.constData());
        return WriteError{Kind::changedMeanwhile, path, 0, QString()};
    }
    if (::rename(temporary.constData(), encoded.constData()) != 0) {
        // errno is saved first because the unlink may overwrite it.
        const int error = errno;
        ::unlink(temporary.constData());
        return WriteError{Kind::writeFailed, path, 0, QString::fromLocal8Bit(std::strerror(error))};
    }
    // Syncing the folder makes the rename itself durable. The new list is already in place at this
    // point, so a failure here is not reported.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace halvern
