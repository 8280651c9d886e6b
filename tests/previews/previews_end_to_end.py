#!/usr/bin/python3
"""Member previews in the real application under Xvfb on the xcb platform, as a
user meets them: a zip of three photos, a one-page PDF, a text, a short video
and a 90 MiB log opened in the tiles view shows the photos' and the PDF's
thumbnails and the text's card, while the log keeps its icon and is never
extracted (every file written under the scratch base is watched through
inotify); the inspector follows the selection (its name, read through the
accessibility bus, and its picture); Space opens the quick preview panel for
a photo, the PDF, the text and the video, Escape closes it; and closing the
window leaves no scratch folder behind.

    private-session previews_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import ctypes, json, os, shutil, struct, subprocess, sys, tempfile, threading, time

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, close_window, eventually, failures, geometry, name_of, windows, xdo  # noqa: E402,E501
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_session import start_xvfb  # noqa: E402

RED, GREEN, BLUE = (0xe0, 0x18, 0x18), (0x18, 0xc0, 0x18), (0x18, 0x18, 0xe0)
ORANGE, TEAL = (0xe0, 0xa0, 0x18), (0x18, 0xb0, 0xb0)
LOG = "b-server.log"
LOG_BYTES = 90 * 1024 * 1024
# The inspector's fixed width and the card's margin around it, right of the browser.
INSPECTOR = 270 + 12


def screen(name):
    """The whole screen as rows of RGB bytes (and a PNG of it when pictures are kept)."""
    path = os.path.join(os.environ["HOME"], name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True)
    if SHOTS:
        shutil.copy(path, os.path.join(SHOTS, "e2e-" + name + ".png"))
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


def pixel(shot, x, y):
    width, _, raw = shot
    i = (y * width + x) * 3
    return raw[i], raw[i + 1], raw[i + 2]


def blob(shot, colour, region):
    """The middle and the pixel count of the pixels near `colour` inside region (left, top, right,
    bottom), sampled every second pixel: a thumbnail of a flat picture of that colour."""
    width, _, raw = shot
    left, top, right, bottom = region
    xs, ys = [], []
    for y in range(top, bottom, 2):
        row = y * width * 3
        for x in range(left, right, 2):
            i = row + x * 3
            if abs(raw[i] - colour[0]) < 40 and abs(raw[i + 1] - colour[1]) < 40 and abs(raw[i + 2] - colour[2]) < 40:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None, 0
    return (sorted(xs)[len(xs) // 2], sorted(ys)[len(ys) // 2]), len(xs)


def widest_line(shot, region):
    """The longest horizontal run of one colour other than the tile's background inside region: a
    text card's frame spans its 120 points, while a type icon is at most 84 wide."""
    left, top, right, bottom = region
    background = pixel(shot, left, top)
    best = 0
    for y in range(top, bottom):
        run, last = 0, None
        for x in range(left, right):
            p = pixel(shot, x, y)
            if max(abs(p[k] - background[k]) for k in range(3)) < 8:
                run, last = 0, None
                continue
            if last is not None and max(abs(p[k] - last[k]) for k in range(3)) < 12:
                run += 1
            else:
                run = 1
            last = p
            best = max(best, run)
    return best


def marks(shot, region):
    """How many pixels inside region differ from its top-left corner's colour: something is drawn."""
    left, top, right, bottom = region
    background = pixel(shot, left, top)
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if max(abs(a - b) for a, b in zip(pixel(shot, x, y), background)) > 30)


def panels(pid, main):
    return [w for w in windows(pid) if w != main]


def write_pdf(path, colour, size=(300, 400)):
    """A one-page PDF whose page is filled with `colour`, written out by hand (cross-reference
    offsets included), so no converter's security policy stands in the way."""
    r, g, b = (c / 255.0 for c in colour)
    content = ("%.3f %.3f %.3f rg 0 0 %d %d re f\n" % (r, g, b, size[0], size[1])).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R /Resources << >> >>" % size,
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    with open(path, "wb") as f:
        f.write(out)


