/*
 * Copies one regular file into a newly created one, trying a block clone first, then copying
 * inside the kernel, then a read and write loop, so the cheapest way the file system accepts is
 * used. Both descriptors sit in owners that close them on every way out, and each failed system
 * call becomes a std::system_error. Once the target has been created, any exception removes it
 * again before travelling on to the caller.
 */
#include "workspace/model/FileCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <system_error>
#include <vector>

#include "protocol/Cancellation.h"

namespace halvern {

namespace {

// A code of 0 becomes EIO, so the thrown error never reads as success.
[[noreturn]] void fail(int code) { throw std::system_error(code ? code : EIO, std::generic_category()); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over and leaves -1 behind, so the destructor does not close the same
    // number a second time.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// One write may take fewer bytes than it was given, so the rest is offered again until nothing
// remains.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += n;
        size -= size_t(n);
    }
}

// The bytes of `in` into `out`, both at offset 0.
void copyData(int in, int out, off_t size) {
    // A clone shares the blocks (copy-on-write file systems); nothing to check
    // for cancellation, it is one call.
    if (size > 0 && ::ioctl(out, FICLONE, in) == 0) return;
    // 8 MiB per call bounds how much is copied between two looks at the cancellation.
    constexpr size_t chunk = size_t(8) << 20;
    bool kernelCopy = true;
    for (;;) {
        tessiva::Task::checkCancellation();
        if (kernelCopy) {
            // Null offsets make the call use and advance both descriptors' own positions, so the
            // loop by hand can later continue exactly where the kernel copy stopped.
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n > 0) continue;
            if (n == 0) return;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
                fail(errno);
            kernelCopy = false;  // nothing was copied by the failed call: go on by hand
            continue;
        }
        static thread_local std::vector<char> buffer(size_t(1) << 20);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) return;
        writeAll(out, buffer.data(), size_t(n));
    }
}

}  // namespace

void copyFileExclusively(const QString& from, const QString& to, std::optional<mode_t> mode, bool durable) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // Non-blocking open: a FIFO put where the archive was must not hang us.
    Descriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) fail(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail(errno);
    if (!S_ISREG(st.st_mode)) fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

    // O_EXCL makes an existing target fail here, before the try block, so the unlink below only
    // ever follows a file this call created. Mode 0600 keeps the contents private until the data
    // is complete; fchmod then sets the final bits regardless of the umask.
    Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) fail(errno);
    try {
        copyData(in.get(), out.get(), st.st_size);
        if (::fchmod(out.get(), mode.value_or(st.st_mode & 07777)) != 0) fail(errno);
        if (durable && ::fsync(out.get()) != 0) fail(errno);
        // Closed by hand because close can still report a write error, which a destructor would
        // swallow. The release comes first, so the handler below finds -1 and does not close
        // again.
        if (::close(out.release()) != 0) fail(errno);
    } catch (...) {
        const int fd = out.release();
        if (fd >= 0) ::close(fd);
        ::unlink(target.constData());
        throw;
    }
}

}  // namespace halvern
