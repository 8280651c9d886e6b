#pragma once
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tessiva {

// One item of an "importItems" order: a file on disk, the name it gets inside
// the target folder of the archive, and whether a member of that name is replaced.
struct ArchiveImport {
    std::filesystem::path source;  // absolute; a file URL on the wire
    std::string name;
    bool replaceFile = false;

    bool operator==(const ArchiveImport&) const = default;
};

void to_json(nlohmann::json& json, const ArchiveImport& value);
// Throws MessageDecodingError.
void from_json(const nlohmann::json& json, ArchiveImport& value);

}  // namespace tessiva
