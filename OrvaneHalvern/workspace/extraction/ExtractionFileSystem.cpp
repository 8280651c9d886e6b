/*
 * Provides the file operations and error reporting for extraction: exclusive renames, a tree copy
 * that keeps links as links, folder listings, and opening folders step by step below a descriptor.
 * Failures are mostly turned into one error type with translated text, in which private working
 * folders are cut from the path shown. The descriptor opener and the exclusive rename are the
 * exceptions and hand back a result for the caller to test. File names travel as raw bytes and
 * become text mainly for messages.
 */
#include "workspace/extraction/ExtractionFileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "foundation/HalvernText.h"
#include "foundation/SystemErrors.h"
#include "platform/TemporaryBase.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"

namespace halvern::ExtractionFiles {

namespace {

// Every private folder the app and its worker make beside a user's files is
// hidden and named ".orv…" or ".tessiva-…" (extraction stages ".orv-export-",
// work folders ".orvwork-", batch folders ".tessiva-batch-", saves, edit
// exports): the family, so that a stage inside another one is cut at the outer.
constexpr const char* privateNames[] = {".orv", ".tessiva-"};

bool insideTemporaryBase(const QString& path) {
    QString base;
    try {
        base = temporaryBase();
    } catch (...) {
        return false;  // no private base: nothing lies in it
    }
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    // The added slash keeps the match on whole components: with base "/tmp/x", "/tmp/x/raw" lies
    // inside but "/tmp/xy" does not.
    return !base.isEmpty() && (path == base || path.startsWith(base + QLatin1Char('/')));
}

}  // namespace

// Gives the place a user would recognise: "/data/out/.orv-export-1/raw/a" becomes "/data/out". An
// empty result means there is no such place, and the caller then leaves the location out of its
// message.
QString shownPlace(const QString& path) {
    if (insideTemporaryBase(path)) return {};
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i)
        for (const char* name : privateNames)
            if (parts[i].startsWith(QLatin1String(name))) {
                const QString folder = parts.mid(0, i).join(QLatin1Char('/'));
                // A private folder directly under the root leaves an empty join, which would read
                // as no place at all; "/" is returned instead.
                return folder.isEmpty() && path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : folder;
            }
    return path;
}

// The error number comes in as an argument, so it is fixed before the lookups below can change
// errno.
void throwSystemError(int error, const QString& path) {
    const QString place = shownPlace(path);
    const QString reason = systemErrorText(error);
    const QString text = place.isEmpty()
                             ? halvernFormat(QStringLiteral("无法完成解压：%@"), reason)
                             : halvernFormat(QStringLiteral("无法在“%1$@”中完成解压：%2$@"), place, reason);
    throw tessiva::ArchiveIPCError(text.toStdString());
}

void refuse(const char* key) {
    throw tessiva::ArchiveIPCError(halvernText(QString::fromUtf8(key)).toStdString());
}

namespace {

std::filesystem::path fsPath(const QByteArray& native) {
    return std::filesystem::path(std::string(native.constData(), size_t(native.size())));
}

// A private copy of one file: the same bytes, permission bits and times, the
// source never followed through a link.
void copyFile(const QByteArray& from, const QByteArray& to) {
    try {
        tessiva::copyFileExclusively(fsPath(from), fsPath(to), {.followLink = false, .keepTimes = true});
    } catch (const std::system_error& error) {
        throwSystemError(error.code().value(), fromNative(to));
    }
}

}  // namespace

int renameExclusive(const QByteArray& from, const QByteArray& to) {
    return tessiva::renameExclusive(fsPath(from), fsPath(to));
}

// Copies with an explicit stack instead of recursion. A folder is created before its children are
// pushed, so each target's parent already exists. An error is thrown midway and leaves the part
// copied so far in place, so removing it is up to the caller.
void copyTree(const QByteArray& from, const QByteArray& to) {
    struct Folder {
        QByteArray path;
        struct stat st;
    };
    std::vector<std::pair<QByteArray, QByteArray>> pending{{from, to}};
    std::vector<Folder> made;  // finished in reverse order: modes last, so filling is never refused
    while (!pending.empty()) {
        auto [source, target] = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        if (::lstat(source.constData(), &st) != 0) throwSystemError(errno, fromNative(source));
        if (S_ISLNK(st.st_mode)) {
            QByteArray link(4096, '\0');
            for (;;) {
                const ssize_t got = ::readlink(source.constData(), link.data(), size_t(link.size()));
                if (got < 0) throwSystemError(errno, fromNative(source));
                // readlink cuts a long target without saying so; only a result shorter than the
                // buffer is known to be complete.
                if (got < link.size()) {
                    link.truncate(got);
                    break;
                }
                link.resize(link.size() * 2);
            }
            if (::symlink(link.constData(), target.constData()) != 0)
                throwSystemError(errno, fromNative(target));
        } else if (S_ISREG(st.st_mode)) {
            copyFile(source, target);
        } else if (S_ISDIR(st.st_mode)) {
            // Mode 0700 lets the owner fill the folder even where the source is read-only; the
            // real mode follows at the end.
            if (::mkdir(target.constData(), 0700) != 0) throwSystemError(errno, fromNative(target));
            made.push_back(Folder{target, st});
            for (const QByteArray& name : listNames(source))
                pending.emplace_back(source + '/' + name, target + '/' + name);
        } else {
            // Devices, pipes and sockets never come out of an extraction.
            throwSystemError(EOPNOTSUPP, fromNative(source));
        }
    }
    // Children were added after their parents, so going backwards finishes the inner folders
    // first. A parent set to a mode without search permission any earlier would block the paths
    // below it. Times are also set here because creating entries in a folder changes its
    // modification time.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        ::chmod(it->path.constData(), it->st.st_mode & 07777);
        const struct timespec times[2] = {it->st.st_atim, it->st.st_mtim};
        ::utimensat(AT_FDCWD, it->path.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// A link in place of the folder makes the open fail instead of listing its target.
std::vector<QByteArray> listNames(const QByteArray& folder) {
    const tessiva::FileDescriptor fd(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throwSystemError(errno, fromNative(folder));
    return listNamesAt(fd.fd(), fromNative(folder));
}

std::vector<QByteArray> listNamesAt(int fd, const QString& where) {
    std::vector<tessiva::FolderEntry> entries;
    if (const int error = tessiva::readFolder(fd, entries)) throwSystemError(error, where);
    std::vector<QByteArray> names;
    names.reserve(entries.size());
    // The length is passed along and the bytes are not decoded, so names that are not valid text
    // survive unchanged.
    for (const tessiva::FolderEntry& entry : entries)
        names.emplace_back(entry.name.data(), qsizetype(entry.name.size()));
    return names;
}

// Returns a descriptor the caller must close, or -1 with errno set. Opening one part at a time
// applies O_NOFOLLOW to each of them; a single open of "a/b" would apply it to "b" alone. With no
// parts the result is a duplicate of rootFd, which shares its read position.
int openFolderBelow(int rootFd, const std::vector<std::string>& parts) {
    int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    for (const std::string& part : parts) {
        if (fd < 0) return -1;
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved because the close that follows may overwrite the reason for a failed
        // open.
        const int error = errno;
        ::close(fd);
        fd = next;
        if (fd < 0) errno = error;
    }
    return fd;
}

QString lastComponent(const QString& path) {
    // Skipping empty parts makes "a/b/" give "b", while "/" gives an empty string.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

}  // namespace halvern::ExtractionFiles
