/*
 * Keeps the file box's list of entries and the files behind it. An entry either points to an
 * outside file by its source URL or is a product, stored in a folder named after its id below the
 * root. The changing methods take the caller's list, build a new one, hand it to the root's
 * BoxIndexSaver and return it; the list passed in is not altered. Products are made in two steps,
 * beginProduct() and then accept() or discard(). Copies leave the box through a stage and an
 * exclusive rename, so a finished item appears under its name at once.
 */
#include "filebox/BoxStore.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "filebox/BoxFailure.h"
#include "filebox/BoxIndexCoding.h"
#include "filebox/BoxIndexSaver.h"
#include "filebox/BoxPaths.h"
#include "filebox/BoxTreeCopy.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FileURL.h"
#include "protocol/SafeRemove.h"
#include "protocol/Uuid.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

[[noreturn]] void systemFailure(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string local(const QString& path) { return path.toStdString(); }
QString text(const std::string& path) { return QString::fromStdString(path); }

// Product folders are named with this text, so its form (upper case, no braces) must not change or
// existing products would no longer be found.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// mkdir -p with mode 0700 for every folder made here; existing folders keep their mode.
void makePrivateFolders(const std::string& path) {
    if (path.empty() || path == "/") return;
    struct stat status {};
    // stat() follows links, so a link to a folder is accepted as a folder.
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode)) systemFailure(ENOTDIR, path);
        return;
    }
    const size_t slash = path.find_last_of('/');
    // Parents come first: for "/a/b/c" with only "/a" present, this makes "/a/b" and then
    // "/a/b/c". EEXIST is accepted because another process may have made the folder in between.
    if (slash != std::string::npos && slash > 0) makePrivateFolders(path.substr(0, slash));
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) systemFailure(errno, path);
}

// A missing file is reported through absent and not as an error, so the caller can tell it from an
// empty file.
std::string readWhole(const std::string& path, bool* absent) {
    *absent = false;
    tessiva::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            *absent = true;
            return {};
        }
        systemFailure(errno, path);
    }
    struct stat status {};
    if (::fstat(fd.fd(), &status) != 0) systemFailure(errno, path);
    if (S_ISDIR(status.st_mode)) systemFailure(EISDIR, path);
    // One read of the whole file (the size known, plus one byte to see its end).
    std::string bytes(static_cast<size_t>(status.st_size > 0 ? status.st_size : 0) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        // read() must never be offered zero bytes, as its 0 would look like the end of the file. A
        // file of 100 bytes gets a buffer of 101: the first read fills 100, the second has one
        // byte of room and returns 0. The buffer doubles only if the file has grown.
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd.fd(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            systemFailure(errno, path);
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// The rename's extension rule: a folder has none; a name whose only "." is its first character
// has none; otherwise the text after the last ".".
std::pair<QString, QString> baseAndExtension(const QString& name, bool isFolder) {
    if (isFolder) return {name, {}};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A trailing dot gives no extension either: "notes." stays whole, while "a.tar.gz" splits into
    // "a.tar" and "gz".
    if (dot <= 0 || dot == name.size() - 1) return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

// Cuts at a grapheme boundary, so a letter with its combining accent or a joined emoji goes as one
// and no broken remainder is left. A text of one character, or none, becomes empty.
QString dropLastCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return previous <= 0 ? QString() : text.left(previous);
}

// Fresh random (version 4) ids, all from one read of the system's random source: the
// generator behind QUuid::createUuid costs a few microseconds an id on some machines, some
// thousandths of a second for a drop of a thousand items.
std::vector<QUuid> freshIds(size_t count) {
    std::vector<QUuid> ids;
    ids.reserve(count);
    std::vector<unsigned char> bytes(16 * count);
    size_t filled = 0;
    // getrandom() may return fewer bytes than asked for or be interrupted by a signal, hence the
    // loop. Any other failure ends it with the buffer short.
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < count; ++i) {
        // The test gives the same answer in each round, so either all ids come from the buffer or,
        // if it was not filled, all come from QUuid.
        if (filled < bytes.size()) {
            ids.push_back(QUuid::createUuid());
            continue;
        }
        unsigned char* b = bytes.data() + 16 * i;
        // Sets the version and variant bits of a version 4 id and leaves the rest random: 0xab in
        // byte 6 becomes 0x4b, and 0xff in byte 8 becomes 0xbf.
        b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
        b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
        ids.push_back(QUuid::fromRfc4122(QByteArrayView(b, 16)));
    }
    return ids;
}

}  // namespace

