/*
 * Keeps one service bundle in the Services folder in step with whether it should be visible and
 * with the application's payload. sync() does the work: it locks the folder, checks what lies
 * there with signedIdentity(), then retires, leaves, installs or swaps the bundle. A new bundle is
 * parsed from the payload, written into a private folder and checked by the same signedIdentity()
 * before a rename puts it in place. The settings are written after that rename, and they are what
 * later lets sync() tell its own bundle from another item of that name.
 */
#include "filebox/BoxServiceRegistration.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QSet>
#include <QXmlStreamReader>
#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "filebox/BoxFailure.h"
#include "filebox/BoxServicePayload.h"
#include "foundation/Defaults.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileDescriptor.h"
#include "protocol/SafeRemove.h"
#include "protocol/WriteFully.h"

namespace halvern {

namespace {

// Shared by the directory, file and seal checks below. A failed open or read gives the same
// message as a wrong name or digest, because either way the bundle could not be proved.
const char* const invalidSignature = "文件盒服务签名无效，同名项目已保留。";
const char* const identityMismatch = "文件盒服务身份不匹配。";

[[noreturn]] void systemFailure(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// The folders of the bundle (relative, "" for the bundle itself) with the names each must hold.
std::map<std::string, std::set<std::string>> expectedTree() {
    // The keys are folders only, which is how walk() tells a folder from a file.
    // "Contents/Info.plist" adds "Contents" under "" and "Info.plist" under "Contents";
    // "Contents/Info.plist" itself never becomes a key.
    std::map<std::string, std::set<std::string>> tree;
    for (const QString& path : BoxServicePayload::paths()) {
        std::string parent;
        for (const QString& part : path.split(QLatin1Char('/'))) {
            tree[parent].insert(part.toStdString());
            parent = parent.empty() ? part.toStdString() : parent + "/" + part.toStdString();
        }
    }
    return tree;
}

std::vector<std::string> namesIn(int folder) {
    // fdopendir() takes over the descriptor it is given and closedir() closes it, so the listing
    // works on a duplicate and the caller's folder stays open for the openat() calls that follow.
    const int listing = ::dup(folder);
    if (listing < 0) throw BoxFailure(invalidSignature);
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        throw BoxFailure(invalidSignature);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

QByteArray readAt(int folder, const std::string& name, qint64 limit) {
    // O_NOFOLLOW refuses a link put there after walk() looked at the name, and O_NONBLOCK keeps
    // the open from hanging on a pipe, which the S_ISREG test then rejects.
    tessiva::FileDescriptor fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw BoxFailure(invalidSignature);
    struct stat status {};
    // The limit is inclusive: a seal of exactly 65536 bytes passes and one of 65537 does not.
    // Testing before the resize keeps a huge file from being allocated.
    if (::fstat(fd.fd(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit)
        throw BoxFailure(invalidSignature);
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(status.st_size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd.fd(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 here means the file became shorter than fstat() reported; that is a
        // failure too, so a partial file is never returned.
        if (n <= 0) throw BoxFailure(invalidSignature);
        filled += n;
    }
    return bytes;
}

// Walks the bundle through descriptors: exactly the expected names, folders and regular files,
// no links; the files' contents by relative path.
void walk(int folder, const std::string& relative, const std::map<std::string, std::set<std::string>>& tree,
          std::map<std::string, QByteArray>& files) {
    const std::set<std::string>& wanted = tree.at(relative);
    const std::vector<std::string> names = namesIn(folder);
    // The set comparison finds missing and extra names; the count also refuses a listing in which
    // a name came up twice.
    if (std::set<std::string>(names.begin(), names.end()) != wanted || names.size() != wanted.size())
        throw BoxFailure(invalidSignature);
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status {};
        // The type is read without following links, so a link fails both the folder and the
        // regular file test below, whatever it points to.
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw BoxFailure(invalidSignature);
        if (tree.count(path)) {
            if (!S_ISDIR(status.st_mode)) throw BoxFailure(invalidSignature);
            tessiva::FileDescriptor child(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) throw BoxFailure(invalidSignature);
            walk(child.fd(), path, tree, files);
        } else {
            if (!S_ISREG(status.st_mode)) throw BoxFailure(invalidSignature);
            const bool seal = path == BoxServicePayload::sealPath;
            files[path] =
                readAt(folder, name,
                       seal ? BoxServiceRegistration::sealLimit : BoxServiceRegistration::payloadLimit);
        }
    }
}

// Lower-case hex, 64 characters. The seal's digests are compared with this text as it stands, so
// they must be in lower case as well.
QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray readPayload(const QString& path) {
    tessiva::FileDescriptor fd(::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC));
    if (!fd) systemFailure(errno, path.toStdString());
    struct stat status {};
    if (::fstat(fd.fd(), &status) != 0) systemFailure(errno, path.toStdString());
    // Opening a folder read-only succeeds, so it is turned away here with a clear error rather
    // than at the first read.
    if (S_ISDIR(status.st_mode)) systemFailure(EISDIR, path.toStdString());
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) systemFailure(errno, path.toStdString());
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// The payload's property list: a <plist> holding one <dict> of <key> path and <data> Base64, in
// its own order.
std::vector<std::pair<QString, QByteArray>> parsePayload(const QByteArray& bytes) {
    {
        // A first pass over the whole text separates broken XML, which has its own message, from
        // well-formed XML of the wrong shape, which the second pass reports.
        QXmlStreamReader check(bytes);
        while (!check.atEnd()) check.readNext();
        if (check.hasError()) throw BoxFailure("文件盒服务资源格式无效。");
    }
    const BoxFailure invalid("文件盒服务资源无效。");
    QXmlStreamReader reader(bytes);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("plist")) throw invalid;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("dict")) throw invalid;
    std::vector<std::pair<QString, QByteArray>> entries;
    // Each round takes one key and the data element after it. The loop ends at the closing tag of
    // the dictionary or at an error, which is why hasError() is asked again afterwards.
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) throw invalid;
        const QString key = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (reader.hasError() || !reader.readNextStartElement() || reader.name() != QLatin1String("data"))
            throw invalid;
        const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (reader.hasError()) throw invalid;
        // Base64 in a property list is usually wrapped and indented. The strict decoder stops at
        // any foreign character, so the white space has to go first.
        const auto decoded = QByteArray::fromBase64Encoding(
            text.simplified().remove(QLatin1Char(' ')).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw invalid;
        entries.emplace_back(key, *decoded);
    }
    if (reader.hasError()) throw invalid;
    // Nothing may follow the dictionary inside the property list.
    if (reader.readNextStartElement()) throw invalid;
    return entries;
}

void writeNew(const std::string& path, const QByteArray& bytes) {
    // O_EXCL makes a path that already exists an error instead of overwriting it.
    tessiva::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) systemFailure(errno, path);
    if (const int error = tessiva::writeFully(fd.fd(), bytes.constData(), size_t(bytes.size())); error != 0)
        systemFailure(error, path);
    // Closing can still report a failed write, so its result counts as part of the writing.
    if (const int error = fd.close(); error != 0) systemFailure(error, path);
}

void makeParents(const std::string& root, const QString& relative) {
    std::string folder = root;
    const QStringList parts = relative.split(QLatin1Char('/'));
    // The last part is the file's own name and is left out: "Contents/MacOS/TessivaBoxService"
    // makes "Contents" and "Contents/MacOS". Several files share these folders, hence EEXIST is no
    // error.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += "/" + parts[i].toStdString();
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) systemFailure(errno, folder);
    }
}

