#pragma once
#include <QWidget>

namespace halvern {

// The fonts and symbols the Java views draw with are loaded on their first
// use, which made the browser's first paint one long stall of the window.
// While the catalog is built the GUI thread is idle: this loads them there,
// one small step per turn of the event loop, and stops with `host`.
void warmJavaViews(QWidget* host);

}  // namespace halvern
