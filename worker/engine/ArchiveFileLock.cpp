#include "engine/ArchiveFileLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/EngineErrors.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"

namespace tessiva::ArchiveEngine {

void waitForExclusiveLock(int fd, const std::string& failureMessage, bool ipcError) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        const int error = errno;
        if (error == EWOULDBLOCK || error == EAGAIN || error == EINTR) {
            Task::checkCancellation();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (ipcError) throw ArchiveIPCError(failureMessage);
        throw EngineFailure(failureMessage);
    }
}

bool sameFile(const std::filesystem::path& path, const struct stat& opened, bool statusTime) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return false;
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino || now.st_size != opened.st_size)
        return false;
    if (now.st_mtim.tv_sec != opened.st_mtim.tv_sec || now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec)
        return false;
    if (statusTime &&
        (now.st_ctim.tv_sec != opened.st_ctim.tv_sec || now.st_ctim.tv_nsec != opened.st_ctim.tv_nsec))
        return false;
    return true;
}

void copyDescriptor(int in, int out) {
    loff_t inOffset = 0;
    bool kernel = true;
    for (;;) {
        if (kernel) {
            const ssize_t n = ::copy_file_range(in, &inOffset, out, nullptr, 1 << 30, 0);
            if (n > 0) continue;
            if (n == 0) return;
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EBADF) {
                kernel = false;
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "copy");
        }
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::pread(in, buffer.data(), buffer.size(), inOffset);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "read");
            }
            if (n == 0) return;
            inOffset += n;
            ssize_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw std::system_error(errno, std::generic_category(), "write");
                }
                done += w;
            }
        }
    }
}

}  // namespace tessiva::ArchiveEngine
