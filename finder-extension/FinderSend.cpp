/*
 * Carries a menu command from the file manager's helper to the application. send() makes the paths
 * absolute, applies the volume setting, checks that the menu would offer the action for these
 * items, then stores a request and passes its URL to open(). open() tries the session bus first
 * and starts the binary only if nobody owns the name there. Each step may end the run, so checks
 * that need no stored request come before it is made.
 */
#include "finder-extension/FinderSend.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <unistd.h>

#include <QFileInfo>
#include <QUrl>
#include <cstdlib>

#include "finder-extension/FinderLog.h"
#include "finder-extension/FinderMenu.h"
#include "finder-extension/FinderNotice.h"
#include "finder-extension/FinderSettings.h"
#include "finder-extension/FinderText.h"
#include "finder-extension/VolumeGate.h"
#include "handoff/HalvernSelection.h"

extern char** environ;

namespace halvern::FinderSend {

bool sessionBusConfigured() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QFile::decodeName(runtime) + QStringLiteral("/bus"));
}

namespace {

// Passes on the caller's activation tokens, so the application can take the focus on the user's
// behalf. Unset variables add no entry. The returned variant is floating and is taken over by the
// call it is put into.
GVariant* platformData() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        g_variant_builder_add(&builder, "{sv}", "activation-token", g_variant_new_string(token.constData()));
    const QByteArray startup = qgetenv("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty())
        g_variant_builder_add(&builder, "{sv}", "desktop-startup-id",
                              g_variant_new_string(startup.constData()));
    return g_variant_builder_end(&builder);
}

// 0, or the errno of the start.
int start(const QString& application, const QString& url) {
    const QByteArray program = QFile::encodeName(application);
    const QByteArray argument = url.toUtf8();
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(argument.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Pointing input, output and error at /dev/null keeps the application from holding the
    // helper's pipes or terminal open after the helper exits.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // A session of its own detaches the application from the caller's terminal and process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not search PATH, so the program must be
    // given as a path.
    const int result = posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result;
}

}  // namespace

QString applicationPath() {
    const QString here = programDirectory();
    QString candidate = here + QStringLiteral("/OrvaneHalvern");
    // From "/usr/libexec/orvane-halvern" the suffix is cut off, leaving "/usr", and the result is
    // "/usr/bin/OrvaneHalvern". The -1 leaves out the terminator that sizeof counts.
    if (!QFileInfo::exists(candidate) && here.endsWith(QLatin1String("/libexec/orvane-halvern")))
        candidate = here.left(here.size() - int(sizeof("/libexec/orvane-halvern") - 1)) +
                    QStringLiteral("/bin/OrvaneHalvern");
    const QFileInfo info(candidate);
    if (!info.isFile() || !info.isExecutable()) return {};
    return candidate;
}

int open(const QString& url, const QString& application) {
    GDBusConnection* connection = nullptr;
    if (sessionBusConfigured()) connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&uris, "s", url.toUtf8().constData());
        GError* error = nullptr;
        // Building the parameters uses up both the URI builder and the platform data, so neither
        // is freed here.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "local.halvern.Orvane", "/local/halvern/Orvane", "org.freedesktop.Application",
            "Open", g_variant_new("(as@a{sv})", &uris, platformData()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            60000, nullptr, &error);
        g_object_unref(connection);
        if (reply) {
            g_variant_unref(reply);
            return 0;
        }
        // These two errors show that no application received the URL. After another error, such as
        // a timeout, it may already be at work, and starting the binary could open the request
        // twice.
        const bool nobody = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        g_clear_error(&error);
        if (!nobody) return 1;
    }
    return start(application, url);
}

int send(HalvernAction action, const QStringList& paths) {
    if (paths.isEmpty()) return 0;
    QStringList absolute;
    for (const QString& path : paths) {
        // One empty path drops the whole request without a notice.
        if (path.isEmpty()) return 0;
        // Nautilus scripts get names relative to the shown folder.
        QString full = path.startsWith(QLatin1Char('/')) ? path : QFileInfo(path).absoluteFilePath();
        // A trailing slash marks a folder, and isArchive() relies on it, so it is put back if
        // making the path absolute removed it.
        if (path.endsWith(QLatin1Char('/')) && !full.endsWith(QLatin1Char('/'))) full += QLatin1Char('/');
        absolute << full;
    }
    const FinderSettings settings = FinderSettings::read();
    const FinderText text = FinderText::active(settings);
    // With the setting on, the gate is not even built and the mount table stays unread.
    if (!settings.externalVolumes && !VolumeGate().allows(absolute)) {
        FinderNotice::tell(FinderNotice::Reason::externalVolume, action, text);
        return 0;
    }
    // Runs the menu's own rules again, because a static entry can be clicked for items it does not
    // fit.
    const QList<FinderChoice> offered = FinderMenu::choices(
        absolute, settings.format,
        [&text](const QString& key, const QString& fallback) { return text.text(key, fallback); });
    bool listed = false;
    for (const FinderChoice& choice : offered)
        if (choice.action == action) listed = true;
    if (!listed) {
        FinderNotice::tell(FinderNotice::Reason::notApplicable, action, text);
        return 0;
    }

    const QString application = applicationPath();
    if (application.isEmpty()) return 0;
    QStringList urls;
    for (const QString& path : absolute) urls << HalvernSelection::fileUrlText(path);
    HalvernSelection::Request request;
    try {
        request = HalvernSelection::request(action, urls);
    } catch (const HalvernSelection::HandoffError& error) {
        FinderLog::couldNotPrepare(error.code());
        return 1;
    }
    const int code = open(request.url, application);
    if (code != 0) {
        // The request was stored for an application that will not collect it, so it is given up
        // here.
        HalvernSelection::release(request.id);
        FinderLog::dispatchFailed(code);
        return 1;
    }
    FinderLog::dispatched(rawValue(action));
    return 0;
}

}  // namespace halvern::FinderSend
