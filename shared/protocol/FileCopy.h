#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tessiva {

// Copies everything readable from the descriptor in, from offset 0 (whatever its position),
// into out, a new empty file: a clone where the file system shares blocks, else
// copy_file_range in the kernel, else read and write by hand. With cancellable, the calling
// task's cancellation is checked between chunks (CancellationError). Throws std::system_error
// with the failing system call's errno.
void copyData(int in, int out, bool cancellable = true);

struct FileCopyOptions {
    bool followLink = true;        // a final link at from is followed; without, it fails (ELOOP)
    std::optional<mode_t> mode{};  // the new file's permission bits; default: the source's
    bool keepTimes = false;        // the source's access and modification times, where they can be set
    bool durable = false;          // flushed to disk before the call returns
    bool cancellable = true;       // the calling task's cancellation ends the copy (copyData)
};

// Copies the regular file from to the new file to, which must not exist yet (EEXIST; a link
// there is never followed). The source is opened without blocking, so a FIFO put in its place
// never hangs the caller (EINVAL, EISDIR for a folder). On failure the partial file is removed
// and std::system_error (the system's error) or CancellationError is thrown.
void copyFileExclusively(const std::filesystem::path& from, const std::filesystem::path& to,
                         const FileCopyOptions& options = {});

// Flushes the file or folder at path to disk (fsync on a descriptor opened read-only, never
// following a final link). Returns 0 or the failing call's errno.
int syncToDisk(const std::filesystem::path& path);

}  // namespace tessiva
