#!/usr/bin/python3
"""The home page and the welcome guide in the real application under Xvfb on
the xcb platform, on the private bus of dbus-run-session: six seeded recent
archives, each row's time label read from the window's accessibility tree and
held against the labels' rules for that entry's time (again once a row's window
has closed: "刚关闭"), a row opens its archive, a row's option reveals it
through a fake org.freedesktop.FileManager1, and the settings' welcome card
opens the guide that Return walks to its last step.

    dbus-run-session -- home_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import ctypes, json, os, shutil, subprocess, sys, tempfile, time
from datetime import datetime, timezone, timedelta

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from accessible_tree import ApplicationTree, accessibility_bus, application_environment  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
EPOCH = datetime(2001, 1, 1, tzinfo=timezone.utc)
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def eventually(condition, limit=30.0):
    end = time.time() + limit
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def windows(pid):
    return xdo("search", "--onlyvisible", "--pid", str(pid))


def name_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                         text=True).stdout
    values = dict(line.split("=") for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def close_window(window):
    """Asks a window to close as a window manager would (WM_DELETE_WINDOW)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    display = x.XOpenDisplay(None)

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    # The display pointer must not be cut to an int on its way back in.
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XFlush(display)
    x.XCloseDisplay(display)


def stored_settings(config_home):
    """The application's settings file under an XDG config folder; {} when it is absent or
    unreadable (as while the application rewrites it)."""
    try:
        with open(config_home + "/OrvaneHalvern/settings.json") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def open_settings(app, window, on_menu=None):
    """The window's first menu, its third item "设置…"; the settings window, or None. The keys go
    once the menu has come up (a window of the application's more); a click that came before the
    window took clicks is made again; `on_menu` is called while the menu is open."""
    end = time.time() + 120
    while time.time() < end:
        xdo("windowraise", window)
        before = set(windows(app.pid))
        left, top, width, height = geometry(window)
        xdo("mousemove", str(left + 30), str(top + 12), "click", "1")
        if not eventually(lambda: set(windows(app.pid)) - before, 5):
            continue
        if on_menu:
            on_menu()
        xdo("key", "Down", "Down", "Down", "Return")
        found = eventually(lambda: [w for w in windows(app.pid) if w != window and "设置" in name_of(w)], 60)
        if found:
            return found[0]
        xdo("key", "Escape")
    return None


def row_height(visible):
    rows = max(round(visible / 68.0), 1)
    return int(visible / rows + 0.5)


def row_point(window, index):
    """The middle of recent row `index` on the screen, by the page's layout rules."""
    left, top, width, height = geometry(window)
    intro = min(int(0.415 * width), 440)
    list_top = 8 + 26 + 32 + 9
    visible = height - 16 - 52 - 32 - 9
    step = row_height(visible)
    return left + intro + (width - intro - 8) // 2, top + list_top + index * step + step // 2


