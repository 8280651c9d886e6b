#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

// Waits for an exclusive advisory lock on fd (tessiva::waitForExclusiveLock: every 0.05 s while
// another holder has it, CancellationError when the task is cancelled). Any other lock error
// throws EngineFailure(failureMessage) when
// ipcError is false, ArchiveIPCError(failureMessage) when it is true.
void waitForExclusiveLock(int fd, const UserText& failure, bool ipcError = false);

// True when lstat of path (a final link not followed) still names the file described by
// opened: same device, inode, size and modification time; with statusTime also the same
// status-change time.
bool sameFile(const std::filesystem::path& path, const struct stat& opened, bool statusTime);

}  // namespace tessiva::ArchiveEngine
