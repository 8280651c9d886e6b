#pragma once
#include <QString>
#include <QStringList>

#include "handoff/HalvernAction.h"

namespace halvern::FinderSend {

// The application binary by the bundle rule, from this program's folder:
// beside it in a build tree, <prefix>/bin from <prefix>/libexec/orvane-halvern.
// Empty when it is missing or not executable.
QString applicationPath();

// Hands the paths to the application: when `action` is among the menu's
// choices for them, stores the request and opens its URL with the application
// (D-Bus Open, else a start of the binary). Static action files cannot hide
// entries: a request the volume gate refuses or that the action does not
// apply to is dropped with one notification saying why (FinderNotice).
// Returns the exit status (0 also when it stops on purpose).
int send(HalvernAction action, const QStringList& paths);

// Whether a session bus can be reached: its address is set, or the runtime
// folder has its socket.
bool sessionBusConfigured();

// Reaches the application with a hand-off URL: the D-Bus Open call with the
// caller's activation token, or, when the name has no owner and cannot be
// activated, a start of `application` with the URL as its only argument.
// 0 on success, else the code logged: 1 for a D-Bus error, else the errno of
// the start.
int open(const QString& url, const QString& application);

}  // namespace halvern::FinderSend
