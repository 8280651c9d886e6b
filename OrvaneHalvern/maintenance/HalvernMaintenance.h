#pragma once
#include <QString>
#include <functional>

#include "maintenance/ArchiveMaintenanceStore.h"

class QWidget;

namespace halvern {

class Presenter;

// The application's maintenance services: its one store, the small daily
// maintenance log, the diagnostics report and the repair of the file-manager
// menus. Holds no state; every call reads the bundle, the clock and the disk
// afresh.
namespace HalvernMaintenance {

// $XDG_STATE_HOME/OrvaneHalvern (default ~/.local/state/OrvaneHalvern).
QString logDirectory();
// $XDG_DATA_HOME/OrvaneHalvern (default ~/.local/share/OrvaneHalvern).
QString recoveryDirectory();

// The one store, over the private temporary base, logDirectory() and recoveryDirectory().
ArchiveMaintenanceStore storage();

// Appends one line "<UTC stamp> <message>" to the day's log (first 1,024
// characters; only while the day's file is below 524,288 bytes). Never fails.
void record(const QString& message);

// A manual pass of storage() and the log line "storage cleanup". Throws what the pass throws.
void clean();

// The six-line diagnostics report: no path, user or host name.
QString report();

// Asks for a place through the presenter and writes report() there; a failure
// shows "无法导出诊断" with the reason. Returns whether a file was written.
bool exportReport(Presenter& presenter, QWidget* parent = nullptr);

// Installs the file-manager menus with `HalvernFinder install` and waits (up to
// nine checks, 150 ms apart, on the calling thread) for `HalvernFinder status`
// to report them enabled. Never on the GUI thread.
bool enableFinderMenu();

}  // namespace HalvernMaintenance
}  // namespace halvern
