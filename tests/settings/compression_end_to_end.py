#!/usr/bin/python3
"""The compression page in the real application under Xvfb on the xcb
platform, on the private bus of dbus-run-session, as a new user tries it: the
settings opened from the menu "设置…", the page "压缩", the tile "尽可能小";
then quick compression of a folder through `HalvernFinder send` makes a 7z
that `7zz t` accepts.

    dbus-run-session -- compression_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, eventually, xdo, windows, failures, stored_settings, open_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import settled  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None

# Where the sidebar row "压缩" may be, relative to the window: in the full
# frame (rows of 36 under a 114-point header) and in the shell's stand-in.
SIDEBAR_ROWS = [(100, 170), (100, 51)]
PURPLE = (0x7d, 0x4a, 0xff)


def pixels(window):
    """The window's picture as (width, height, RGB bytes), read back through a PPM."""
    data = subprocess.run("import -window %s ppm:- | convert - -depth 8 ppm:-" % window, shell=True,
                          capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:]


def selected_tile(window):
    """The selected purpose tile (left, top, width, height): the only purple block over 90 points high."""
    width, height, rgb = pixels(window)
    def purple(x, y):
        i = (y * width + x) * 3
        return all(abs(rgb[i + k] - PURPLE[k]) < 24 for k in range(3))
    columns = []
    for x in range(0, width, 2):
        run = best = top = best_top = 0
        for y in range(height):
            if purple(x, y):
                if run == 0:
                    top = y
                run += 1
                if run > best:
                    best, best_top = run, top
            else:
                run = 0
        if best > 90:
            columns.append((x, best_top, best))
    if not columns:
        return None
    left, top, high = columns[0]
    # Along a line just under the tile's top edge the tile is purple from side to side.
    right = left
    while right + 1 < width and purple(right + 1, top + 6):
        right += 1
    return left, top, right - left + 1, high


def settled_tile(window):
    """The selected tile once the page has settled: a tile's width, and the same in two pictures
    one after the other (a page still being drawn shows a sliver of purple, or none)."""
    first = selected_tile(window)
    if not first or first[2] < 60:
        return None
    return first if selected_tile(window) == first else None


def shot(work, name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)])


def main():
    work = tempfile.mkdtemp(prefix="compression-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1280x900x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "files/Photos/inner"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        photos = work + "/files/Photos"
        for name, text in (("a.txt", "alpha\n" * 500), ("inner/b.txt", "beta\n" * 300)):
            with open(os.path.join(photos, name), "w") as f:
                f.write(text)

        app = subprocess.Popen([BIN + "/OrvaneHalvern"])
        processes.append(app)
        home = eventually(lambda: windows(app.pid))
        check(bool(home), "an empty window shows")
        if not home:
            return 1
        home = home[0]

        settings = open_settings(app, home)
        check(bool(settings), "设置… opens the settings window")
        if not settings:
            return 1
        # The row is one of two places, and a window still coming up may miss a click: the rows
        # are clicked in turn until the page shows (clicking a row again changes nothing).
        tile = None
        end = time.time() + 120
        while not tile and time.time() < end:
            for x, y in SIDEBAR_ROWS:
                xdo("mousemove", "--window", settings, str(x), str(y), "click", "1")
                tile = eventually(lambda: settled_tile(settings), 5)
                if tile:
                    break
        check(bool(tile), "the page 压缩 shows with 通用分享 selected: %s" % (tile,))
        if not tile:
            return 1
        shot(work, "e2e-compression-page.png")

        # The fifth tile "尽可能小", four tiles of 8 points' spacing to the right of the first.
        left, top, width, height = tile
        xdo("mousemove", "--window", settings, str(left + 4 * (width + 8) + width // 2), str(top + height // 2),
            "click", "1")
        stored = eventually(lambda: stored_settings(work + "/config").get("defaultPurpose") == "small", 60)
        check(bool(stored), "the tile 尽可能小 selects small: %s" % stored_settings(work + "/config").get("defaultPurpose"))
        # The tile writes its keys one after another: wait for the last of them.
        eventually(lambda: stored_settings(work + "/config").get("compressionLevel") == 9, 60)
        values = stored_settings(work + "/config")
        check(values.get("defaultFormat") == "7z" and values.get("compressionLevel") == 9,
              "small brings 7z and level 9: %s %s" % (values.get("defaultFormat"), values.get("compressionLevel")))
        settled(settings)
        shot(work, "e2e-compression-small.png")

        # Quick compression from the file manager's menu.
        subprocess.run([BIN + "/HalvernFinder", "send", "compressQuick", "--", photos], timeout=120)
        made = work + "/files/Photos.7z"
        check(bool(eventually(lambda: os.path.exists(made) and os.path.getsize(made) > 0, 120)),
              "quick compression makes Photos.7z")
        # The archive is tested once 7zz accepts it: a check of a file still being written fails.
        eventually(lambda: subprocess.run(["7zz", "t", made], capture_output=True).returncode == 0, 60)
        tested = subprocess.run(["7zz", "t", made], capture_output=True, text=True)
        check(tested.returncode == 0 and "Everything is Ok" in tested.stdout, "7zz t accepts the archive")
        listed = subprocess.run(["7zz", "l", "-slt", made], capture_output=True, text=True).stdout
        check("Path = Photos/inner/b.txt" in listed or "Path = inner/b.txt" in listed,
              "the archive holds the folder's files")
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
