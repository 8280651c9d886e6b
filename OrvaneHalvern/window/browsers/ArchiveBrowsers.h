#pragma once
#include <QString>

class QWidget;

namespace halvern {

class WorkspaceModel;

// The member browser for a layout the window chose: "grid" the tile grid,
// "columns" the column browser (the full window without a query only),
// anything else the list, built for the compact or the full window.
QWidget* makeArchiveBrowser(WorkspaceModel& model, const QString& layout, bool mini, QWidget* parent);

// Gives the models the window's file clipboard as their shared clipboard
// (the window's browser hook already makes these browsers). Called once at
// start, before the first window is made.
void installArchiveBrowsers();

}  // namespace halvern
