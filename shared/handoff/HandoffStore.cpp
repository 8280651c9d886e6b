/*
 * Hands files from a writer to a reader through a private folder. open walks down from basePath
 * one folder at a time and yields a descriptor; the other calls work relative to it, so a path
 * swapped afterwards does not redirect them. write fills a temporary file and renames it into
 * place, so a reader finds either no file or a finished one. take renames the file away before it
 * reads, and removeOlderThan sweeps up what interrupted writers and readers left behind.
 */
#include "handoff/HandoffStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <cstdlib>

#include "protocol/ExclusiveRename.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/WriteFully.h"

namespace halvern::HandoffStore {

namespace {

constexpr const char* kPrefix = "local.halvern.Orvane.selection.";
constexpr const char* kTemporaryPrefix = ".write.";
constexpr const char* kClaimPrefix = ".claim.";

bool isPrivateDirectory(int fd) {
    // The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is
    // refused. Testing the open descriptor rather than a path means the folder checked is the one
    // used later.
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int openDirectory(int at, const char* name) {
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

QByteArray encoded(const QString& name) { return QFile::encodeName(name); }

// The shared exclusive rename, both names inside the store's open folder.
bool renameExclusive(int fd, const QByteArray& from, const QByteArray& to) {
    return tessiva::renameExclusiveAt(fd, from.constData(), fd, to.constData()) == 0;
}

QByteArray randomName(const char* prefix) {
    return QByteArray(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

}  // namespace

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

QString basePath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An absolute value is final: if that folder then fails the checks in open, the temporary base
    // is not tried.
    if (runtime && runtime[0] == '/') return QFile::decodeName(runtime);
    try {
        return QString::fromStdString(tessiva::userTemporaryDirectory().string());
    } catch (...) {
        return {};
    }
}

Folder open(bool create) {
    const QString base = basePath();
    if (base.isEmpty()) return {};
    Folder folder(::open(encoded(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen() || !isPrivateDirectory(folder.fd())) return {};
    for (const char* name : {"OrvaneHalvern", "handoff", "handoff"}) {
        int fd = openDirectory(folder.fd(), name);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST means another process made the folder in between; it is opened and checked
            // like one that was there before.
            if (mkdirat(folder.fd(), name, 0700) != 0 && errno != EEXIST) return {};
            fd = openDirectory(folder.fd(), name);
        }
        if (fd < 0) return {};
        folder = Folder(fd);
        if (!isPrivateDirectory(folder.fd())) return {};
    }
    return folder;
}

bool write(const Folder& folder, const QString& name, const QByteArray& content) {
    if (!folder.isOpen()) return false;
    const QByteArray temporary = randomName(kTemporaryPrefix);
    const int fd = openat(folder.fd(), temporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = tessiva::writeFully(fd, content.constData(), size_t(content.size())) == 0;
    // close can report a write error that came late, so its result also decides whether the file
    // may get its final name.
    if (::close(fd) != 0) ok = false;
    if (ok) ok = renameExclusive(folder.fd(), temporary, encoded(name));
    if (!ok) unlinkat(folder.fd(), temporary.constData(), 0);
    return ok;
}

std::optional<QByteArray> take(const Folder& folder, const QString& name, qint64 limit) {
    if (!folder.isOpen()) return std::nullopt;
    const QByteArray claim = randomName(kClaimPrefix);
    if (!renameExclusive(folder.fd(), encoded(name), claim)) return std::nullopt;
    // Declared before the descriptor's guard, so it runs last: each return below closes the file,
    // then unlinks it. It only refers to claim, which must outlive it.
    struct Claimed {
        int dir;
        const QByteArray& name;
        ~Claimed() { unlinkat(dir, name.constData(), 0); }
    } claimed{folder.fd(), claim};

    // O_NONBLOCK: a FIFO planted under the name must not hold the reader.
    const int fd = openat(folder.fd(), claim.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    // 07777 also covers the set-id and sticky bits, so 04600 is refused as well as 0644. With a
    // second hard link the content would stay reachable after the unlink. A size equal to limit
    // still passes.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0600 || st.st_nlink != 1 ||
        st.st_size > limit)
        return std::nullopt;
    QByteArray content;
    content.resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (done < st.st_size) {
        const ssize_t n = ::read(fd, content.data() + done, size_t(st.st_size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        done += n;
    }
    content.truncate(qsizetype(done));
    // A file that grew after the check is refused as a whole.
    char extra = 0;
    if (::read(fd, &extra, 1) > 0) return std::nullopt;
    return content;
}

void remove(const Folder& folder, const QString& name) {
    if (!folder.isOpen()) return;
    unlinkat(folder.fd(), encoded(name).constData(), 0);
}

void removeOlderThan(const Folder& folder, double now, double lifetime) {
    if (!folder.isOpen()) return;
    // closedir closes the descriptor it was given, so the stream gets a duplicate and folder stays
    // usable.
    const int fd = dup(folder.fd());
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // A duplicate shares its read position with the original; without the rewind a second sweep on
    // the same folder would begin at the end.
    rewinddir(dir);
    while (dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(kPrefix) && !name.startsWith(kTemporaryPrefix) && !name.startsWith(kClaimPrefix))
            continue;
        struct stat st {};
        if (fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const double changed = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        // With now 1000 and lifetime 60, a file changed at 940 stays and one changed at 939 goes.
        if (now - changed > lifetime) unlinkat(folder.fd(), entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace halvern::HandoffStore
