#pragma once
#include <sys/stat.h>

#include <filesystem>

#include "protocol/FileDescriptor.h"
#include "protocol/UserText.h"

namespace tessiva {

// What a refused input is, for its message: every archive and every file read as one is a
// regular file.
inline constexpr const char* folderInputMessage = "这是文件夹，不是压缩包：";
inline constexpr const char* specialInputMessage = "这不是压缩包文件：";
// The whole texts, the item's name in place of the placeholder.
inline constexpr const char* folderInputText = TESSIVA_TEXT("这是文件夹，不是压缩包：%@");
inline constexpr const char* specialInputText = TESSIVA_TEXT("这不是压缩包文件：%@");

// Opens a file to read it, never waiting for anything: a plain open() of a FIFO waits for a
// writer, and of some devices for the device, and nothing (no cancellation, no end of the
// process's input) reaches a thread that waits there. The item is examined first, so a
// device is never opened at all; the open itself is non-blocking, the type is taken again
// from the open descriptor (the path may have changed in between), and only a regular file
// is kept, in blocking mode again. `flags` adds to O_RDONLY (O_NOFOLLOW, say).
//
// Gives nothing with errno set on failure: the open's or examination's own error, ELOOP for
// a final link under O_NOFOLLOW, EISDIR for a folder and EINVAL for anything else that is
// not a regular file. `status`, when given, receives the item's status whenever it could be
// examined.
FileDescriptor openInputFile(const std::filesystem::path& path, int flags = 0, struct stat* status = nullptr);

}  // namespace tessiva
