#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessiva::ArchiveEngine {

// Creates a new archive at destination from inputs. format (any letter case) is one of
// "zip", "7z" (made by 7zz), "tar", "tgz"/"tar.gz", "tbz2"/"tar.bz2", "txz"/"tar.xz" (made by
// bsdtar). level is clamped to 0...9. A password (empty counts as none) and volumes of
// volumeMB megabytes are for zip and 7z only. The inputs are staged in a private work folder
// beside the destination, the tool writes into that folder and the result (or its volumes,
// in name order) is moved in with exclusive renames; nothing existing is ever replaced.
void create(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& destination,
            const std::string& format, int64_t level, const std::optional<std::string>& password,
            std::optional<int64_t> volumeMB, bool excludeMacMetadata);

// The tool and argument vector creation runs for one format, with output at out and the
// staged names given: exposed so that the command lines can be checked without a run.
struct CreationCommand {
    std::filesystem::path tool;
    std::vector<std::string> arguments;
    bool usesPassword = false;  // the password goes to the tool
};
// Throws EngineFailure for a format outside the table.
CreationCommand creationCommand(const std::string& format, int64_t level, bool withPassword,
                                std::optional<int64_t> volumeMB, const std::filesystem::path& out,
                                const std::vector<std::string>& names);

}  // namespace tessiva::ArchiveEngine
