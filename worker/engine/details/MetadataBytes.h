#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the fixed-size records of an archive file: the comment readers' shared ground.
namespace tessiva::ArchiveMetadata {

// The length of the file open at fd (seeks to its end). Throws std::system_error.
int64_t fileSize(int fd);

// Exactly count bytes at offset; fewer throws ArchiveIPCError "归档读取不完整。".
std::string get(int fd, int64_t offset, int64_t count);

// Little-endian integers at a byte position (the caller checks the length).
uint32_t le16(std::string_view b, size_t at);
int64_t le32(std::string_view b, size_t at);
// Absent when the top bit is set: values from 2^63 up are invalid.
std::optional<int64_t> le64(std::string_view b, size_t at);

}  // namespace tessiva::ArchiveMetadata
