#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "protocol/ArchiveDetails.h"

namespace tessiva::ArchiveMetadata {

// Facts about an archive (any volume of a set; the first volume is read): format name,
// whether it is encrypted, its comment, whether setComment may rewrite that comment.
// ZIP archives are read by our own parser of the end records and central directory, the
// RAR 5 comment by our own reader of its header chain, everything else through libarchive.
// Malformed archives never fail: they only leave fields absent. Throws ArchiveIPCError
// when the file cannot be opened as a regular file or a ZIP structure reads short.
ArchiveDetails read(const std::filesystem::path& url, const std::optional<std::string>& password);

// Replaces the comment of a single-volume ZIP (at most 65,535 UTF-8 bytes). The archive is
// locked, patched as a verified copy beside it and the copy renamed over it; the archive
// file itself is never written. Throws ArchiveIPCError with the user message.
void setComment(const std::filesystem::path& url, const std::string& comment);

}  // namespace tessiva::ArchiveMetadata
