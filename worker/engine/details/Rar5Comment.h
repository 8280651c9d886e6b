#pragma once
#include <optional>
#include <string>

// The RAR 5 reader of the archive details: our own walk of its header chain to the comment,
// which libarchive does not report.
namespace tessiva::ArchiveMetadata {

// The comment of the RAR 5 archive open at fd, when it has a valid one (checked headers, UTF-8
// text); nothing for any other file or any doubt.
std::optional<std::string> rar5Comment(int fd);

}  // namespace tessiva::ArchiveMetadata
