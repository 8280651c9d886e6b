/*
 * Turns a failed wait for a lock into the error type the caller handles, and compares a path with
 * an earlier stat of an opened file to detect replacement or change.
 */
#include "engine/writing/ArchiveFileLock.h"

#include <unistd.h>

#include <cerrno>

#include "engine/core/EngineErrors.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/FileLock.h"

namespace tessiva::ArchiveEngine {

void waitForExclusiveLock(int fd, const UserText& failure, bool ipcError) {
    if (tessiva::waitForExclusiveLock(fd) == 0) return;
    if (ipcError) throw ArchiveIPCError(failure);
    throw EngineFailure(failure);
}

bool sameFile(const std::filesystem::path& path, const struct stat& opened, bool statusTime) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return false;
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino || now.st_size != opened.st_size)
        return false;
    if (now.st_mtim.tv_sec != opened.st_mtim.tv_sec || now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec)
        return false;
    // A chmod or a new hard link moves ctime but leaves size and mtime alone, so only callers that
    // ask get this stricter test.
    if (statusTime &&
        (now.st_ctim.tv_sec != opened.st_ctim.tv_sec || now.st_ctim.tv_nsec != opened.st_ctim.tv_nsec))
        return false;
    return true;
}

}  // namespace tessiva::ArchiveEngine
