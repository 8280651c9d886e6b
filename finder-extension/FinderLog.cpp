/*
 * Formats each message printf-style into one line and sends it to a file named by an environment
 * variable, or else to syslog. The public functions only fix wording and priority; the shared
 * helper chooses the sink again on each call, so nothing is kept open between messages.
 */
#include "finder-extension/FinderLog.h"

#include <syslog.h>

#include <QFile>
#include <cstdarg>
#include <cstdio>

namespace halvern::FinderLog {

namespace {

void log(int priority, const char* format, ...) {
    // vsnprintf cuts a longer message to 255 bytes plus the terminator instead of writing past the
    // buffer.
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    const QByteArray file = qgetenv("HALVERN_FINDER_LOG_FILE");
    if (!file.isEmpty()) {
        QFile out(QFile::decodeName(file));
        if (out.open(QIODevice::Append)) {
            out.write(priority == LOG_ERR ? "error: " : "info: ");
            out.write(line);
            out.write("\n");
        }
        // With the variable set, syslog is skipped even if the file did not open.
        return;
    }
    openlog("local.halvern.Orvane.Finder", LOG_PID, LOG_USER);
    // Passing the line through "%s" keeps a percent sign in an action name from being read as a
    // format.
    syslog(priority, "%s", line);
    closelog();
}

}  // namespace

void menuRequested(unsigned long kind) { log(LOG_INFO, "Finder requested menu kind %lu", kind); }

void couldNotPrepare(long code) { log(LOG_ERR, "Could not prepare Finder command (code %ld)", code); }

void dispatched(const QString& action) {
    log(LOG_INFO, "Dispatched Finder command %s", action.toUtf8().constData());
}

void dispatchFailed(long code) { log(LOG_ERR, "Finder command dispatch failed (code %ld)", code); }

void notApplicable(const QString& action, bool notified) {
    log(LOG_INFO, "Finder command %s does not apply to the selection (%s)", action.toUtf8().constData(),
        notified ? "notified" : "no notification");
}

void refusedOnExternalVolume(const QString& action, bool notified) {
    log(LOG_INFO, "Finder command %s refused on an external or network volume (%s)",
        action.toUtf8().constData(), notified ? "notified" : "no notification");
}

}  // namespace halvern::FinderLog
