#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/core/ArchiveEntry.h"

namespace tessiva::ArchiveEngine {

// The rows of a plain ZIP read from its central directory and local headers, with the values
// libarchive's seekable ZIP reader gives for them: the local header's name and time (its
// extended-time field over its DOS time, in local time), the central directory's sizes and
// the folder flag from the external attributes or a final "/". Every path is charged to the
// directory budget and cleaned, as the library reader does.
//
// Answers nothing, having checked the whole file first, for anything outside that plain
// form (ZIP64 entry fields, encryption, links and special files, name fields of another
// kind, headers that disagree, extra data after the directory, a damaged structure): the
// library reads those, with its own answers and errors.
std::optional<std::vector<ArchiveEntry>> zipDirectoryRows(const std::filesystem::path& archive);

}  // namespace tessiva::ArchiveEngine
