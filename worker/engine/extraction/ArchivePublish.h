#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessiva::ArchiveEngine {

// Moves finished items into destination, each under its own name, with exclusive renames that
// never replace anything. With allowRename a taken name is retried as "base (2).ext",
// "base (3).ext", ... (the base shortened on UTF-8 character boundaries so that the name stays
// within 255 bytes); without it the first taken name is a failure. On any failure the items
// already moved are moved back (newest first) and EngineFailure
// "无法发布 <name>：<system error text>" is thrown. Returns the targets in item order.
std::vector<std::filesystem::path> publish(const std::vector<std::filesystem::path>& items,
                                           const std::filesystem::path& destination, bool allowRename);

// The name publishing tries at attempt n: name itself for n <= 1, else base + " (n)" plus
// "." + extension when name has one ("Demo.app" -> "Demo (2).app", "logs.tar.gz" ->
// "logs.tar (2).gz"), the base cut on a character boundary to keep the result within 255 bytes.
std::string publishedName(std::string_view name, long long attempt);

// The longest name a folder entry may have, in bytes.
inline constexpr size_t nameByteLimit = 255;

}  // namespace tessiva::ArchiveEngine