def time_label(opened, now, closed=None):
    """The label a recent row shows at `now` for an entry opened at `opened` (None: no date)
    whose window closed at `closed` (None: not closed in this run)."""
    if closed is not None and (now - closed).total_seconds() < 300:
        return "刚关闭"
    if opened is None:
        return ""
    age = (now - opened).total_seconds()
    if age < 60:
        return "刚刚"
    if age < 3600:
        return "%d 分钟前" % (age // 60)
    if age < 86400:
        return "%d 小时前" % (age // 3600)
    # Month and day in local time, with the year once the opening lies in an earlier year.
    day, today = opened.astimezone(), now.astimezone()
    if day.year == today.year:
        return "%d月%d日" % (day.month, day.day)
    return "%d年%d月%d日" % (day.year, day.month, day.day)


def labels_between(opened, since, until, closed=None):
    """Every label the rules give for some moment from `since` to `until`: the page builds its
    rows at a moment in between that the test does not see."""
    found, moment = [], since
    while moment < until:
        found.append(time_label(opened, moment, closed))
        moment += timedelta(seconds=1)
    found.append(time_label(opened, until, closed))
    return list(dict.fromkeys(found))


def recent_rows(tree, window_title):
    """The recent rows the window shows, top to bottom, as (archive path, time label), read
    from its accessibility tree: a row is described by its archive's path, and its label is the
    text of its labels (none for an entry without a date)."""
    window = tree.window(window_title)
    if window is None:
        return []
    rows = []
    for node in window.walk():
        try:
            if node.role() == "filler" and node.description().startswith("/"):
                rows.append((node.description(), " ".join(t for t in node.texts("label") if t)))
        except Exception:  # a row rebuilt while it was read: the caller reads again
            return []
    return rows


def check_time_labels(tree, window_title, paths, opened, since, closed=None):
    """Reads the rows once all of `paths` show (in that order) and holds each row's label
    against the rules for its entry; `closed` maps a path to the moment its window closed."""
    # A row under the pointer shows its options in the label's place.
    xdo("mousemove", "0", "0")
    last = []

    def all_rows():
        last[:] = recent_rows(tree, window_title)
        return list(last) if [path for path, _ in last] == paths else None

    rows = eventually(all_rows)
    until = datetime.now(timezone.utc)
    check(bool(rows), "the page shows the rows %s (read: %s)" % (
        [os.path.basename(p) for p in paths], [os.path.basename(path) for path, _ in last]))
    for path, label in rows or []:
        wanted = labels_between(opened.get(path), since, until, (closed or {}).get(path))
        check(label in wanted, "%s reads %r (the rules give %s)" % (
            os.path.basename(path), label, " or ".join(repr(w) for w in wanted)))


FAKE_FILE_MANAGER = r"""
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
log = sys.argv[1]
xml = "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>"
info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
def call(conn, sender, path, iface, method, params, invocation):
    with open(log, "a") as f:
        f.write(json.dumps({"method": method, "items": params.unpack()[0]}) + "\n")
    invocation.return_value(None)
def acquired(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", info, call, None, None)
    open(log + ".ready", "w").close()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", 0, None, acquired, None)
GLib.MainLoop().run()
"""


def main():
    work = tempfile.mkdtemp(prefix="home-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1280x800x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        files = work + "/files"
        names = ["seconds.zip", "hours.zip", "month.zip", "year.zip", "nodate.zip", "closed.zip"]
        for name in names:
            with open(os.path.join(files, "inside.txt"), "w") as f:
                f.write(name)
            subprocess.run(["7zz", "a", "-tzip", name, "inside.txt"], cwd=files, check=True,
                           stdout=subprocess.DEVNULL)
        os.remove(os.path.join(files, "inside.txt"))
        now = datetime.now(timezone.utc)
        ages = {"seconds.zip": timedelta(seconds=20), "hours.zip": timedelta(hours=3),
                "month.zip": timedelta(days=33), "year.zip": timedelta(days=400),
                "closed.zip": timedelta(minutes=25)}
        paths = [os.path.join(files, n) for n in names]
        opened = {os.path.join(files, n): now - age for n, age in ages.items()}
        dates = {path: (moment - EPOCH).total_seconds() for path, moment in opened.items()}
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            json.dump({"recentArchives": paths, "recentArchiveDates": dates}, f)

        log = work + "/reveals.jsonl"
        processes.append(subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, log]))
        check(eventually(lambda: os.path.exists(log + ".ready")), "the fake file manager owns its name")

        # The page's texts are read as a screen reader reads them, on the session's accessibility bus.
        address = accessibility_bus()
        environment = dict(os.environ, **application_environment(address))
        since = datetime.now(timezone.utc)
        app = subprocess.Popen([BIN + "/OrvaneHalvern"], env=environment)
        processes.append(app)
        tree = ApplicationTree(address, app.pid)
        home = eventually(lambda: windows(app.pid))
        check(bool(home), "an empty window shows the home page")
        home = home[0]
        check_time_labels(tree, "QOLMA", paths, opened, since)
        if SHOTS:
            subprocess.run(["import", "-window", "root", SHOTS + "/e2e-home.png"])

        # Open the last row ("closed.zip"), then close its window: the row reads "刚关闭".
        x, y = row_point(home, 5)
        xdo("mousemove", str(x), str(y), "click", "1")
        window = eventually(lambda: [w for w in windows(app.pid) if "closed.zip" in name_of(w)])
        check(bool(window), "clicking a row opens that archive")
        closed_at = datetime.now(timezone.utc)
        if window:
            close_window(window[0])
            check(eventually(lambda: not [w for w in windows(app.pid) if "closed.zip" in name_of(w)]),
                  "the archive window closed")
        # A second start brings a window back with the page: the archive just opened comes
        # first and reads "刚关闭"; the others keep the labels of their times.
        subprocess.run([BIN + "/OrvaneHalvern"], timeout=30)
        home = eventually(lambda: windows(app.pid))
        check(bool(home), "a second start shows the page again")
        home = home[0]
        closed = os.path.join(files, "closed.zip")
        check_time_labels(tree, "QOLMA", [closed] + [p for p in paths if p != closed], opened, since,
                          {closed: closed_at})
        if SHOTS:
            subprocess.run(["import", "-window", "root", SHOTS + "/e2e-home-closed.png"])

        # The second row's option "在文件管理器中显示" (right click, second item).
        x, y = row_point(home, 1)
        xdo("mousemove", str(x), str(y), "click", "3")
        time.sleep(0.6)
        xdo("key", "Down", "Down", "Return")
        shown = eventually(lambda: os.path.exists(log) and open(log).read().strip())
        lines = [json.loads(line) for line in (shown or "").splitlines()]
        check(bool(lines) and lines[0]["method"] == "ShowItems", "the option calls ShowItems")
        check(bool(lines) and lines[0]["items"] == ["file://" + os.path.join(files, "seconds.zip")],
              "ShowItems names the second row's archive: %s" % (lines[0]["items"] if lines else None))

        # The settings button, then the welcome card's "重新显示", then Return to the end.
        left, top, width, height = geometry(home)
        xdo("mousemove", str(left + 14 + 18), str(top + height - 14 - 18), "click", "1")
        settings = eventually(lambda: [w for w in windows(app.pid) if w != home and "设置" in name_of(w)])
        check(bool(settings), "the settings window opens")
        if settings:
            time.sleep(0.8)
            sl, st, sw, sh = geometry(settings[0])
            if SHOTS:
                subprocess.run(["import", "-window", "root", SHOTS + "/e2e-settings.png"])
            # Focus moves to the card's button by the keyboard: the page's last control.
            xdo("key", "--window", settings[0], "shift+Tab")
            xdo("key", "space")
            guide = eventually(lambda: [w for w in windows(app.pid) if "欢迎使用QOLMA" in name_of(w)], 10)
            check(bool(guide), "重新显示 opens the guide at its first step")
            for _ in range(7):
                xdo("key", "Return")
                time.sleep(0.3)
            ready = eventually(lambda: [w for w in windows(app.pid) if "一切就绪" in name_of(w)], 10)
            check(bool(ready), "Return walks the guide to 一切就绪")
            if SHOTS:
                subprocess.run(["import", "-window", "root", SHOTS + "/e2e-ready.png"])
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
