#pragma once
#include <QString>

namespace halvern::FinderLog {

// The helper's messages go to syslog with the ident "local.halvern.Orvane.Finder"
// (numbers and action names only, never a path). Tests point the sink at a file
// with HALVERN_FINDER_LOG_FILE, read by this sink alone.
void menuRequested(unsigned long kind);
void couldNotPrepare(long code);
void dispatched(const QString& action);
void dispatchFailed(long code);
// A request dropped on purpose, and whether a notification told the user.
void notApplicable(const QString& action, bool notified);
void refusedOnExternalVolume(const QString& action, bool notified);

}  // namespace halvern::FinderLog
