#pragma once
#include <string>
#include <string_view>

namespace tessiva::ArchiveEngine {

// bytes read as DOS Latin US (code page 437), written as UTF-8. The lower half is ASCII.
std::string decodeCodePage437(std::string_view bytes);

}  // namespace tessiva::ArchiveEngine
