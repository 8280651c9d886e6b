"""What a running Qt application shows, read through its accessibility tree on the AT-SPI bus
of the test's own session bus (tests/support/private-session): a label's text, a table cell's
text, a window's title, as a screen reader would read them, without a screenshot.

    address = accessibility_bus()            # before the application starts
    env = application_environment(address)   # what the application needs to join that bus
    ...
    tree = ApplicationTree(address, app.pid) # once it runs
    for window in tree.windows(): ...

The bus is started by the session bus (at-spi-bus-launcher, activated there), so it ends with
the session like everything else below private-session.
"""
import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ACCESSIBLE = "org.a11y.atspi.Accessible"
ROOT = "/org/a11y/atspi/accessible/root"
# Bits of the state set (AtspiStateType).
STATE_SHOWING = 25


def accessibility_bus():
    """The address of the session's accessibility bus, started if it is not running yet."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 60000, None)
    return reply.unpack()[0]


def application_environment(address):
    """Variables under which a Qt application exposes its widgets on the session's
    accessibility bus whatever the desktop's settings say. The application asks the session bus
    for that bus itself, so it must be running already (accessibility_bus() first). The bus is
    not named through AT_SPI_BUS_ADDRESS: a Qt application given it that way joins the bus but
    may never put its objects there."""
    del address  # the session bus hands it to the application
    return {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


class Node:
    """One accessible object of the application."""

    def __init__(self, connection, owner, path):
        self.connection, self.owner, self.path = connection, owner, path

    def _call(self, interface, method, args=None, reply=None):
        return self.connection.call_sync(self.owner, self.path, interface, method, args,
                                         GLib.VariantType(reply) if reply else None,
                                         Gio.DBusCallFlags.NONE, 20000, None).unpack()

    def _property(self, name):
        return self._call("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, name)),
                          "(v)")[0]

    def name(self):
        return self._property("Name")

    def description(self):
        return self._property("Description")

    def role(self):
        """The role's name as AT-SPI spells it: "label", "table cell", "frame"..."""
        return self._call(ACCESSIBLE, "GetRoleName", None, "(s)")[0]

    def showing(self):
        words = self._call(ACCESSIBLE, "GetState", None, "(au)")[0]
        return len(words) > 0 and bool(words[0] & (1 << STATE_SHOWING))

    def press(self):
        """Does the node's first action (a button's click), as a screen reader's user would."""
        self._call("org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)), "(b)")

    def children(self):
        found = self._call(ACCESSIBLE, "GetChildren", None, "(a(so))")[0]
        return [Node(self.connection, owner, path) for owner, path in found]

    def walk(self, showing_only=True):
        """This node and every node below it, depth first in the order the application gives
        them; with showing_only, a node that is not on screen (and all below it) is left out.
        A node that went away while it was read is skipped."""
        try:
            if showing_only and not self.showing():
                return
            below = self.children()
        except GLib.Error:
            return
        yield self
        for child in below:
            yield from child.walk(showing_only)

    def texts(self, role, showing_only=True):
        """The names of the nodes of that role at and below this one, in order."""
        found = []
        for node in self.walk(showing_only):
            try:
                if node.role() == role:
                    found.append(node.name())
            except GLib.Error:
                continue
        return found


class ApplicationTree:
    """The accessible objects of the process `pid` on the accessibility bus at `address`."""

    def __init__(self, address, pid):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.pid = pid
        self.owner = None

    def _bus(self, method, args, reply):
        return self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 20000,
                                         None).unpack()

    def root(self):
        """The application's root object, or None while the process has not joined the bus."""
        if self.owner is None:
            for name in self._bus("ListNames", None, "(as)")[0]:
                if not name.startswith(":"):
                    continue
                try:
                    pid = self._bus("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
                except GLib.Error:
                    continue
                if pid == self.pid:
                    self.owner = name
                    break
        return Node(self.connection, self.owner, ROOT) if self.owner else None

    def windows(self):
        """The application's top-level windows on screen (their names are the window titles)."""
        root = self.root()
        if root is None:
            return []
        try:
            return [w for w in root.children() if w.showing()]
        except GLib.Error:
            return []

    def window(self, title_part):
        """The first window on screen whose title holds `title_part`, or None."""
        for window in self.windows():
            try:
                if title_part in window.name():
                    return window
            except GLib.Error:
                continue
        return None
