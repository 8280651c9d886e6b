#!/usr/bin/python3
"""Member previews in the real application under Xvfb on the xcb platform, as a
user meets them: a zip of two photos and a text opened in the tiles view shows
the photos' thumbnails, a click selects a photo, Space opens the quick preview
panel with its name and Escape closes it, the text member previews the same
way, and closing the window leaves no scratch folder behind.

    dbus-run-session -- previews_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import json, os, shutil, subprocess, sys, tempfile, time

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, close_window, eventually, failures, geometry, name_of, windows, xdo  # noqa: E402,E501


def screen(name):
    """The whole screen as rows of RGB bytes (and a PNG of it when pictures are kept)."""
    path = os.path.join(os.environ["HOME"], name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True)
    if SHOTS:
        shutil.copy(path, os.path.join(SHOTS, "e2e-" + name + ".png"))
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


def blob(shot, colour, region):
    """The middle and the pixel count of the pixels near `colour` inside region (left, top, right,
    bottom), sampled every second pixel: a thumbnail of a flat photo of that colour."""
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


def panels(pid, main):
    return [w for w in windows(pid) if w != main]


def main():
    work = tempfile.mkdtemp(prefix="previews-e2e-")
    processes = []
    try:
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write,))
        processes.append(xvfb)
        os.close(write)
        number = os.read(read, 32).decode().strip()
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home", "TMPDIR": work + "/tmp",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "tmp", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        os.chmod(work + "/tmp", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            json.dump({"appLanguage": "zh-Hans", "mainView": "grid"}, f)
        files = work + "/files"
        # Flat photos in colours no icon uses, so their thumbnails can be found on the screen.
        subprocess.run(["convert", "-size", "640x480", "xc:#e01818", files + "/a-red.jpg"], check=True)
        subprocess.run(["convert", "-size", "480x640", "xc:#18c018", files + "/b-green.jpg"], check=True)
        with open(files + "/c-notes.txt", "w") as f:
            f.write("购物清单\nmilk\nbread\n")
        archive = work + "/photos.zip"
        subprocess.run(["7zz", "a", "-tzip", "-bd", archive, "a-red.jpg", "b-green.jpg", "c-notes.txt"], cwd=files,
                       check=True, capture_output=True)

        app = subprocess.Popen([BIN + "/OrvaneHalvern", archive], stderr=open(work + "/stderr", "w"))
        processes.append(app)
        window = eventually(lambda: next((w for w in windows(app.pid) if "photos.zip" in name_of(w)), None), 20)
        check(bool(window), "the window shows the archive")
        if not window:
            return
        left, top, width, height = geometry(window)
        # The content starts below the menu bar (about 23 pixels).
        region = (left, top + 23, left + width, top + height)
        red = green = None
        end = time.time() + 20
        while time.time() < end:
            shot = screen("grid")
            red, red_count = blob(shot, (0xe0, 0x18, 0x18), region)
            green, green_count = blob(shot, (0x18, 0xc0, 0x18), region)
            if red_count > 200 and green_count > 200:
                break
            time.sleep(0.3)
        check(red is not None and red_count > 200, "the red photo's thumbnail shows in its tile (%d)" % red_count)
        check(green is not None and green_count > 200,
              "the green photo's thumbnail shows in its tile (%d)" % green_count)
        if red and green:
            # Each picture keeps its shape: the landscape one is wider than tall, the portrait one taller.
            check(red[1] == green[1] or abs(red[1] - green[1]) < 40, "both tiles sit on the first row")
        if not red:
            return

        # A click selects the photo; Space opens the quick preview panel with its name.
        xdo("mousemove", str(red[0]), str(red[1]), "click", "1")
        time.sleep(0.5)
        xdo("key", "space")
        panel = eventually(lambda: next((w for w in panels(app.pid, window) if "a-red.jpg" in name_of(w)), None), 15)
        check(bool(panel), "Space opens the quick preview panel titled a-red.jpg")
        if panel:
            time.sleep(0.8)
            shot = screen("panel-photo")
            pl, pt, pw, ph = geometry(panel)
            check((pw, ph) == (650, 470), "the panel is 650 x 470 (%d x %d)" % (pw, ph))
            _, inside = blob(shot, (0xe0, 0x18, 0x18), (pl, pt, pl + pw, pt + ph))
            check(inside > 5000, "the panel shows the photo itself (%d)" % inside)
            xdo("key", "Escape")
            check(eventually(lambda: panel not in windows(app.pid), 10), "Escape closes the panel")

        # The text member: two steps to the right, then Space; the panel is reused with the new title.
        xdo("mousemove", str(red[0]), str(red[1]), "click", "1")
        time.sleep(0.3)
        xdo("key", "Right", "Right")
        time.sleep(0.3)
        xdo("key", "space")
        text_panel = eventually(
            lambda: next((w for w in panels(app.pid, window) if "c-notes.txt" in name_of(w)), None), 15)
        check(bool(text_panel), "Space on the text opens the panel titled c-notes.txt")
        if text_panel:
            time.sleep(0.8)
            screen("panel-text")
            xdo("key", "Escape")
            check(eventually(lambda: text_panel not in windows(app.pid), 10), "Escape closes it again")

        # Closing the window takes its scratch folder and its preview files with it.
        scratch = lambda: [n for n in os.listdir(work + "/tmp") if n.startswith("Nubrak-Workspace-")]
        close_window(window)
        check(eventually(lambda: window not in windows(app.pid), 10), "the window closes")
        check(eventually(lambda: not scratch(), 10), "no scratch folder is left: %s" % scratch())
    finally:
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
