/*
 * Asks the X server, over Qt's own connection, which window owns the CLIPBOARD selection, and
 * remembers the selection's atom between calls.
 */
#include "platform/ClipboardOwner.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace halvern {

std::optional<uint32_t> clipboardOwnerWindow() {
    if (!qGuiApp) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::nullopt;
    static xcb_connection_t* known = nullptr;
    static xcb_atom_t clipboard = XCB_ATOM_NONE;
    // The atom is asked for again when the connection changes. The two statics have no lock, which
    // is why callers must stay on one thread.
    if (known != connection) {
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!atom) return std::nullopt;
        clipboard = atom->atom;
        std::free(atom);
        known = connection;
    }
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    if (!reply) return std::nullopt;
    const uint32_t owner = reply->owner;
    // Replies from xcb are allocated with malloc and belong to the caller.
    std::free(reply);
    return owner;
}

}  // namespace halvern
