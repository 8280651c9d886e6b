#pragma once
#include <QString>

class QWidget;

namespace halvern {

class WorkspaceModel;

// The member browser for a layout the window chose: "grid" the tile grid,
// "columns" the column browser (the full window without a query only),
// anything else the list, built for the compact or the full window.
QWidget* makeArchiveBrowser(WorkspaceModel& model, const QString& layout, bool mini, QWidget* parent);

// Puts the browsers and the file clipboard in place of their stand-ins: the
// window's browser hook and the models' shared clipboard. Called once at
// start, before the first window is made.
void installArchiveBrowsers();

}  // namespace halvern
