#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The ZIP reader of the archive details: our own parser of the end records and the central
// directory, which also decides whether the comment can be rewritten safely.
namespace tessiva::ArchiveMetadata {

// The end-of-central-directory record without its comment, and the longest comment.
inline constexpr int64_t endRecordSize = 22;
inline constexpr int64_t maxCommentBytes = 65'535;

struct ZipMetadata {
    int64_t eocdOffset = 0;
    std::optional<std::string> comment;
    std::optional<bool> encrypted;  // absent: undetermined
    bool canSetComment = false;
    bool zip64 = false;
};

// The ZIP facts of the file open at fd (filename: its name, for the ZIP family's extensions);
// nothing when it is no ZIP. Throws ArchiveIPCError when a ZIP structure reads short.
std::optional<ZipMetadata> inspectZIP(int fd, const std::string& filename);

}  // namespace tessiva::ArchiveMetadata
