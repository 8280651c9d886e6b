#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "engine/core/EngineMember.h"

namespace tessiva {

class ArchiveOutputBudget;

// One file, folder or link inside a disk image's file system.
struct DiskItem {
    EngineMember member;              // rawPath: the path exactly as 7zz lists it in container
    std::filesystem::path container;  // the image file 7zz reads the data from
    // Restorable named attributes: attribute name ("com.apple.ResourceFork", ...) -> the
    // path under which 7zz lists that alternate stream inside container.
    std::map<std::string, std::string> attributes;

    bool operator==(const DiskItem&) const = default;
};

namespace ArchiveEngine {

// Disk images are read by 7zz (its Dmg, HFS, APFS, ISO, UDF, FAT, NTFS and ext handlers);
// nothing is ever mounted.

// True when the path's extension, in any letter case, is "dmg".
bool isDiskImage(const std::filesystem::path& path);

// Tests the image (unless the "skipDMGVerification" setting is true), turns it into its
// items and runs body with them. An image with one browsable file system is listed directly;
// otherwise its partitions are extracted one by one into a private work folder (which stays
// while body runs) and listed in turn, several partitions appearing under folders
// "分区 1", "分区 2", ... Throws EngineFailure, CancellationError, the budget's errors.
void visitDiskImage(const std::filesystem::path& image, const std::optional<std::string>& password,
                    const std::function<void(const std::vector<DiskItem>&)>& body);

template <typename Body>
auto withDiskImage(const std::filesystem::path& image, const std::optional<std::string>& password,
                   Body&& body) -> std::invoke_result_t<Body, const std::vector<DiskItem>&> {
    using Result = std::invoke_result_t<Body, const std::vector<DiskItem>&>;
    if constexpr (std::is_void_v<Result>) {
        visitDiskImage(image, password, std::forward<Body>(body));
    } else {
        std::optional<Result> result;
        visitDiskImage(image, password,
                       [&](const std::vector<DiskItem>& items) { result.emplace(body(items)); });
        return std::move(*result);
    }
}

// The items of one file-system listing (`7zz l -slt` text, header records included) of the
// image file container; nothing when it is not a browsable file system.
std::optional<std::vector<DiskItem>> imageItemsFromListing(std::string_view listing,
                                                           const std::filesystem::path& container);

// The target text of a link item whose listing gave none. Throws "镜像链接无效。" for a
// link whose data is longer than 4,096 bytes.
std::string readImageLink(const DiskItem& item, const std::optional<std::string>& password);

// Writes the item's data to fd under budget and restores its collected attributes on fd
// (in the user. namespace). Throws EngineFailure, the runner's and the budget's errors.
void copyImageFile(const DiskItem& item, const std::optional<std::string>& password, int fd,
                   ArchiveOutputBudget& budget);

// The listing route of a disk image: every item's row, checked and without duplicates.
std::vector<ArchiveEntry> listDiskImage(const std::filesystem::path& image,
                                        const std::optional<std::string>& password);

// The extraction route of a disk image: the chosen items (cleaned paths; empty: all) written
// into a stage inside destination and published there. Returns the published items.
std::vector<std::filesystem::path> extractDiskImage(const std::filesystem::path& image,
                                                    const std::set<std::string>& chosen,
                                                    const std::filesystem::path& destination,
                                                    const std::optional<std::string>& password);

// The prefix of the extended attributes an item's named attributes become.
inline constexpr const char* diskAttributeNamespace = "user.";

}  // namespace ArchiveEngine
}  // namespace tessiva