class ScratchWatch:
    """Every file created, moved in or written to anywhere under a folder, through inotify: each
    new folder is watched as soon as it is seen and listed at once, so nothing made in it before
    the watch took is missed. `seen` holds the names, `largest` the biggest size closed after a
    write (found while the file still stood)."""
    IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE, IN_ISDIR = 0x8, 0x80, 0x100, 0x40000000

    def __init__(self, top):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}
        self.seen = set()
        self.largest = (0, None)
        self.stop = False
        self.lock = threading.Lock()
        self.add(top)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def add(self, folder):
        mask = self.IN_CREATE | self.IN_MOVED_TO | self.IN_CLOSE_WRITE
        number = self.libc.inotify_add_watch(self.fd, folder.encode(), mask)
        if number < 0:
            return
        self.folders[number] = folder
        try:
            entries = list(os.scandir(folder))
        except OSError:
            return
        for entry in entries:
            self.note(entry.path, entry.is_dir(follow_symlinks=False))

    def note(self, path, folder):
        with self.lock:
            self.seen.add(os.path.basename(path))
        if folder:
            self.add(path)
        else:
            self.measure(path)

    def measure(self, path):
        try:
            size = os.lstat(path).st_size
        except OSError:
            return
        with self.lock:
            if size > self.largest[0]:
                self.largest = (size, os.path.basename(path))

    def run(self):
        import select
        while not self.stop:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            at = 0
            while at + 16 <= len(data):
                number, mask, _, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].split(b"\0", 1)[0].decode(errors="replace")
                at += 16 + length
                folder = self.folders.get(number)
                if folder is None or not name:
                    continue
                path = os.path.join(folder, name)
                if mask & self.IN_CLOSE_WRITE:
                    self.measure(path)
                else:
                    self.note(path, bool(mask & self.IN_ISDIR))

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.fd)


