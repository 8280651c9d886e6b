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

// Removes what ended processes left of the stages whose names start with prefix, as recorded
// in parent/.Nubrak-Stages-v1: temporary receipts of ended writers; stages whose receipt
// matches (ArchiveStageReceipt::matches) with everything in them; of a first receipt only the
// folder while it is still empty; and the receipts of stages that are gone. What a running
// process owns stays. Never throws.
void sweep(std::string_view prefix, const std::filesystem::path& parent) noexcept;

}  // namespace tessiva::ArchiveStageIntent
