#pragma once
#include <filesystem>

namespace tessiva {

// Removes path and everything below it without ever following a symbolic
// link and without crossing into another mount: the walk goes through
// directory descriptors opened with O_NOFOLLOW, and a folder on another
// device or mount is skipped (left in place, so its parents stay too).
// A path that is itself a link or a file is unlinked, never followed.
// Returns true when nothing is left at path. Never throws.
bool removeTreeNoFollow(const std::filesystem::path& path) noexcept;

}  // namespace tessiva
