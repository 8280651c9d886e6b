#pragma once
#include <string>
#include <string_view>

namespace tessiva {

// A fresh random (version 4) UUID in its 36-character upper-case text form.
std::string newUuid();

// True when text is exactly one UUID in its 36-character form (either case).
bool isUuid(std::string_view text);

}  // namespace tessiva
