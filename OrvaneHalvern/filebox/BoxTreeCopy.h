#pragma once
#include <filesystem>

namespace halvern {

// Copies the item at from to the new path to (which must not exist): symbolic links stay links
// (never followed, so a copy never crosses into another item), regular files go through
// copyFileExclusively with their times, folders are made again with their permission bits and
// times, walked through descriptors opened without following links. Sockets, FIFOs and devices
// are not copied: the copy fails with EOPNOTSUPP naming them. The calling task's cancellation
// is checked between files (CancellationError). Throws std::system_error with the system's
// error; what was copied stays for the caller to remove.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace halvern
