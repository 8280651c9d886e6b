#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ArchiveStageReceipt.h"

namespace tessiva::ArchiveStageIntent {

// Makes the stage folder folder/name (mode 0700; name is a stage name) recorded before it
// exists, so that a crash at any moment leaves nothing unrecorded behind: a first receipt
// (the path with links resolved and this process; device, inode and birth 0) is written as
// "<name>.<pid>.partial" and linked into place, never replacing a receipt; then the folder is
// made; then the full receipt replaces the first by a rename (when that fails the first one
// stays: it still lets a later sweep remove the then empty folder). Where the first receipt
// cannot be written the folder is registered once made. Receipts live in
// parent/.Nubrak-Stages-v1. Returns the stage's path; throws std::system_error with the errno
// of the mkdir (EEXIST when the name is taken), its receipt removed again.
std::filesystem::path makeStage(const std::filesystem::path& folder, const std::string& name,
                                const std::filesystem::path& parent);
std::filesystem::path makeStage(const std::filesystem::path& folder,
                                const std::string& name);  // parent: userTemporaryDirectory()

// The writer of a temporary receipt name ("<stage name>.<pid>.partial"), when the name is one.
std::optional<int32_t> partialWriter(std::string_view name);

// True for a receipt of a stage that was about to be made: the folder's identity is not known
// yet (device and inode 0), only its path and owner.
bool isIntent(const ArchiveStageReceipt& receipt);

// What one entry of the receipts folder says an ended process left behind. This is the one
// place that decides it; the start-up sweep below and the maintenance store both ask here.
struct Leftover {
    enum class Kind {
        partial,  // a temporary receipt name whose writer has ended: the file itself goes
        gone,     // a receipt of an ended owner whose folder no longer exists: the receipt goes
        early,    // a first receipt of an ended owner whose folder is still empty: the folder goes
                  // (rmdir, never a tree), then the receipt
        stage,    // a full receipt that matches (ArchiveStageReceipt::matches): the folder goes
                  // with everything in it, then the receipt
    };
    Kind kind = Kind::partial;
    std::string name;             // the entry in the receipts folder
    ArchiveStageReceipt receipt;  // as read; empty for partial
    // The folder that goes (early and stage).
    std::filesystem::path folder() const { return receipt.directory(); }
};

// What the entry name of the receipts folder (which the caller has checked to be private)
// stands for, looked at afresh: nothing when it is not a leftover, or fails any check (a name
// that is no stage name, a receipt above ArchiveStageReceipt::readLimit or not a receipt, its
// path not ending in its own name, its owner or writer still running, a first receipt whose
// path is not in standard form, runs through a link, or whose folder is not private and empty,
// a full receipt that does not match). With confirmed false a full receipt of an ended owner
// is taken without the identity check (ArchiveStageReceipt::matches), for a caller that makes
// it right before acting anyway. Never throws.
std::optional<Leftover> leftover(const std::filesystem::path& receipts, std::string_view name,
                                 bool confirmed = true) noexcept;

// Acts on a leftover: unlinks a temporary or stale receipt; removes an early folder (rmdir,
// a folder that filled up since stays without an error) or a stage (removeTreeNoFollow) and
// then unlinks its receipt. Returns 0, or the first errno that kept the folder in place; a
// folder that is already gone is no error. Check the leftover again right before. Never throws.
int clear(const Leftover& leftover, const std::filesystem::path& receipts) noexcept;

// Removes what ended processes left of the stages whose names start with prefix, as recorded
// in parent/.Nubrak-Stages-v1: every leftover above, except a folder with a volume mounted at
// or below it. What a running process owns stays. With an owner, only what that process
// (ended) left. Never throws.
void sweep(std::string_view prefix, const std::filesystem::path& parent,
           std::optional<int32_t> owner = std::nullopt) noexcept;

}  // namespace tessiva::ArchiveStageIntent
