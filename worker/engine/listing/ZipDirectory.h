#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "engine/core/EngineMember.h"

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

// The same reading, as members to extract through 7-Zip: zipDirectoryRows' rows in its order,
// each a folder or a file with its stored mode and CRC-32. rawPath is the stored name when 7zz
// reads it the same (ASCII, or marked as UTF-8), and empty otherwise.
//
// With `taken` (cleaned member paths, folders taking what lies below them), only the members
// whose stored names are taken have their local headers read and checked; every other one is
// checked in the directory alone and carries the directory's time. A large archive of photos
// then costs one read of its directory rather than one read for each member.
std::optional<std::vector<EngineMember>> zipDirectoryMembers(const std::filesystem::path& archive,
                                                             const std::set<std::string>* taken = nullptr);

}  // namespace tessiva::ArchiveEngine
