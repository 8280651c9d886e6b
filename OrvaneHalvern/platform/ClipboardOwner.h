#pragma once
#include <cstdint>
#include <optional>

namespace halvern {

// Who holds the desktop clipboard, asked from the display server itself: it
// knows of another application's copy before the application has read the
// server's notice of it. Under X11 the owner's window (0: nobody); none on
// other platforms. GUI thread.
std::optional<uint32_t> clipboardOwnerWindow();

}  // namespace halvern
