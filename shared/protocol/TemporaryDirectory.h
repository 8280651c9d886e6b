#pragma once
#include <filesystem>

namespace tessiva {

// The per-user private base for scratch workspaces, stages and receipts.
//
// $TMPDIR is used itself when it is an absolute path to a real directory
// (not a link) owned by this user with no group or other permission bits.
// Otherwise the base is $XDG_CACHE_HOME/OrvaneHalvern/tmp (default
// ~/.cache/OrvaneHalvern/tmp), created with mode 0700 and its missing parents
// when absent. A folder that already exists is never chmod-ed: if it is not
// private, ArchiveIPCError "无法创建临时工作区。" is thrown.
//
// The answer is worked out again on every call (a few lstat calls), so a base
// that was removed or replaced meanwhile is never handed out from a cache.
std::filesystem::path userTemporaryDirectory();

}  // namespace tessiva
