#pragma once
#include <QString>

namespace halvern {

// The text for a window's title (setWindowTitle, or its "windowTitle"
// property) that shows `title` exactly as written and ends in Qt's place of
// the edited mark: "[*]" shows as "*" while the window is marked modified and
// as nothing otherwise. A "[*]" of the title itself is doubled, Qt's escape,
// so it still shows as written.
QString windowTitleText(QString title);

}  // namespace halvern