// The private folder next to the Services folder that every way out removes.
struct Replacement {
    std::string path;
    explicit Replacement(const QString& services) {
        std::string parent = QFileInfo(services).absolutePath().toStdString();
        std::string pattern = parent + "/.box-service-XXXXXX";
        // mkdtemp() replaces the six X characters in the string itself and makes the folder with
        // mode 0700. Lying beside the Services folder, it is normally on the same file system,
        // which the renames in sync() need.
        if (!::mkdtemp(pattern.data())) systemFailure(errno, parent);
        path = pattern;
    }
    // Whatever is still inside goes too: a half-written bundle after an error, the retired one, or
    // the old one after a swap.
    ~Replacement() { tessiva::removeTreeNoFollow(path); }
};

// A missing setting and one that is not a string both come back empty, so sync() treats either as
// nothing recorded.
std::optional<QString> stored(Defaults& defaults, const char* key) {
    const QJsonValue value = defaults.storedValue(QString::fromLatin1(key));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

// The defaults are held by reference and must outlive this object. The update function may be
// empty; sync() tests it before calling.
BoxServiceRegistration::BoxServiceRegistration(QString services, Defaults& defaults,
                                               std::function<void()> update)
    : services_(std::move(services)), defaults_(defaults), update_(std::move(update)) {}

QString BoxServiceRegistration::defaultServices() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, as the XDG rules ask.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/OrvaneHalvern/Services");
}

