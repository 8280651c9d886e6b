#!/usr/bin/python3
"""The page "解压" in the real application under Xvfb on the xcb platform, on the private
bus of dbus-run-session, as a new user meets it: the settings opened from "设置…", the page
chosen in the sidebar, "双击时快速解压" switched on, then an archive opened the way the file
manager opens it (the program given its path) is extracted beside itself with no window,
and the result revealed through a fake org.freedesktop.FileManager1.

    dbus-run-session -- tests/support/on-xvfb extraction_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import FAKE_FILE_MANAGER, check, eventually, failures, geometry, name_of, windows, xdo, stored_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import click_and_settle, settled  # noqa: E402
from e2e_session import end_processes  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)])


def main():
    work = tempfile.mkdtemp(prefix="extraction-e2e-")
    processes = []
    try:
        os.environ.update({
            "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "files/src/pack"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        files = work + "/files"
        for name in ("one.txt", "two.txt"):
            with open(os.path.join(files, "src/pack", name), "w") as f:
                f.write(name)
        subprocess.run(["7zz", "a", "-tzip", files + "/holiday.zip", "pack"], cwd=files + "/src", check=True,
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(files + "/src")

        log = work + "/reveals.jsonl"
        processes.append(subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, log]))
        check(eventually(lambda: os.path.exists(log + ".ready")), "the fake file manager owns its name")

        app = subprocess.Popen([BIN + "/OrvaneHalvern"])
        processes.append(app)
        home = eventually(lambda: windows(app.pid))
        check(bool(home), "an empty window shows the home page")
        if not home:
            return 1
        home = home[0]
        # The page drawn at its final size, so its corner button is where it is looked for.
        settled(home)

        # "设置…" at the home page's lower left corner.
        left, top, width, height = geometry(home)
        xdo("mousemove", str(left + 14 + 18), str(top + height - 14 - 18), "click", "1")
        settings = eventually(lambda: [w for w in windows(app.pid) if w != home and "设置" in name_of(w)])
        check(bool(settings), "设置… opens the settings window")
        if not settings:
            return 1
        settings = settings[0]
        # The window at its final size with its first page drawn, so the sidebar takes clicks.
        check(settled(settings) is not None, "the settings window is drawn")
        sl, st, sw, sh = geometry(settings)
        # "解压", the sidebar's third row (the sidebar's rows are in a fixed order).
        check(click_and_settle(settings, 100, 210) is not None, "the sidebar's 解压 shows its page")
        shot("e2e-extraction-page.png")
        # The switch "双击时快速解压": the first row's control, at the right edge of the page
        # (margin 32, row padding 20, half the switch's 54) and the middle of the first row
        # (below the title and the card's title); a few heights are tried, since text
        # heights vary with fonts. Nothing else on those heights reacts to a click.
        for y in range(150, 200, 6):
            xdo("mousemove", str(sl + sw - 32 - 20 - 27), str(st + y), "click", "1")
            if eventually(lambda: stored_settings(work + "/config").get("defaultOpenAction") == "extract", 1.5):
                break
        check(eventually(lambda: stored_settings(work + "/config").get("defaultOpenAction") == "extract", 10),
              "双击时快速解压 stores extract: %s" % stored_settings(work + "/config").get("defaultOpenAction"))
        shot("e2e-extraction-on.png")

        # The file manager opens the archive by giving the program its path.
        before = set(windows(app.pid))
        subprocess.run([BIN + "/OrvaneHalvern", files + "/holiday.zip"], timeout=60)
        extracted = files + "/pack/one.txt"
        check(eventually(lambda: os.path.exists(extracted) and os.path.exists(files + "/pack/two.txt")),
              "the archive is extracted beside itself: %s" % os.listdir(files))
        # The reveal is the run's last step: a window for the archive would be there by then.
        shown = eventually(lambda: os.path.exists(log) and open(log).read().strip(), 60)
        opened = [w for w in windows(app.pid) if w not in before and "holiday.zip" in name_of(w)]
        check(not opened, "no window opens for the archive")
        lines = [json.loads(line) for line in (shown or "").splitlines()]
        check(any(any(item.endswith("/pack") or "/pack/" in item for item in line["items"]) for line in lines),
              "the result is revealed: %s" % lines)
        shot("e2e-extraction-done.png")
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
