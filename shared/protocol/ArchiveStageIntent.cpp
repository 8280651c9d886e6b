/*
 * Leaves a record on disk before a stage folder exists and uses that record later to clean up
 * after processes that ended. makeStage writes a receipt without an identity, makes the folder,
 * then swaps in a receipt with the folder's device, inode and birth time. sweep reads the receipts
 * folder, asks leftover what an entry stands for and passes the answer to clear. File names carry
 * state as well: a receipt is named after its stage, and a temporary one also holds its writer's
 * process id.
 */
#include "protocol/ArchiveStageIntent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "protocol/ArchiveMounts.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/ExclusiveRename.h"
#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"
#include "protocol/PathText.h"
#include "protocol/SafeRemove.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/WriteFully.h"

namespace tessiva::ArchiveStageIntent {

namespace {

// writeReceipt builds names with this ending and partialWriter takes them apart, so both must keep
// to the same form.
constexpr std::string_view partialSuffix = ".partial";

// Receipts appear whole or not at all: written under a temporary name that carries the
// writer's process id, then renamed exclusively (a first receipt, never replacing one) or
// plainly (the full receipt over the first) into place.
bool writeReceipt(const std::filesystem::path& receipts, const std::string& name, const std::string& bytes,
                  bool replace) {
    // The process id keeps two writers of the same receipt name apart and gives leftover a process
    // to test.
    const std::filesystem::path temp =
        receipts / (name + "." + std::to_string(::getpid()) + std::string(partialSuffix));
    // writeNew refuses an existing file, so a temporary file already there under this name makes
    // the write fail rather than being overwritten.
    if (ArchiveScratch::writeNew(temp, bytes) != 0) return false;
    const std::filesystem::path file = receipts / name;
    // The full receipt goes over the first in one step, so there is no moment at which the stage
    // has no receipt.
    const bool placed =
        replace ? ::rename(temp.c_str(), file.c_str()) == 0 : renameExclusive(temp, file) == 0;
    if (!placed) ::unlink(temp.c_str());
    return placed;
}

// The receipt file of the stage-to-be, written; empty when it could not be.
std::filesystem::path recordIntent(const std::filesystem::path& folder, const std::string& name,
                                   const std::filesystem::path& parent) noexcept {
    // Building paths and strings can throw, and this function is noexcept. An empty result sends
    // makeStage to registerStage instead.
    try {
        const std::filesystem::path receipts = parent / std::string(ArchiveStageReceipt::folder);
        // EEXIST says only that something has this name; privateDirectory then decides whether it
        // is a folder of this user closed to others.
        if (::mkdir(receipts.c_str(), 0700) != 0 && errno != EEXIST) return {};
        if (!ArchiveScratch::privateDirectory(receipts)) return {};
        // The stage does not exist yet, so only its parent can be resolved; the name is appended.
        // With /a/link pointing to /b, a stage in /a/link is recorded as /b/<name>.
        const std::optional<std::string> real = ArchiveScratch::resolvedPath(folder);
        if (!real) return {};
        // The zero device and inode are what isIntent recognizes later.
        const ArchiveStageReceipt intent{*real + "/" + name, int32_t(::getpid()), 0, 0, 0, 0};
        if (!writeReceipt(receipts, name, intent.encode(), false)) return {};
        return receipts / name;
    } catch (...) {
        return {};
    }
}

// Replaces the first receipt by the full one; the first one stays when that fails.
void confirm(const std::filesystem::path& stage, const std::filesystem::path& receipt) noexcept {
    // Each early way out keeps the first receipt, with which leftover can still find the folder as
    // long as it is empty.
    try {
        const std::optional<DirectoryStatus> status = ArchiveScratch::privateDirectory(stage);
        const std::optional<std::string> real = ArchiveScratch::resolvedPath(stage);
        if (!status || !real) return;
        // The values are positional and must follow the field order of ArchiveStageReceipt: path,
        // pid, device, inode, birth, nanos.
        const ArchiveStageReceipt full{*real,         int32_t(::getpid()), status->device,
                                       status->inode, status->birth,       status->nanos};
        (void)writeReceipt(receipt.parent_path(), receipt.filename().string(), full.encode(), true);
    } catch (...) {
    }
}

}  // namespace

std::filesystem::path makeStage(const std::filesystem::path& folder, const std::string& name,
                                const std::filesystem::path& parent) {
    const std::filesystem::path stage = folder / name;
    const std::filesystem::path receipt = recordIntent(folder, name, parent);
    // mkdir fails when the name is taken, so an existing folder is never adopted as a stage.
    if (::mkdir(stage.c_str(), 0700) != 0) {
        // Saved first, because the unlink below may overwrite errno.
        const int code = errno;
        // The path is non-empty only when recordIntent placed a new receipt, so a receipt that was
        // there before is not unlinked.
        if (!receipt.empty()) ::unlink(receipt.c_str());
        throw std::system_error(code, std::generic_category());
    }
    ::chmod(stage.c_str(), 0700);  // whatever the umask left
    if (receipt.empty())
        ArchiveStageReceipt::registerStage(stage, parent);
    else
        confirm(stage, receipt);
    return stage;
}

std::filesystem::path makeStage(const std::filesystem::path& folder, const std::string& name) {
    return makeStage(folder, name, userTemporaryDirectory());
}

// Works from the right, because a stage name itself begins with a dot: "<stage>.4321.partial"
// loses its ending, the last dot splits off 4321, and what stands before it must be a valid stage
// name.
std::optional<int32_t> partialWriter(std::string_view name) {
    if (name.size() <= partialSuffix.size() || !name.ends_with(partialSuffix)) return std::nullopt;
    const std::string_view rest = name.substr(0, name.size() - partialSuffix.size());
    const size_t dot = rest.rfind('.');
    // The difference counts the dot and the digits, so at most ten digits pass, as many as
    // INT32_MAX has. Ten digits cannot overflow the int64_t below; 9999999999 is refused only by
    // the range check after the loop.
    if (dot == std::string_view::npos || dot + 1 == rest.size() || rest.size() - dot > 11)
        return std::nullopt;
    int64_t pid = 0;
    for (size_t i = dot + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    if (pid > INT32_MAX || !ArchiveStageReceipt::valid(rest.substr(0, dot))) return std::nullopt;
    return int32_t(pid);
}

// Birth and nanos are left out of the test, since a full receipt also has them 0 on a file system
// without birth times.
bool isIntent(const ArchiveStageReceipt& receipt) { return receipt.inode == 0 && receipt.device == 0; }

namespace {

// Absolute, no empty, "." or ".." component, no slash at the end, and no link on the way.
bool canonical(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.back() == '/') return false;
    for (std::string_view part : pathComponents(path))
        if (part == "." || part == "..") return false;
    if (path.find("//") != std::string::npos) return false;
    // realpath gives back the same text only when no component is a link; it also fails when the
    // folder does not exist.
    const std::optional<std::string> real = ArchiveScratch::resolvedPath(path);
    return real && *real == path;
}

// A private folder with nothing in it, looked at through one descriptor.
bool emptyPrivateFolder(const std::string& path) {
    if (!ArchiveScratch::privateDirectory(path)) return false;
    // The checks are repeated on the open folder, so that owner, mode and contents all belong to
    // one folder even if the path is changed meanwhile.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.fd(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return false;
    std::vector<FolderEntry> entries;
    // A folder that cannot be read counts as not empty and so stays.
    return readFolder(fd.fd(), entries) == 0 && entries.empty();
}

}  // namespace

std::optional<Leftover> leftover(const std::filesystem::path& receipts, std::string_view name,
                                 bool confirmed) noexcept {
    try {
        // Asked first, because a temporary name has text after the UUID and would fail the stage
        // name check below.
        if (const std::optional<int32_t> writer = partialWriter(name)) {
            // A receipt that was being written when its writer ended.
            if (!ArchiveScratch::exited(*writer)) return std::nullopt;
            return Leftover{Leftover::Kind::partial, std::string(name), {}};
        }
        if (!ArchiveStageReceipt::valid(name)) return std::nullopt;
        const std::optional<std::string> text =
            ArchiveScratch::read(receipts / std::string(name), ArchiveStageReceipt::readLimit);
        if (!text) return std::nullopt;
        std::optional<ArchiveStageReceipt> receipt = ArchiveStageReceipt::decode(*text);
        if (!receipt) return std::nullopt;
        // Ties the receipt to its file name, so that it cannot point at a folder of another name.
        if (lastComponent(receipt->path) != name) return std::nullopt;
        // While the owner runs, the receipt and its folder are its own.
        if (!ArchiveScratch::exited(receipt->pid)) return std::nullopt;
        // The kind starts as stage and is changed below when the disk shows a missing folder or
        // the receipt is only a first one.
        Leftover found{Leftover::Kind::stage, std::string(name), std::move(*receipt)};
        // With a slash at the end, lstat would follow a link in the last place instead of looking
        // at the link itself.
        const std::string path = withoutTrailingSlashes(found.receipt.path);
        struct stat st {};
        // Only ENOENT proves the folder gone; after another error the checks below still decide.
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            found.kind = Leftover::Kind::gone;
            return found;
        }
        // A first receipt has no identity for matches to compare, so the path and the emptiness of
        // the folder must do.
        if (isIntent(found.receipt)) {
            // Made, but nothing put in it yet: only an empty folder of that very path goes.
            if (!canonical(found.receipt.path) || !emptyPrivateFolder(found.receipt.path))
                return std::nullopt;
            found.kind = Leftover::Kind::early;
            return found;
        }
        if (confirmed && !found.receipt.matches(name)) return std::nullopt;
        return found;
    } catch (...) {
        return std::nullopt;
    }
}