QString BoxServiceRegistration::payloadPath(const QString& host) {
    const QString built = host + QStringLiteral("/resources/") + QLatin1String(BoxServicePayload::fileName);
    // Only the first place is tested. If the payload is in neither, the second path is returned
    // and readPayload() reports the error.
    if (QFileInfo::exists(built)) return built;
    return host + QStringLiteral("/share/orvane-halvern/") + QLatin1String(BoxServicePayload::fileName);
}

QString BoxServiceRegistration::signedIdentity(const QString& folder) {
    tessiva::FileDescriptor root(
        ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) throw BoxFailure(invalidSignature);
    std::map<std::string, QByteArray> files;
    walk(root.fd(), "", expectedTree(), files);
    const QByteArray seal = files.at(BoxServicePayload::sealPath);
    const nlohmann::json document = nlohmann::json::parse(seal.begin(), seal.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw BoxFailure(invalidSignature);
    const auto hashes = document.find("files");
    // The seal cannot list its own digest, so it must name one file fewer than the walk found:
    // five for the six files. With that count, finding each walked file in the loop below also
    // proves that nothing else is listed.
    if (hashes == document.end() || !hashes->is_object() || hashes->size() != files.size() - 1)
        throw BoxFailure(invalidSignature);
    for (const auto& [path, bytes] : files) {
        if (path == BoxServicePayload::sealPath) continue;
        const auto hash = hashes->find(path);
        if (hash == hashes->end() || !hash->is_string() ||
            QString::fromStdString(hash->get<std::string>()) != sha256Hex(bytes))
            throw BoxFailure(invalidSignature);
    }
    const auto identifier = document.find("identifier");
    if (identifier == document.end() || !identifier->is_string() ||
        identifier->get<std::string>() != providerID)
        throw BoxFailure(identityMismatch);
    // Only the seal is hashed, which is enough because the digests in it were just matched against
    // the files. Base64 is the form kept under codeHashKey, so changing it would make recorded
    // bundles look foreign.
    return QString::fromLatin1(QCryptographicHash::hash(seal, QCryptographicHash::Sha256).toBase64());
}

bool BoxServiceRegistration::sync(bool visible, const QString& host) {
    const QString payload = payloadPath(host);
    const QString target = services_ + QLatin1Char('/') + QLatin1String(filename);
    if (visible) {
        if (!QDir().mkpath(services_)) systemFailure(errno ? errno : EACCES, services_.toStdString());
    } else {
        // Hiding must not create the Services folder: if there is none, there is nothing to
        // retire. Other errors fall through to the open below.
        struct stat status {};
        if (::lstat(services_.toUtf8().constData(), &status) != 0 && errno == ENOENT) return false;
    }
    tessiva::FileDescriptor folder(
        ::open(services_.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw BoxFailure("无法访问系统服务目录。");
    int locked;
    do {
        locked = ::flock(folder.fd(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) throw BoxFailure("无法锁定文件盒服务登记。");
    // Closing the descriptor (on every way out) releases the lock.

    struct stat status {};
    // From here on the item is looked up and renamed relative to the locked descriptor.
    const bool exists = ::fstatat(folder.fd(), filename, &status, AT_SYMLINK_NOFOLLOW) == 0;
    const std::optional<QString> recorded = stored(defaults_, codeHashKey);
    std::optional<QString> existing;
    if (!exists) {
        if (!visible) return false;
    } else {
        if (!S_ISDIR(status.st_mode)) throw BoxFailure("服务目录中已有同名项目，已予以保留。");
        existing = signedIdentity(target);
    }

    if (!visible) {
        // existing is set here, since a hidden bundle that is absent has already returned. Without
        // a record, or with a different one, the item is left alone.
        if (!recorded || *recorded != *existing) throw BoxFailure("同名服务不属于当前安装记录，已予以保留。");
        Replacement replacement(services_);
        // One rename takes the bundle out of the Services folder whole; it is deleted afterwards
        // in the private folder, so nobody sees it half removed. The settings are cleared only
        // once the rename has succeeded.
        const std::string retired = replacement.path + "/retired.service";
        if (tessiva::renameExclusiveAt(folder.fd(), filename, AT_FDCWD, retired.c_str()) != 0)
            throw BoxFailure("无法撤销文件盒服务。");
        for (const char* key : {codeHashKey, payloadKey, hostKey}) defaults_.remove(QString::fromLatin1(key));
        if (update_) update_();
        return true;
    }

    const QByteArray bytes = readPayload(payload);
    const QString digest = sha256Hex(bytes);
    // The bundle on disk is the recorded one and the payload has not changed, so nothing is
    // unpacked. A new host is still noted, but that does not count as a change and calls no
    // update.
    if (existing && recorded && *existing == *recorded && stored(defaults_, payloadKey) == digest) {
        if (stored(defaults_, hostKey) != host) defaults_.setString(QString::fromLatin1(hostKey), host);
        return false;
    }
    // Declared after the locked descriptor and so destroyed before it: the private folder is
    // cleared while the lock is still held.
    Replacement replacement(services_);
    const std::string staged = replacement.path + "/" + filename;
    if (bytes.size() >= payloadLimit) throw BoxFailure("文件盒服务资源无效。");
    const std::vector<std::pair<QString, QByteArray>> entries = parsePayload(bytes);
    QSet<QString> keys;
    for (const auto& entry : entries) keys.insert(entry.first);
    const QStringList wanted = BoxServicePayload::paths();
    // The set hides repeated keys, so the count is compared too: seven entries with one path twice
    // give six keys but fail. This check must stay ahead of the writing below, as it limits the
    // paths joined to the staging folder to the known six.
    if (keys != QSet<QString>(wanted.begin(), wanted.end()) ||
        static_cast<qsizetype>(entries.size()) != wanted.size())
        throw BoxFailure("文件盒服务的文件清单不匹配。");
    if (::mkdir(staged.c_str(), 0755) != 0) systemFailure(errno, staged);
    for (const auto& [path, data] : entries) {
        makeParents(staged, path);
        writeNew(staged + "/" + path.toStdString(), data);
    }
    // writeNew() creates files without execute permission, and the program needs it.
    const std::string program = staged + "/" + BoxServicePayload::programPath;
    if (::chmod(program.c_str(), 0755) != 0) systemFailure(errno, program);
    // The unpacked copy has to pass the same check as an installed bundle before it may replace
    // anything.
    const QString fresh = signedIdentity(QString::fromStdString(staged));

    // Three cases. With nothing there, the exclusive rename fails if an item has appeared
    // meanwhile. A recorded bundle is swapped in one step, the old one landing in the private
    // folder, or stays put if the identities match. An unrecorded bundle is adopted only if it is
    // identical to the fresh one.
    if (!exists) {
        if (tessiva::renameExclusiveAt(AT_FDCWD, staged.c_str(), folder.fd(), filename) != 0)
            throw BoxFailure("无法安装文件盒服务。");
    } else if (recorded && *existing == *recorded) {
        if (fresh != *existing &&
            ::renameat2(AT_FDCWD, staged.c_str(), folder.fd(), filename, RENAME_EXCHANGE) != 0)
            throw BoxFailure("无法安装文件盒服务。");
    } else if (fresh != *existing) {
        throw BoxFailure("同名服务身份不匹配，已予以保留。");
    }
    // Written last, so a failed rename leaves the earlier record matching the bundle still in
    // place.
    defaults_.setString(QString::fromLatin1(hostKey), host);
    defaults_.setString(QString::fromLatin1(codeHashKey), fresh);
    defaults_.setString(QString::fromLatin1(payloadKey), digest);
    if (update_) update_();
    return true;
}

}  // namespace halvern
