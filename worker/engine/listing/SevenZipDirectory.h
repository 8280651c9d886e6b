#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/core/ArchiveEntry.h"

namespace tessiva::ArchiveEngine {

// The rows of a plain 7z archive read from its header alone (an LZMA-packed header is
// unpacked), with the values libarchive's 7z reader gives for them: names, the folder flag
// from the Unix mode or the empty-stream rule, the unpacked sizes, the modification time
// where stored. The library, having no listing of its own, unpacks every solid block to
// step over its members; the header holds everything a listing needs. Every path is charged
// to the directory budget and cleaned, as the library reader does.
//
// Answers nothing, having checked the whole header first, for anything outside that form
// (an encrypted header, coders other than LZMA for the header, anti-items, links, times
// before 1970, names that are not valid UTF-16, a damaged or extended structure): the
// library reads those, with its own answers and errors.
std::optional<std::vector<ArchiveEntry>> sevenZipDirectoryRows(const std::filesystem::path& archive);

// Whether the file open on fd is a 7z archive whose header claims more items than its bytes can
// hold: more pack streams, folders, coder streams or extra unpack streams than bytes left, more
// files than streams and than bits left. libarchive's 7z reader sizes its tables from those
// counts before it reads one item, so a header of a few bytes would have it reserve gigabytes.
// Follows a header as the library does, unpacking one packed with LZMA or stored; false for
// anything else, and for every header whose counts fit.
bool sevenZipHeaderOverclaims(int fd);

}  // namespace tessiva::ArchiveEngine
