/*
 * Copies one file's data by the cheapest way the system accepts, and wraps that in the creation of
 * a new file that is either finished or removed. The new file is created exclusively, filled,
 * given its mode and times, flushed if asked, and closed, in that order. Errors travel as
 * exceptions up to the one handler that deletes the partial copy.
 */
#include "protocol/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "protocol/Cancellation.h"
#include "protocol/FileDescriptor.h"
#include "protocol/InputFile.h"
#include "protocol/WriteFully.h"

namespace tessiva {

namespace {

// A code of 0 becomes EIO, so the exception never carries a value that means success.
[[noreturn]] void fail(int code) { throw std::system_error(code ? code : EIO, std::generic_category()); }

// copy_file_range refuses these pairs of descriptors (other file systems, special files, old
// kernels) before it has copied anything: the copy goes on by hand.
bool kernelCopyRefused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
           error == EBADF;
}

}  // namespace

void copyData(int in, int out, bool cancellable) {
    struct stat st {};
    if (::fstat(in, &st) != 0) fail(errno);
    // A clone shares the blocks (copy-on-write file systems); one call, nothing to cancel.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ioctl(out, FICLONE, in) == 0) return;
    constexpr size_t chunk = size_t(8) << 20;
    // Both loops share this offset: the kernel copy advances it, and the copy by hand goes on from
    // there. The position of in is neither used nor moved.
    loff_t offset = 0;
    for (;;) {
        if (cancellable) Task::checkCancellation();
        const ssize_t n = ::copy_file_range(in, &offset, out, nullptr, chunk, 0);
        if (n > 0) continue;
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (!kernelCopyRefused(errno)) fail(errno);
        break;
    }
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        if (cancellable) Task::checkCancellation();
        const ssize_t n = ::pread(in, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) return;
        offset += n;
        if (const int error = writeFully(out, buffer.data(), size_t(n))) fail(error);
    }
}

void copyFileExclusively(const std::filesystem::path& from, const std::filesystem::path& to,
                         const FileCopyOptions& options) {
    const int noFollow = options.followLink ? 0 : O_NOFOLLOW;
    struct stat st {};
    // On success st describes the opened descriptor, so the mode and times set below belong to the
    // file whose data is copied.
    FileDescriptor in = openInputFile(from, noFollow, &st);
    if (!in) fail(errno);

    // Mode 0600 keeps other users out until the data is complete. A failure here returns before
    // the try block, so a file that already held the name is not unlinked.
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) fail(errno);
    try {
        copyData(in.fd(), out.fd(), options.cancellable);
        // Set after the data, since writing can clear the set-user-ID and set-group-ID bits;
        // fchmod also ignores the umask. The times follow for a like reason: a later write would
        // change them.
        if (::fchmod(out.fd(), options.mode.value_or(st.st_mode & 07777)) != 0) fail(errno);
        if (options.keepTimes) {
            // Times are kept where the file system lets them be set; the copy stands either way.
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            (void)::futimens(out.fd(), times);
        }
        // Flushed after the mode and times so that they reach the disk too.
        if (options.durable && ::fsync(out.fd()) != 0) fail(errno);
        // Closed inside the try block, so a write error reported only now still removes the copy.
        if (const int error = out.close()) fail(error);
    } catch (...) {
        out.reset();
        ::unlink(to.c_str());
        throw;
    }
}

}  // namespace tessiva

namespace tessiva {

int syncToDisk(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return errno;
    while (::fsync(fd.fd()) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace tessiva