BoxStore::BoxStore(QString root) : root_(std::move(root)) {}

QString BoxStore::defaultRoot() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, as the XDG rules ask.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/OrvaneHalvern/FileBox");
}

QString BoxStore::indexPath() const { return root_ + QStringLiteral("/index.json"); }

BoxList BoxStore::load() {
    // The list this process saved last, while it is still the file's: no need to read it back.
    if (std::optional<BoxList> latest = BoxIndexSaver::forRoot(root_)->latest()) return std::move(*latest);
    bool absent = false;
    const std::string bytes = readWhole(local(indexPath()), &absent);
    // No index yet means an empty box, not an error.
    if (absent) return {};
    BoxList entries = BoxIndexCoding::decode(bytes);
    QSet<QUuid> seen;
    seen.reserve(static_cast<qsizetype>(entries.size()));
    for (const BoxEntry& entry : entries) {
        // One bad entry refuses the whole index. Names are joined to product folders to form
        // paths, and ids both name those folders and select entries in remove(), so neither an
        // invalid name nor a repeated id may get in.
        if (!BoxPaths::isValidName(entry.name) || (entry.source && !BoxPaths::isFileURL(*entry.source)) ||
            seen.contains(entry.id))
            throw BoxFailure("文件盒索引包含无效项目。");
        seen.insert(entry.id);
    }
    BoxIndexSaver::forRoot(root_)->prepare(entries);  // shared, not copied
    return entries;
}

void BoxStore::save(const BoxList& entries) const { save(entries, {}); }

void BoxStore::save(const BoxList& entries, std::vector<std::string> removeAfter) const {
    // The root is made first, with mode 0700 if it is new, so that it exists when the saver is
    // given the list.
    makePrivateFolders(local(root_));
    BoxIndexSaver::forRoot(root_)->save(entries, std::move(removeAfter), !backgroundSaves_);
}

void BoxStore::flush() const { BoxIndexSaver::forRoot(root_)->flush(); }

QString BoxStore::productFolder(const QUuid& id) const {
    return root_ + QStringLiteral("/Products/") + idText(id);
}

// A product's URL is not stored but built from its id and name, so it follows the root if the box
// is opened from another place.
QUrl BoxStore::url(const BoxEntry& entry) const {
    if (entry.source) return QUrl(*entry.source, QUrl::TolerantMode);
    return QUrl::fromLocalFile(productFolder(entry.id) + QLatin1Char('/') + entry.name);
}

std::string BoxStore::path(const BoxEntry& entry) const {
    // A source with no usable path gives an empty string, which exportEntry() and
    // copyIntoCollection() refuse.
    if (entry.source) return BoxPaths::path(*entry.source).value_or(std::string());
    return local(productFolder(entry.id) + QLatin1Char('/') + entry.name);
}

