#pragma once
#include <QString>

namespace halvern {

// Copies `text` to the clipboard as plain text; nothing is reported.
void javaCopy(const QString& text);

}  // namespace halvern
