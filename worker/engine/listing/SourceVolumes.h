#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessiva::ArchiveEngine {

// The files of a multi-volume archive in reading order, verified against the physical
// size 7zz reports; empty when the archive is not a verified volume set. Throws the
// failures of firstVolume, of the 7zz run, and of reading a named volume's attributes.
std::vector<std::filesystem::path> sourceVolumes(const std::filesystem::path& archive,
                                                 const std::optional<std::string>& password);

// The volume list derived from the property listing of `7zz l -slt -x!*` of first; the
// parsing half of sourceVolumes, without the 7zz run.
std::vector<std::filesystem::path> volumesFromProperties(const std::filesystem::path& first,
                                                         std::string_view listing);

// "Key = value" lines of one property block (before any "\n----\n"); empty when a key repeats.
std::map<std::string, std::string> propertyFields(std::string_view block);

}  // namespace tessiva::ArchiveEngine
