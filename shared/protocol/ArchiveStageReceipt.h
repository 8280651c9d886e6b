#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessiva {

// The on-disk record of a hidden stage folder, so that a folder left behind
// by a crashed process can be removed later, and only when it is provably
// the same folder and its owner is gone.
//
// JSON form: {"path", "pid", "device", "inode", "birth", "nanos"}, all keys
// required when reading. Device and inode are 64-bit; a file system without
// birth times records birth = nanos = 0.
struct ArchiveStageReceipt {
    std::string path;  // the stage folder, links resolved, as registered
    int32_t pid = 0;   // the registering process
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t birth = 0;  // seconds since 1970-01-01 UTC
    int64_t nanos = 0;

    // The receipts folder's name inside the temporary directory.
    static constexpr std::string_view folder = ".Nubrak-Stages-v1";
    // The stage-name prefixes, in the order they are tried.
    static constexpr std::array<std::string_view, 10> prefixes = {
        ".orvwork-",    ".orv-export-",          ".tessiva-batch-", ".archive-drag-", ".orvane-save-",
        ".orv-create-", ".tessiva-edit-export-", ".orvane-box-",    ".orv-install-",  ".tessiva-font-",
    };
    // Receipts are read with at most this many bytes.
    static constexpr size_t readLimit = 16384;

    std::filesystem::path directory() const { return std::filesystem::path(path); }

    // Records stage (a private folder with a stage name) in
    // parent/.Nubrak-Stages-v1. Never throws; any doubt records nothing.
    static void registerStage(const std::filesystem::path& stage,
                              const std::filesystem::path& parent) noexcept;
    static void registerStage(
        const std::filesystem::path& stage) noexcept;  // parent: userTemporaryDirectory()

    // True when name is one of the prefixes followed by a 36-character UUID.
    static bool valid(std::string_view name);

    // True when the folder this receipt (read from the receipt file called
    // name) records may be removed now: its owner has exited and the folder
    // is the very one recorded (same path, device, inode and birth time).
    bool matches(std::string_view name) const;

    // Removes the receipt of stage once stage no longer exists. Never throws.
    static void forget(const std::filesystem::path& stage, const std::filesystem::path& parent) noexcept;
    static void forget(const std::filesystem::path& stage) noexcept;  // parent: userTemporaryDirectory()

    // Removes stage with everything in it (no links followed, no mounts
    // crossed), then forgets it. Never throws.
    static void discard(
        const std::filesystem::path& stage) noexcept;  // receipts under userTemporaryDirectory()
    static void discard(const std::filesystem::path& stage, const std::filesystem::path& parent) noexcept;

    // The receipt in a receipt file's text; nothing when any key is missing
    // or of the wrong type.
    static std::optional<ArchiveStageReceipt> decode(std::string_view text);
    std::string encode() const;  // throws nlohmann::json::exception for a path that is not UTF-8

    bool operator==(const ArchiveStageReceipt&) const = default;
};

void to_json(nlohmann::json& j, const ArchiveStageReceipt& receipt);
void from_json(const nlohmann::json& j, ArchiveStageReceipt& receipt);  // throws on a missing or mistyped key

}  // namespace tessiva
