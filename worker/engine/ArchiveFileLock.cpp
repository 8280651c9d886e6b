/*
 * Polls for an exclusive advisory lock on an open descriptor, and checks whether a path still
 * names the file that was opened earlier.
 */
#include "engine/ArchiveFileLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/EngineErrors.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"

namespace tessiva::ArchiveEngine {

void waitForExclusiveLock(int fd, const std::string& failureMessage, bool ipcError) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        const int error = errno;
        // The lock is held elsewhere or a signal interrupted the call. Not blocking in flock lets
        // cancellation be checked before each 50 ms pause.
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
    // lstat does not follow links, so a symbolic link put in the file's place compares as
    // different.
    if (::lstat(path.c_str(), &now) != 0) return false;
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino || now.st_size != opened.st_size)
        return false;
    if (now.st_mtim.tv_sec != opened.st_mtim.tv_sec || now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec)
        return false;
    // Status time also changes with permissions or links, so this stricter comparison is optional.
    if (statusTime &&
        (now.st_ctim.tv_sec != opened.st_ctim.tv_sec || now.st_ctim.tv_nsec != opened.st_ctim.tv_nsec))
        return false;
    return true;
}

}  // namespace tessiva::ArchiveEngine
