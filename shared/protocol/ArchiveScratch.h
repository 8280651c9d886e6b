#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessiva {

// The status of a folder as the privacy check saw it; stage receipts compare
// these fields later to make sure a folder is still the one they recorded.
struct DirectoryStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;  // st_mode: type and permission bits
    uint32_t uid = 0;
    int64_t birth = 0;  // birth time, seconds since 1970; 0 when the file system has none
    int64_t nanos = 0;  // nanoseconds of the birth time; 0 when the file system has none

    bool operator==(const DirectoryStatus&) const = default;
};

// Per-window scratch workspaces in the user's temporary directory.
namespace ArchiveScratch {

inline constexpr std::string_view prefix = "Nubrak-Workspace-";
inline constexpr std::string_view marker = ".halvern-workspace-owner";
inline constexpr std::string_view pending = ".pending-edits";

// Makes parent/"Nubrak-Workspace-"+UUID (mode 0700) holding the owner marker
// with this process's id. A folder it cannot create throws ArchiveIPCError
// "无法创建临时工作区。"; a marker it cannot write throws the system's error
// (std::system_error) after the half-made folder is removed.
std::filesystem::path make(const std::filesystem::path& parent);

// Removes a workspace as removeTreeNoFollow does, its owner marker last and only once
// everything else went: a process killed midway, or a removal that fails, leaves a workspace
// that the maintenance still knows by its marker. Returns true when nothing is left; the
// first errno that kept something goes to firstError. Never throws.
bool remove(const std::filesystem::path& folder, int* firstError = nullptr) noexcept;
std::filesystem::path make();  // in userTemporaryDirectory()

// Writes the owner marker (this process's id as decimal digits, no line end,
// mode 0600) into folder, refusing to replace an existing one; throws
// std::system_error. make() uses it.
void writeMarker(const std::filesystem::path& folder);

// The folder's status when it is private: a directory (not a link) owned by
// this user with mode & 077 == 0. Nothing otherwise. Never throws.
std::optional<DirectoryStatus> privateDirectory(const std::filesystem::path& folder);

// The bytes of a regular file of this user, opened without following a final
// link, when its size is 1..limit. Nothing otherwise. Never throws.
std::optional<std::string> read(const std::filesystem::path& file, size_t limit);

// Writes bytes into the new file (mode 0600; refused when anything exists there, a link
// included), whole or not at all: removed again on any failure. Returns 0 or the errno.
int writeNew(const std::filesystem::path& file, std::string_view bytes) noexcept;

// The path with every link resolved and "." and ".." removed (realpath); nothing when it, or
// a part of it, does not exist.
std::optional<std::string> resolvedPath(const std::filesystem::path& path);

// True only when process pid certainly no longer exists (kill(pid, 0) fails
// with ESRCH). Ids below 2 are never reported as exited.
bool exited(int32_t pid);

}  // namespace ArchiveScratch

}  // namespace tessiva