// Unusable URLs, items inside the box and sources already listed are skipped without an error; the
// rest are appended in the order given.
BoxList BoxStore::add(const QStringList& urls, const BoxList& entries) const {
    // Known: the standardised sources of the entries that one of the given URLs names, found by
    // looking every entry up among the given few rather than setting up all of them; the items
    // added below join it.
    QStringList given;
    given.reserve(urls.size());
    QSet<QString> wanted;
    wanted.reserve(urls.size());
    for (const QString& url : urls) {
        given << BoxPaths::standardized(url);
        wanted.insert(given.back());
    }
    QSet<QString> known;
    known.reserve(urls.size());
    for (const BoxEntry& entry : entries) {
        // Products have no source, so a given URL cannot repeat one.
        if (!entry.source) continue;
        // Most sources are standardised already: looked up as they are, without a copy.
        if (BoxPaths::isStandardized(*entry.source)) {
            if (wanted.contains(*entry.source)) known.insert(*entry.source);
            continue;
        }
        QString source = BoxPaths::standardized(*entry.source);
        if (wanted.contains(source)) known.insert(std::move(source));
    }
    const std::string rootResolved = BoxPaths::resolved(local(root_));
    // Items of one folder share their parent's resolution; only an item that is itself a link
    // is resolved whole.
    std::unordered_map<std::string, std::string> parents;
    // Example: "/home/a/x" and "/home/a/y" resolve "/home/a" once and then append their own names.
    // A path without a parent to share, such as "/x", is resolved whole. Inside the lambda, known
    // is the map's iterator and hides the set of the same name.
    const auto resolvedPath = [&parents](const std::string& path) {
        struct stat status {};
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || slash == 0 ||
            (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)))
            return BoxPaths::resolved(path);
        const std::string parent = path.substr(0, slash);
        auto known = parents.find(parent);
        if (known == parents.end()) known = parents.emplace(parent, BoxPaths::resolved(parent)).first;
        return BoxPaths::lexical(known->second + path.substr(slash));
    };
    std::vector<BoxEntry> added;
    for (const QString& s : given) {
        if (!BoxPaths::isFileURL(s)) continue;
        const QString name = BoxPaths::lastComponent(s);
        if (!BoxPaths::isValidName(name)) continue;
        const std::optional<std::string> where = BoxPaths::path(s);
        if (!where) continue;
        const std::string itemResolved = resolvedPath(*where);
        // Refuses the box's root and whatever lies below it. The added "/" matters: with the root
        // "/d/FileBox", the item "/d/FileBox2/x" is not taken to be inside.
        if (itemResolved == rootResolved || itemResolved.rfind(rootResolved + "/", 0) == 0) continue;
        if (known.contains(s)) continue;
        // Inserting at once also catches a URL given twice in the same call.
        known.insert(s);
        // The id stays null here and is filled in below, when the number of items is known and one
        // read can serve them all.
        added.push_back({QUuid(), name, s, BoxEntry::now()});
    }
    // Nothing new means nothing to save.
    if (added.empty()) return entries;
    const std::vector<QUuid> ids = freshIds(added.size());
    for (size_t i = 0; i < added.size(); ++i) added[i].id = ids[i];
    // The caller's list and the saver's share every full block of entries with this one.
    BoxList result = entries;
    for (BoxEntry& entry : added) result.push_back(std::move(entry));
    save(result);
    return result;
}

std::pair<QUuid, QString> BoxStore::beginProduct() const {
    // The mkdir() below makes a single level, so Products must exist first.
    makePrivateFolders(local(root_ + QStringLiteral("/Products")));
    const QUuid id = QUuid::createUuid();
    const QString folder = productFolder(id);
    // An existing folder is an error here, so a product always starts in a folder of its own. The
    // id goes back to the caller for accept() or discard().
    if (::mkdir(local(folder).c_str(), 0700) != 0) throw BoxFailure("无法创建文件盒产物目录。");
    return {id, folder};
}

