/*
 * Decides which announced work folders belong to this call and deletes them afterwards. The
 * constructor derives the permitted parent folders from the order, observe() records a folder with
 * its inode once name, parent and ownership fit, and cleanUp() repeats the ownership test against
 * that inode before it removes anything. Parents are compared as resolved text, so both sides must
 * go through the same helper. Clearing up after a worker that was ended from outside does not use
 * the record but goes by the worker's number.
 */
#include "workspace/client/WorkerStaging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <type_traits>
#include <variant>

#include "protocol/ArchiveMounts.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/PathText.h"
#include "protocol/SafeRemove.h"
#include "protocol/Uuid.h"

namespace halvern {

namespace {

namespace fs = std::filesystem;
using tessiva::ArchiveOrder;

constexpr std::string_view kWorkPrefix = ".orvwork-";

// The path with links resolved and "." and ".." folded; as far as it exists.
std::string resolved(const fs::path& path) {
    // Resolving links lets two spellings of one folder compare equal, and the part that does not
    // exist yet is folded as text. If resolving fails, the whole path is folded as text instead of
    // the call failing.
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error) result = path.lexically_normal();
    return tessiva::withoutTrailingSlashes(result.string());
}

// The folder itself: a private directory of ours, not a link.
bool privateFolder(const fs::path& folder, struct stat& status) {
    const std::string text = tessiva::withoutTrailingSlashes(folder.string());
    // With a trailing slash lstat would follow a link to its folder, hence the stripping above.
    // The mask rejects any group or other permission: mode 0700 passes, 0750 does not.
    if (::lstat(text.c_str(), &status) != 0) return false;
    return status.st_uid == ::geteuid() && S_ISDIR(status.st_mode) && (status.st_mode & 077) == 0;
}

}  // namespace

KnownStaging::KnownStaging(const ArchiveOrder& order, const fs::path& temporaryBase)
    : temporaryBase_(temporaryBase) {
    allowedParents_.insert(resolved(temporaryBase));
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ArchiveOrder::SetComment> ||
                          std::is_same_v<T, ArchiveOrder::Update> ||
                          std::is_same_v<T, ArchiveOrder::Rename> || std::is_same_v<T, ArchiveOrder::Put> ||
                          std::is_same_v<T, ArchiveOrder::ImportItems>) {
                allowedParents_.insert(resolved(value.archive.parent_path()));
            } else if constexpr (std::is_same_v<T, ArchiveOrder::Create>) {
                allowedParents_.insert(resolved(value.target.parent_path()));
            } else if constexpr (std::is_same_v<T, ArchiveOrder::Extract> ||
                                 std::is_same_v<T, ArchiveOrder::ExportAll>) {
                allowedParents_.insert(resolved(value.destination));
            }
        },
        order.value);
}

void KnownStaging::observe(const fs::path& announced) {
    const fs::path folder = fs::path(tessiva::withoutTrailingSlashes(announced.string()));
    if (!folder.is_absolute()) return;
    const std::string name = folder.filename().string();
    if (name.size() <= kWorkPrefix.size() || name.compare(0, kWorkPrefix.size(), kWorkPrefix) != 0) return;
    if (!tessiva::isUuid(std::string_view(name).substr(kWorkPrefix.size()))) return;
    if (!allowedParents_.count(resolved(folder.parent_path()))) return;
    struct stat status {};
    if (!privateFolder(folder, status)) return;

    // Pruning starts at 128 records and drops those whose folder is gone. Folders still on disk
    // stay recorded, so the map may grow past the threshold.
    if (recorded_.size() >= pruneThreshold) {
        for (auto it = recorded_.begin(); it != recorded_.end();) {
            struct stat gone {};
            if (::lstat(it->first.c_str(), &gone) != 0)
                it = recorded_.erase(it);
            else
                ++it;
        }
    }
    // A folder announced again replaces the earlier inode, so cleanUp() compares with the latest
    // one seen.
    recorded_[folder] = static_cast<uint64_t>(status.st_ino);
}

void KnownStaging::cleanUp() noexcept {
    for (const auto& [folder, inode] : recorded_) {
        try {
            struct stat status {};
            if (privateFolder(folder, status) && static_cast<uint64_t>(status.st_ino) == inode) {
                // An empty result means the mounts could not be determined and counts like a mount
                // found: both the folder and its receipt stay.
                auto mounts = tessiva::ArchiveMounts::below(folder);
                if (!mounts || !mounts->empty()) continue;
                tessiva::removeTreeNoFollow(folder);
            }
            // The worker recorded the folder under the base it was given. A worker ended
            // before its own clean-up was through leaves the record, the folder perhaps
            // already gone: once no folder is there, the record goes too.
            tessiva::ArchiveStageReceipt::forget(folder, temporaryBase_);
        } catch (...) {
            // Left where it is; the walk goes on.
        }
    }
}

void KnownStaging::clearLeftoversOf(int32_t worker) noexcept {
    tessiva::ArchiveStageIntent::sweep({}, temporaryBase_, worker);
}

}  // namespace halvern
