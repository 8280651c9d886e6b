#pragma once

namespace halvern {

// Installs the Java view into the window: the host of a window whose model
// has a Java session and the mode picker of the window's header.
void installJavaViews();

}  // namespace halvern
