#!/usr/bin/python3
"""The about page in the real application under Xvfb on the xcb platform, on
the private bus of dbus-run-session, tried as a new user would: the settings
opened from the application menu's "设置…", the page "关于" chosen in the
sidebar, "导出本地诊断…" pressed, the file name typed into the real save
dialog, and the six-line report read back.

    dbus-run-session -- about_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import os, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, eventually, failures, geometry, windows, xdo, open_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import click_and_settle, new_windows, settled  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
# Where "导出本地诊断…" sits in the settings window on the about page.
EXPORT = (800, 436)


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)])


def main():
    work = tempfile.mkdtemp(prefix="about-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1280x900x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_STATE_HOME": work + "/state", "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "state", "run", "home", "out"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            f.write('{"appLanguage": "zh-Hans", "onboardingShown": true}')

        app = subprocess.Popen([BIN + "/OrvaneHalvern"])
        processes.append(app)
        home = eventually(lambda: windows(app.pid))
        check(bool(home), "an empty window shows")
        if not home:
            return
        home = home[0]
        settled(home)

        settings = open_settings(app, home, on_menu=lambda: shot("e2e-about-menu.png"))
        check(bool(settings), "the menu item opens the settings window")
        if not settings:
            return
        # The window at its final size with its first page drawn, so the sidebar takes clicks.
        check(settled(settings) is not None, "the settings window is drawn")
        # The sidebar's last row, "关于" (the window is 900 x 712, its rows at fixed places).
        check(click_and_settle(settings, 75, 438) is not None, "the sidebar's 关于 shows its page")
        shot("e2e-about-page.png")
        # "导出本地诊断…" on the support card.
        sl, st, sw, sh = geometry(settings)
        before = set(windows(app.pid))
        xdo("mousemove", str(sl + EXPORT[0]), str(st + EXPORT[1]), "click", "1")
        dialog = new_windows(app.pid, before, 60)
        check(bool(dialog), "导出本地诊断… opens the save dialog")
        if not dialog:
            return
        shot("e2e-about-save.png")
        target = work + "/out/report-from-e2e.txt"
        # Keys a loaded machine delivered before the dialog's field took them leave the dialog
        # open: then the name is typed again.
        for attempt in range(3):
            xdo("key", "ctrl+a")
            xdo("type", "--delay", "20", target)
            xdo("key", "Return")
            gone = lambda: os.path.exists(target) or dialog[0] not in windows(app.pid)
            if eventually(gone, 30):
                break
            settled(dialog[0])
        check(eventually(lambda: os.path.exists(target), limit=15), "the report is written where the name was typed")
        lines = open(target, encoding="utf-8").read().splitlines() if os.path.exists(target) else []
        check(len(lines) == 6, "the report has six lines: %r" % lines)
        check(not any(work in line for line in lines), "the report names no path of the user")
        logs = [os.path.join(work, "state/OrvaneHalvern", n) for n in os.listdir(work + "/state/OrvaneHalvern")] \
            if os.path.isdir(work + "/state/OrvaneHalvern") else []
        check(any("local diagnostic report exported" in open(p).read() for p in logs),
              "the export is logged in the maintenance log")
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)


main()
print("FAILED: %d" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
