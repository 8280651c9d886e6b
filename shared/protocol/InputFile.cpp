/*
 * Opens regular files only, checking the type by path before the open and on the descriptor after
 * it. Failures give an empty descriptor with the reason in errno.
 */
#include "protocol/InputFile.h"

#include <fcntl.h>

#include <cerrno>

namespace tessiva {

namespace {

int refusal(mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; }

}  // namespace

FileDescriptor openInputFile(const std::filesystem::path& path, int flags, struct stat* status) {
    const bool noFollow = (flags & O_NOFOLLOW) != 0;
    struct stat st {};
    if ((noFollow ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) return {};
    if (status) *status = st;
    if (noFollow && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        errno = refusal(st.st_mode);
        return {};
    }

    // O_NONBLOCK matters if a FIFO takes the name after the first check: the open returns at once
    // and the second check refuses it.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags));
    if (!fd) return {};
    if (::fstat(fd.fd(), &st) != 0) {
        // Saved because the close in reset may overwrite errno.
        const int error = errno;
        fd.reset();
        errno = error;
        return {};
    }
    if (status) *status = st;
    if (!S_ISREG(st.st_mode)) {
        fd.reset();
        errno = refusal(st.st_mode);
        return {};
    }
    const int mode = ::fcntl(fd.fd(), F_GETFL);
    // The file is known to be regular now, so callers get an ordinary blocking descriptor.
    if (mode < 0 || ::fcntl(fd.fd(), F_SETFL, mode & ~O_NONBLOCK) != 0) {
        const int error = errno;
        fd.reset();
        errno = error;
        return {};
    }
    return fd;
}

}  // namespace tessiva
