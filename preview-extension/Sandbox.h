#pragma once
#include <QString>

namespace halvern::preview {

// Restricts the process to reading: no writing, making, removing or renaming
// anywhere; execution only from /usr and /lib. Returns false, saying nothing,
// where the kernel has no Landlock; `why` then tells the tests the reason.
bool restrictToReading(QString* why = nullptr);

}  // namespace halvern::preview
