#pragma once
#include <sys/types.h>

#include <QString>
#include <optional>

namespace halvern {

// Copies the regular file `from` (a final link followed) to the new file
// `to`, which must not exist yet: the file manager's copy, as the working
// copies, the save stage and "save a copy" use it. The data is cloned where
// the file system can, else copied; the new file gets `mode` (default: the
// source's permission bits) and, with `durable`, is flushed to disk before
// the call returns. Checks the calling task's cancellation between chunks.
// On failure the partial file is removed and std::system_error (the
// system's error; EEXIST when `to` exists) or tessiva::CancellationError is
// thrown.
void copyFileExclusively(const QString& from, const QString& to, std::optional<mode_t> mode = std::nullopt,
                         bool durable = false);

}  // namespace halvern
