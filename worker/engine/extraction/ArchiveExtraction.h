#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "engine/core/EngineMember.h"

namespace tessiva {

class ArchiveOutputBudget;

namespace ArchiveEngine {

// Extracts the chosen members (empty: every member) of source, any volume of a set, into the
// existing folder destination and returns the published items in publishing order. Chooses the
// reading route (libarchive, verified split volumes through libarchive, or 7-Zip), writes every
// member itself into a private ".orvwork-" stage inside destination, restores links last after
// checking them against the stage, and publishes the top-level results with exclusive renames.
// A whole export runs this with exportFilter() bound and no paths.
std::vector<std::filesystem::path> extract(const std::filesystem::path& source,
                                           const std::vector<std::string>& paths,
                                           const std::filesystem::path& destination,
                                           const std::optional<std::string>& password);

// The expected listing of a split-volume run, keyed by member path.
using ExtractionManifest = std::unordered_map<std::string, ArchiveEntry>;

// One extraction run over one member source. chosen holds cleaned member paths (empty: all).
// usingSeven: members listed by 7zz and their data streamed from it; else read through
// libarchive, from volumes as one stream when given. A manifest makes every member read
// match it. outputBudget: the budget to use, else a new one for archive and destination.
std::vector<std::filesystem::path> unpack(const std::filesystem::path& archive,
                                          const std::set<std::string>& chosen,
                                          const std::filesystem::path& destination,
                                          const std::optional<std::string>& password, bool usingSeven,
                                          const std::vector<std::filesystem::path>& volumes = {},
                                          const std::optional<ExtractionManifest>& manifest = std::nullopt,
                                          ArchiveOutputBudget* outputBudget = nullptr,
                                          std::optional<std::vector<EngineMember>> listed = std::nullopt);

// The mode an ordinary extracted folder gets: 0777 less the process's umask.
mode_t folderMode();

// The most links one chain may pass through.
inline constexpr int linkChainLimit = 40;

}  // namespace ArchiveEngine
}  // namespace tessiva