// The folder goes before its receipt: when removal fails or the process dies in between, the
// receipt is still there for a later sweep.
int clear(const Leftover& leftover, const std::filesystem::path& receipts) noexcept {
    try {
        const std::filesystem::path receipt = receipts / leftover.name;
        switch (leftover.kind) {
            case Leftover::Kind::partial:
            case Leftover::Kind::gone:
                (void)::unlink(receipt.c_str());
                return 0;
            case Leftover::Kind::early: {
                const std::string folder = leftover.receipt.path;
                // rmdir refuses a folder with contents, which covers a file added after leftover
                // found it empty.
                if (::rmdir(folder.c_str()) != 0) {
                    const int code = errno;
                    // Filled meanwhile: no longer ours to take.
                    if (code == ENOTEMPTY || code == EEXIST) return 0;
                    // A folder that someone else already removed still needs its receipt unlinked.
                    if (code != ENOENT) return code;
                }
                (void)::unlink(receipt.c_str());
                return 0;
            }
            case Leftover::Kind::stage: {
                int error = 0;
                if (!removeTreeNoFollow(leftover.folder(), &error)) return error;
                (void)::unlink(receipt.c_str());
                return 0;
            }
        }
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

void sweep(std::string_view prefix, const std::filesystem::path& parent,
           std::optional<int32_t> owner) noexcept {
    try {
        const std::filesystem::path receipts = parent / std::string(ArchiveStageReceipt::folder);
        // leftover relies on its caller for this check.
        if (!ArchiveScratch::privateDirectory(receipts)) return;
        const FileDescriptor folder(
            ::open(receipts.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) return;
        // The entries are collected before the loop, so unlinking receipts does not disturb the
        // listing.
        std::vector<FolderEntry> entries;
        (void)readFolder(folder.fd(), entries);
        ArchiveMounts::Table mounts;
        for (const FolderEntry& entry : entries) {
            // Temporary names begin with the stage name, so the prefix selects them too.
            if (!entry.name.starts_with(prefix)) continue;
            const std::optional<Leftover> found = leftover(receipts, entry.name);
            if (!found) continue;
            // A partial leftover has an empty receipt with pid 0, so its process id comes from the
            // file name: owner 4321 selects "<stage>.4321.partial".
            if (owner &&
                (found->kind == Leftover::Kind::partial ? partialWriter(entry.name)
                                                        : std::optional(found->receipt.pid)) != owner)
                continue;
            // The other two kinds unlink only a file in the receipts folder, so mounts do not
            // matter to them.
            if (found->kind == Leftover::Kind::early || found->kind == Leftover::Kind::stage) {
                const auto below = mounts.below(found->folder());
                // No answer about mounts is treated like a mounted volume: the folder stays.
                if (!below || !below->empty()) continue;
            }
            (void)clear(*found, receipts);
        }
    } catch (...) {
        // The next sweep tries again.
    }
}

}  // namespace tessiva::ArchiveStageIntent
