#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessiva::ArchiveMounts {

// Mount points at or below folder (links in folder resolved), in the order
// of /proc/self/mountinfo. Nothing when the mount table cannot be read; the
// caller then treats the folder as unsafe to remove. Mount points are never
// stat-ed, so a hung network mount cannot block this.
std::optional<std::vector<std::string>> below(const std::filesystem::path& folder);

// The same filter over the text of a mountinfo table and an already resolved
// base path. Nothing when the text holds no valid line.
std::optional<std::vector<std::string>> belowIn(std::string_view mountinfo, const std::string& base);

// Decodes the octal escapes (\040, \011, \012, \134) the kernel writes in
// mountinfo paths.
std::string decodeMountPath(std::string_view field);

}  // namespace tessiva::ArchiveMounts
