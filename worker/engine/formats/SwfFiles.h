#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/ArchiveEntry.h"

namespace tessiva::ArchiveEngine {

// A Flash file (extension "swf") is shown as an archive with one member, the movie in its
// uncompressed form, named after the file with ".fws.swf" in place of its extension.
// "FWS" files are copied, "CWS" (zlib) files expanded by 7zz, "ZWS" (LZMA) files rewrapped
// as an LZMA stream that libarchive expands.

// The one member: its name, no folder, the header's file length as size, no date.
// Throws EngineFailure for a missing or short header.
std::vector<ArchiveEntry> listSWF(const std::filesystem::path& source);

// Writes the uncompressed movie into destination (a free name is found when the member's
// name is taken) and returns the published file. chosen: cleaned member paths; empty or
// exactly the one member. Nothing reaches destination unless the whole file is written.
std::vector<std::filesystem::path> extractSWF(const std::filesystem::path& source,
                                              const std::set<std::string>& chosen,
                                              const std::filesystem::path& destination);

// The member's name for a source file ("Movie.SWF" -> "Movie.fws.swf").
std::string swfMemberName(const std::filesystem::path& source);

}  // namespace tessiva::ArchiveEngine
