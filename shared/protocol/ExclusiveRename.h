#pragma once
#include <filesystem>

namespace tessiva {

// Renames from to to only when nothing exists at to: renameat2 with RENAME_NOREPLACE, and where
// the file system refuses that flag (EINVAL, ENOSYS, EOPNOTSUPP), renameWithoutNoReplace.
// Returns 0 or the errno value: EEXIST when the name is taken, EXDEV across file systems.
// Never replaces anything that existed.
int renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// The exclusive rename for file systems without RENAME_NOREPLACE: a file (or link, the link
// itself) is linked at to and then unlinked at from (where hard links are refused too, an
// exclusively created empty placeholder at to is replaced); a folder gets an exclusive mkdir of
// to and is then renamed onto that empty folder. Never a plain rename over something that
// already existed. Returns 0 or the errno value.
int renameWithoutNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// The same two with each name relative to a folder open as a descriptor (AT_FDCWD: the current
// folder), for callers that hold their folders open so that a folder moved or replaced meanwhile
// is never reached through its old path.
int renameExclusiveAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept;
int renameWithoutNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept;

}  // namespace tessiva
