#pragma once
#include <string>
#include <string_view>

namespace tessiva::ArchiveEngine {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// bytes read as DOS Latin US (code page 437), written as UTF-8. The lower half is ASCII.
std::string decodeCodePage437(std::string_view bytes);

// bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

}  // namespace tessiva::ArchiveEngine
