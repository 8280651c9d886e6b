// GDBus, not QtDBus: this runs before the application object exists, and a
// forwarding start must not load Qt's platform layer at all.
#include "platform/SecondStart.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace halvern::SecondStart {

namespace {

constexpr const char* kName = "local.halvern.Orvane";
constexpr const char* kPath = "/local/halvern/Orvane";
constexpr const char* kInterface = "org.freedesktop.Application";

// A bus that is really there: an address in the environment or the user's
// bus socket. Never autolaunch one for a second start.
bool busIsConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty variable counts as unset, here and for the runtime folder below.
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    const std::string socket = std::string(runtime) + "/bus";
    // This shows only that the socket file exists; whether a bus answers on it comes out when
    // connect() opens it.
    return access(socket.c_str(), F_OK) == 0;
}

// Opens a private connection instead of GLib's shared one, so forward() can close it without
// touching another user of the bus. Returns null on any failure; otherwise the caller owns the
// reference.
GDBusConnection* connect() {
    if (!busIsConfigured()) return nullptr;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return nullptr;
    }
    // The message-bus flag makes GLib register with the bus daemon (the Hello call), which has to
    // come before any other call on it.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    return connection;
}

// Asks the bus daemon, not the other instance. A failed call counts as "no owner", so the start
// then goes on as the first instance.
bool nameHasOwner(GDBusConnection* connection) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// Returns a floating variant, which the g_variant_new call in forward() takes over, so nobody
// unrefs it. With neither variable set it is an empty dictionary.
GVariant* platformData() {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token)
        g_variant_builder_add(&builder, "{sv}", "activation-token", g_variant_new_string(token));
    if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup && *startup)
        g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup));
    return g_variant_builder_end(&builder);
}

}  // namespace

std::string uriOfArgument(const std::string& argument) {
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    // "mailto:a" passes unchanged, while "./a:b.txt" starts with no letter and becomes a file URI.
    if (!argument.empty() && argument[0] != '/' && std::regex_search(argument, scheme)) return argument;
    GFile* file = g_file_new_for_commandline_arg(argument.c_str());
    gchar* uri = g_file_get_uri(file);
    std::string result = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return result;
}

Outcome forward(const std::vector<std::string>& arguments) {
    GDBusConnection* connection = connect();
    if (!connection) {
        std::fputs("OrvaneHalvern: no session bus; this instance runs on its own.\n", stderr);
        return Outcome::noBus;
    }
    // Stays `first` unless a reply arrives, so a failed forward still ends in a running
    // application.
    Outcome outcome = Outcome::first;
    if (nameHasOwner(connection)) {
        GVariant* parameters = nullptr;
        const char* method = "Activate";
        if (arguments.empty()) {
            parameters = g_variant_new("(@a{sv})", platformData());
        } else {
            GVariantBuilder uris;
            g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
            // Paths are resolved here because the running instance may have another working
            // folder.
            for (const std::string& argument : arguments)
                g_variant_builder_add(&uris, "s", uriOfArgument(argument).c_str());
            parameters = g_variant_new("(as@a{sv})", &uris, platformData());
            method = "Open";
        }
        GError* error = nullptr;
        // The owner may have gone since the check above; NO_AUTO_START keeps the bus from
        // launching a new one to take the call. The call waits for the reply, and one that misses
        // GLib's default timeout counts as a failure too.
        GVariant* reply =
            g_dbus_connection_call_sync(connection, kName, kPath, kInterface, method, parameters, nullptr,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            outcome = Outcome::forwarded;
        } else {
            // The other instance went away meanwhile, or refused: run as the first.
            g_clear_error(&error);
        }
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return outcome;
}

}  // namespace halvern::SecondStart
