#include "protocol/ExclusiveRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessiva {

int renameWithoutNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) {
        // Claim the name with an empty folder of our own: renaming onto it replaces only that.
        if (::mkdir(to.c_str(), 0700) != 0) return errno;
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            ::rmdir(to.c_str());
            return error;
        }
        return 0;
    }
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        if (::unlink(from.c_str()) != 0) {
            const int error = errno;
            ::unlink(to.c_str());
            return error;
        }
        return 0;
    }
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EMLINK) return linkError;
    // No hard links here either: claim the name with an empty file of our own, then replace it.
    const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) return errno;
    ::close(placeholder);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

int renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return renameWithoutNoReplace(from, to);
    return error;
}

}  // namespace tessiva
