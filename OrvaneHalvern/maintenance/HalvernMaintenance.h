#pragma once
#include <QDateTime>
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

// The longest message part a log line keeps, in code points, and the size a
// day's file must stay below for one more line to go in.
inline constexpr int kLogMessageLimit = 1024;
inline constexpr qint64 kLogDayLimit = 524288;

// Appends one line "<UTC stamp> <message>" to the day's log (first 1,024
// characters; only while the day's file is below 524,288 bytes). Never fails.
// Only the fixed English messages of the settings actions are ever recorded:
// never a path, a name or a password.
void record(const QString& message);
// The same into `folder` at the moment `now` (tests give their own).
void record(const QString& message, const QString& folder, const QDateTime& now);

// A manual pass of storage() and the log line "storage cleanup". Throws what the pass throws.
void clean();

// The six-line diagnostics report: no path, user or host name.
QString report();
// The same with the version and build number given; an empty one reads "?".
QString report(const QString& version, const QString& build, const QDateTime& now);

// Asks for a place through the presenter and writes report() there; a failure
// shows "无法导出诊断" with the reason. Returns whether a file was written.
bool exportReport(Presenter& presenter, QWidget* parent = nullptr);

// Installs the file-manager menus with `HalvernFinder install` and waits (up to
// nine checks, 150 ms apart, on the calling thread) for `HalvernFinder status`
// to report them enabled. Never on the GUI thread.
bool enableFinderMenu();
// The same for an application of `applicationId` whose helpers are in
// `helpers` (tests give their own).
bool enableFinderMenu(const QString& applicationId, const QString& helpers);

}  // namespace HalvernMaintenance
}  // namespace halvern