BoxList BoxStore::accept(const BoxList& entries, const QString& product, const QUuid& id) {
    const std::string item = BoxPaths::lexical(local(product));
    const size_t slash = item.find_last_of('/');
    const std::string parent = slash == 0 ? std::string("/") : item.substr(0, slash);
    const QString name = text(item.substr(slash + 1));
    // Both sides are resolved, so reaching the box through a link makes no difference. The item
    // must lie directly in its product folder, because path() later rebuilds its place from id and
    // name alone; one in a subfolder is refused.
    if (BoxPaths::resolved(parent) != BoxPaths::resolved(local(productFolder(id))) ||
        !BoxPaths::isValidName(name))
        throw BoxFailure("产物不在本次文件盒目录中。");
    struct stat status {};
    // lstat() looks at the item itself, so a link is refused even if it points to a regular file.
    if (::lstat(item.c_str(), &status) != 0 || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
        throw BoxFailure("文件盒未收到普通文件或文件夹。");
    BoxList result = entries;
    // The missing source is what marks the entry as a product.
    result.push_back({id, name, std::nullopt, BoxEntry::now()});
    save(result);
    return result;
}

// Ids that match no entry have no effect. For an entry with a source only the listing goes and the
// outside file stays; for a product the folder goes as well.
BoxList BoxStore::remove(const QSet<QUuid>& ids, const BoxList& entries) const {
    BoxList kept;
    std::vector<std::string> products;
    for (const BoxEntry& entry : entries) {
        if (!ids.contains(entry.id)) {
            kept.push_back(entry);
        } else if (entry.isProduct()) {
            products.push_back(local(productFolder(entry.id)));
        }
    }
    // The folders go once the shortened list is on disk (a product folder replaced by a link
    // loses only the link).
    save(kept, std::move(products));
    return kept;
}

// Drops a product that was begun but not accepted; the index is not touched.
void BoxStore::discard(const QUuid& id) { tessiva::removeTreeNoFollow(local(productFolder(id))); }

QString BoxStore::exportEntry(const BoxEntry& entry, const QString& destination) const {
    const std::string source = path(entry);
    const std::string target = local(destination);
    // The destination is the folder to save into. It may not lie in the box, nor in the source,
    // where the copy would be written into the very tree being copied.
    if (target.empty() || target[0] != '/' || source.empty() || BoxPaths::isInside(target, local(root_)) ||
        BoxPaths::isInside(target, source))
        throw BoxFailure("请选择文件盒和来源文件夹以外的保存位置。");
    return copyToUniqueLocation(entry, source, target);
}

QString BoxStore::copyIntoCollection(const BoxEntry& entry, const QString& folder, const QUuid& id) const {
    const std::string source = path(entry);
    const QString collection = productFolder(id) + QStringLiteral("/收集的文件");
    // Unlike an export, this writes inside the box, so the one folder allowed is the collection
    // folder of the product with this id. It lies directly in the product folder, as accept()
    // requires.
    if (source.empty() || folder.isEmpty() || !folder.startsWith(QLatin1Char('/')) ||
        BoxPaths::lexical(local(folder)) != BoxPaths::lexical(local(collection)) ||
        BoxPaths::isInside(local(folder), source))
        throw BoxFailure("收集位置无效。");
    return copyToUniqueLocation(entry, source, local(folder));
}

// Number 1 is the plain name: "Report.pdf" is followed by "Report 2.pdf". A folder has no
// extension, so "v1.2" becomes "v1.2 2".
QString BoxStore::candidateName(const QString& name, bool isFolder, int n) {
    const auto [base, extension] = baseAndExtension(name, isFolder);
    QString tail = n == 1 ? QString() : QStringLiteral(" %1").arg(n);
    if (!extension.isEmpty()) tail += QLatin1Char('.') + extension;
    // Linux file systems commonly allow 255 bytes in a name, so the base is shortened and the
    // number and extension are kept. A base of 83 three-byte characters (249 bytes) with " 10.pdf"
    // (7 bytes) comes to 256, so one character goes and 253 remain.
    const qsizetype tailBytes = tail.toUtf8().size();
    QString b = base;
    while (!b.isEmpty() && b.toUtf8().size() + tailBytes >= 256) b = dropLastCharacter(b);
    return b + tail;
}

QString BoxStore::copyToUniqueLocation(const BoxEntry& entry, const std::string& source,
                                       const std::string& destination) const {
    std::filesystem::path stage;
    try {
        // Recorded before it exists, so a crash leaves nothing that the sweep cannot find.
        stage = tessiva::ArchiveStageIntent::makeStage(destination,
                                                       std::string(stagePrefix) + tessiva::newUuid());
    } catch (...) {
        throw BoxFailure("无法暂存文件盒导出。");
    }
    // Discards the stage on every way out, including a cancelled or failed copy. After success the
    // item has already been moved out of it.
    struct StageRemoval {
        std::filesystem::path stage;
        ~StageRemoval() { tessiva::ArchiveStageReceipt::discard(stage); }
    } removal{stage};

    const std::filesystem::path copy = stage / local(entry.name);
    tessiva::Task::checkCancellation();
    copyTree(source, copy);
    struct stat status {};
    if (::lstat(copy.c_str(), &status) != 0) throw BoxFailure("导出副本不可用。");
    // The kind is taken from the copy itself, since it decides whether the name is split at its
    // extension.
    const bool folder = S_ISDIR(status.st_mode);
    tessiva::Task::checkCancellation();
    for (int n = 1;; ++n) {
        const std::string candidate = destination + "/" + local(candidateName(entry.name, folder, n));
        // The exclusive rename is both the test and the move, so no other program can take the
        // name in between and nothing is overwritten. A taken name (EEXIST) leads to the next
        // number; any other error ends the export.
        const int error = tessiva::renameExclusive(copy, candidate);
        if (error == 0) return text(candidate);
        if (error != EEXIST) throw BoxFailure("无法保存文件盒项目。");
        // Cancellation is looked at only while the item is still in the stage. Once a rename has
        // succeeded the path is returned without another check, so a saved item is not reported as
        // cancelled.
        tessiva::Task::checkCancellation();
    }
}

QString boxURLText(const QUrl& url) {
    if (!url.isLocalFile()) return url.toString(QUrl::FullyEncoded);
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace halvern