class Accessibility:
    """The application's accessibility tree on the session's accessibility bus (the bus's launcher
    is started by the session bus on the first call)."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), 0, 30000, None).unpack()[0]
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, node, method, signature):
        try:
            return self.bus.call_sync(node[0], node[1], "org.a11y.atspi.Accessible", method, None,
                                      self.GLib.VariantType(signature), 0, 10000, None).unpack()[0]
        except Exception:  # an object that went away between two calls
            return None

    def name(self, node):
        try:
            value = self.bus.call_sync(node[0], node[1], "org.freedesktop.DBus.Properties", "Get",
                                       self.GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")),
                                       self.GLib.VariantType("(v)"), 0, 10000, None).unpack()[0]
        except Exception:
            return None
        return value

    def children(self, node):
        return [tuple(child) for child in self.call(node, "GetChildren", "(a(so))") or []]

    def applications(self):
        return self.children(("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"))

    def find(self, node, wanted):
        """The parent of the first node below `node` (depth first) whose name is `wanted`, or None."""
        stack = [(node, None)]
        while stack:
            current, parent = stack.pop()
            if self.name(current) == wanted:
                return parent
            stack.extend((child, current) for child in reversed(self.children(current)))
        return None

    def names_below(self, node):
        names, stack = [], [node]
        while stack:
            current = stack.pop()
            names.append(self.name(current))
            stack.extend(reversed(self.children(current)))
        return names


def main():
    work = tempfile.mkdtemp(prefix="previews-e2e-")
    processes = []
    watch = None
    try:
        number = start_xvfb(processes, "1400x900x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home", "TMPDIR": work + "/tmp",
            # The inspector's texts are read through the accessibility bus, which Qt joins only when
            # asked to without a screen reader.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "tmp", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        os.chmod(work + "/tmp", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            json.dump({"appLanguage": "zh-Hans", "mainView": "grid"}, f)
        files = work + "/files"
        # Flat pictures in colours no icon uses, so their thumbnails can be found on the screen. The
        # names order the tiles: the first row is the red photo, the log, the text and the green
        # photo; the blue photo, the PDF and the video follow.
        subprocess.run(["convert", "-size", "640x480", "xc:#e01818", files + "/a-red.jpg"], check=True)
        subprocess.run(["convert", "-size", "480x640", "xc:#18c018", files + "/d-green.jpg"], check=True)
        subprocess.run(["convert", "-size", "400x300", "xc:#1818e0", files + "/e-blue.png"], check=True)
        write_pdf(files + "/f-page.pdf", ORANGE)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=0x18b0b0:size=320x240:rate=10:duration=2", "-c:v", "libvpx", "-deadline",
                        "realtime", "-cpu-used", "8", files + "/g-clip.webm"], check=True)
        with open(files + "/c-notes.txt", "w") as f:
            f.write("购物清单\nmilk\nbread\n")
        line = b"2026-12-27 10:00:00 INFO request served in 12 ms from the cache of the front server\n"
        with open(files + "/" + LOG, "wb") as f:
            block = line * (1024 * 1024 // len(line) + 1)
            left = LOG_BYTES
            while left:
                f.write(block[:min(left, len(block))])
                left -= min(left, len(block))
        members = ["a-red.jpg", LOG, "c-notes.txt", "d-green.jpg", "e-blue.png", "f-page.pdf", "g-clip.webm"]
        archive = work + "/photos.zip"
        subprocess.run(["7zz", "a", "-tzip", "-mx=1", "-bd", archive, *members], cwd=files, check=True,
                       capture_output=True)
        os.unlink(files + "/" + LOG)

        watch = ScratchWatch(work + "/tmp")
        app = subprocess.Popen([BIN + "/OrvaneHalvern", archive], stderr=open(work + "/stderr", "w"))
        processes.append(app)
        window = eventually(lambda: next((w for w in windows(app.pid) if "photos.zip" in name_of(w)), None), 20)
        check(bool(window), "the window shows the archive")
        if not window:
            return
        left, top, width, height = geometry(window)
        # The browser starts below the menu bar (about 23 pixels) and ends at the inspector.
        grid = (left, top + 23, left + width - INSPECTOR, top + height)
        inspector = (left + width - INSPECTOR, top + 23, left + width, top + height)
        found = {}
        wanted = {"red": RED, "green": GREEN, "blue": BLUE, "pdf": ORANGE}
        end = time.time() + 30
        while time.time() < end:
            shot = screen("grid")
            found = {key: blob(shot, colour, grid) for key, colour in wanted.items()}
            if all(count > 200 for _, count in found.values()):
                break
            time.sleep(0.3)
        (red, red_count), (green, green_count) = found["red"], found["green"]
        check(red is not None and red_count > 200, "the red photo's thumbnail shows in its tile (%d)" % red_count)
        check(green is not None and green_count > 200,
              "the green photo's thumbnail shows in its tile (%d)" % green_count)
        check(found["blue"][1] > 200, "the blue PNG's thumbnail shows in its tile (%d)" % found["blue"][1])
        check(found["pdf"][1] > 200, "the PDF's first page shows in its tile (%d)" % found["pdf"][1])
        if red and green:
            # Each picture keeps its shape: the landscape one is wider than tall, the portrait one taller.
            check(red[1] == green[1] or abs(red[1] - green[1]) < 40, "both tiles sit on the first row")
        if not red or not green:
            return

        # The first row holds four tiles at one pitch; their pictures share one middle line.
        pitch = (green[0] - red[0]) // 3
        box = lambda column: (red[0] + column * pitch - 62, red[1] - 52, red[0] + column * pitch + 62, red[1] + 52)
        card = eventually(lambda: widest_line(screen("grid-cards"), box(2)) >= 100, 20)
        check(card, "the text shows as a card in its tile")
        shot = screen("grid-cards")
        log_line, log_marks = widest_line(shot, box(1)), marks(shot, box(1))
        check(log_line < 90 and log_marks > 300,
              "the 90 MiB log shows its icon, not a card (widest line %d, %d marks)" % (log_line, log_marks))

        # The inspector: its pane is found once by its heading; its content is read again on each look.
        try:
            a11y = Accessibility()
        except Exception as error:  # no accessibility bus launcher on this machine
            check(False, "the session starts its accessibility bus: %s" % error)
            return
        application = eventually(lambda: next(iter(a11y.applications()), None), 20)
        # With nothing selected the pane's heading names the archive's details.
        pane = eventually(lambda: a11y.find(application, "压缩包详情") if application else None, 30)
        check(bool(pane), "the inspector is on the accessibility bus")
        if not pane:
            return

        def shown():
            """(picture's name, the name under it) in the inspector."""
            names = [n for n in a11y.names_below(pane) if n]
            for picture in ("所选项目缩略图", "压缩包缩略图"):
                if picture in names:
                    at = names.index(picture)
                    return picture, names[at + 1] if at + 1 < len(names) else None
            return None, None

        check(shown() == ("压缩包缩略图", "photos.zip"), "with nothing selected it shows the archive: %s"
              % (shown(),))

        def select(point, name):
            """A click on a tile; the inspector names the member once the selection took."""
            xdo("mousemove", str(point[0]), str(point[1]), "click", "1")
            return eventually(lambda: shown() == ("所选项目缩略图", name), 15)

        check(select(red, "a-red.jpg"), "a click on the red photo shows it in the inspector: %s" % (shown(),))
        red_inside = eventually(lambda: blob(screen("inspector-red"), RED, inspector)[1] > 2000, 20)
        check(red_inside, "the inspector shows the red photo's picture")
        log_point = (red[0] + pitch, red[1])
        check(select(log_point, LOG), "a click on the log moves the inspector to it: %s" % (shown(),))
        shot = screen("inspector-log")
        check(blob(shot, RED, inspector)[1] < 50, "the red picture left the inspector with the selection")
        check(select((red[0] + 2 * pitch, red[1]), "c-notes.txt"),
              "a click on the text moves the inspector to it: %s" % (shown(),))
        screen("inspector-text")

        def quick_look(point, name, colour, shot_name, least):
            """Selects the tile, presses Space: the panel titled `name` shows `colour`; Escape closes it."""
            check(select(point, name), "%s is selected" % name)
            xdo("key", "space")
            panel = eventually(lambda: next((w for w in panels(app.pid, window) if name in name_of(w)), None), 15)
            check(bool(panel), "Space opens the quick preview panel titled %s" % name)
            if not panel:
                return None
            pl, pt, pw, ph = geometry(panel)
            inside = eventually(lambda: blob(screen(shot_name), colour, (pl, pt, pl + pw, pt + ph))[1] > least, 20)
            check(inside, "the panel shows %s itself" % name)
            xdo("key", "Escape")
            check(eventually(lambda: panel not in windows(app.pid), 10), "Escape closes the panel of %s" % name)
            return (pw, ph)

        size = quick_look(red, "a-red.jpg", RED, "panel-photo", 5000)
        if size:
            check(size == (650, 470), "the panel is 650 x 470 (%d x %d)" % size)
        pdf = found["pdf"][0]
        if pdf:
            quick_look(pdf, "f-page.pdf", ORANGE, "panel-pdf", 3000)
            # The video has no thumbnail: its tile follows the PDF's in the second row.
            quick_look((pdf[0] + pitch, pdf[1]), "g-clip.webm", TEAL, "panel-video", 3000)

        # The text member: two steps to the right of the red photo, then Space; the panel is reused
        # with the new title.
        check(select(red, "a-red.jpg"), "the red photo is selected again")
        xdo("key", "Right", "Right")
        check(eventually(lambda: shown() == ("所选项目缩略图", "c-notes.txt"), 15), "two steps right reach the text")
        xdo("key", "space")
        text_panel = eventually(
            lambda: next((w for w in panels(app.pid, window) if "c-notes.txt" in name_of(w)), None), 15)
        check(bool(text_panel), "Space on the text opens the panel titled c-notes.txt")
        if text_panel:
            screen("panel-text")
            xdo("key", "Escape")
            check(eventually(lambda: text_panel not in windows(app.pid), 10), "Escape closes it again")

        # Back in the grid after all this, the log still shows its icon.
        shot = screen("grid-end")
        check(widest_line(shot, box(1)) < 90 and marks(shot, box(1)) > 300, "the log still shows its icon")

        # Closing the window takes its scratch folder and its preview files with it.
        scratch = lambda: [n for n in os.listdir(work + "/tmp") if n.startswith("Nubrak-Workspace-")]
        close_window(window)
        check(eventually(lambda: window not in windows(app.pid), 10), "the window closes")
        check(eventually(lambda: not scratch(), 10), "no scratch folder is left: %s" % scratch())
        with watch.lock:
            seen, largest = set(watch.seen), watch.largest
        check(any(n.startswith("Nubrak-Workspace-") for n in seen) and "a-red.jpg" in seen,
              "the watch saw the scratch folders and the photo extracted into one")
        check(LOG not in seen and largest[0] < 80 * 1024 * 1024,
              "the log was never extracted (largest file written: %d bytes, %s)" % largest)
    finally:
        if watch:
            watch.close()
        for process in reversed(processes):
            process.kill()
            process.wait()
        if failures and os.path.exists(work + "/stderr"):
            sys.stderr.write(open(work + "/stderr").read()[-2000:])
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()
