#include "protocol/ExclusiveRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessiva {

int renameWithoutNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    struct stat status {};
    if (::fstatat(fromFolder, from, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(status.st_mode)) {
        // Claim the name with an empty folder of our own: renaming onto it replaces only that.
        if (::mkdirat(toFolder, to, 0700) != 0) return errno;
        if (::renameat(fromFolder, from, toFolder, to) != 0) {
            const int error = errno;
            ::unlinkat(toFolder, to, AT_REMOVEDIR);
            return error;
        }
        return 0;
    }
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself.
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        if (::unlinkat(fromFolder, from, 0) != 0) {
            const int error = errno;
            ::unlinkat(toFolder, to, 0);
            return error;
        }
        return 0;
    }
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EMLINK) return linkError;
    // No hard links here either: claim the name with an empty file of our own, then replace it.
    const int placeholder =
        ::openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) return errno;
    ::close(placeholder);
    if (::renameat(fromFolder, from, toFolder, to) != 0) {
        const int error = errno;
        ::unlinkat(toFolder, to, 0);
        return error;
    }
    return 0;
}

int renameExclusiveAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
        return renameWithoutNoReplaceAt(fromFolder, from, toFolder, to);
    return error;
}

int renameWithoutNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    return renameWithoutNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    return renameExclusiveAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

}  // namespace tessiva
