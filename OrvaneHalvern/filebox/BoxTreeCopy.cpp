/*
 * Copies one item, with all that is below it, by walking open folder descriptors rather than whole
 * paths. copyTree opens the parent folders of both ends, and copyItem then examines the name
 * without following links and hands it to the link, folder or regular file case. copyFolder calls
 * copyItem again for its children, so the recursion runs through these two. An error leaves as an
 * exception from wherever it occurs, and nothing here removes what has been made by then.
 */
#include "filebox/BoxTreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/Cancellation.h"
#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"

namespace halvern {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A name inside an open folder, reached through the folder's descriptor itself.
std::string inside(int folder, const std::string& name) {
    // copyFileExclusively is given paths, so the descriptor is turned into one: folder 7 and
    // "a.txt" give "/proc/self/fd/7/a.txt". That still leads to the opened folder after it has
    // been renamed.
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

void copyLink(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const struct stat& status) {
    // One byte more than the reported length, because readlinkat cuts a long target without an
    // error and a full buffer is the only sign of it. A 10-byte target gets 11 bytes and returns
    // 10, which ends the loop; a return of 11 would double the buffer to 22 and read again. A
    // reported size of 0 starts with 256.
    std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
        if (n < 0) fail(errno, name);
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.c_str(), toFolder, toName.c_str()) != 0) fail(errno, toName);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::utimensat(toFolder, toName.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void copyItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName);

void copyFolder(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
                const struct stat& status) {
    tessiva::FileDescriptor source(
        ::openat(fromFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!source) fail(errno, name);
    struct stat opened {};
    if (::fstat(source.fd(), &opened) != 0) fail(errno, name);
    // The folder examined is the folder opened, not something put in its place.
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) fail(ENOENT, name);
    // Made with 0700 so the children can be written even when the source folder is read-only, such
    // as 0555. An existing folder of that name fails here with EEXIST.
    if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) fail(errno, toName);
    tessiva::FileDescriptor target(
        ::openat(toFolder, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target) fail(errno, toName);

    std::vector<std::string> names;
    {
        // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate
        // and source stays open for the children.
        const int listing = ::dup(source.fd());
        if (listing < 0) fail(errno, name);
        DIR* dir = ::fdopendir(listing);
        if (!dir) {
            const int error = errno;
            ::close(listing);
            fail(error, name);
        }
        // readdir returns null both at the end and on an error, and errno alone tells them apart,
        // so it is cleared before each call.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..") names.push_back(child);
            errno = 0;
        }
        const int error = errno;
        ::closedir(dir);
        if (error != 0) fail(error, name);
    }
    // The names are collected and the listing closed before going down, so a level of nesting
    // holds two descriptors open, not three.
    for (const std::string& child : names) copyItem(source.fd(), child, target.fd(), child);

    // The final mode and times come after the children: a mode without write permission would
    // block creating them, and creating them would change the folder's modification time.
    if (::fchmod(target.fd(), status.st_mode & 07777) != 0) fail(errno, toName);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::futimens(target.fd(), times);
}

void copyItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName) {
    tessiva::Task::checkCancellation();
    struct stat status {};
    if (::fstatat(fromFolder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, name);
    if (S_ISLNK(status.st_mode)) {
        copyLink(fromFolder, name, toFolder, toName, status);
    } else if (S_ISDIR(status.st_mode)) {
        copyFolder(fromFolder, name, toFolder, toName, status);
    } else if (S_ISREG(status.st_mode)) {
        tessiva::FileCopyOptions options;
        options.followLink = false;
        options.keepTimes = true;
        tessiva::copyFileExclusively(inside(fromFolder, name), inside(toFolder, toName), options);
    } else {
        fail(EOPNOTSUPP, name);
    }
}

}  // namespace

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto openParent = [](const std::filesystem::path& path) {
        // A bare name such as "a.txt" has an empty parent, which becomes ".". Neither path may end
        // in "/", since filename() would then be empty.
        const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
        tessiva::FileDescriptor fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) fail(errno, parent.string());
        return fd;
    };
    const tessiva::FileDescriptor fromParent = openParent(from);
    const tessiva::FileDescriptor toParent = openParent(to);
    copyItem(fromParent.fd(), from.filename().string(), toParent.fd(), to.filename().string());
}

}  // namespace halvern
