#!/usr/bin/python3
"""The switch "空闲时自动退出" of the page "高级" in the real application under Xvfb on
the xcb platform, on the private bus of dbus-run-session, tried as a new user would: the
file box switched on (its stand-in window shows, since a bare X server runs no tray), an
archive window open, the settings opened from its menu "设置…", "高级" chosen in the
sidebar and the switch clicked.

- Switched on: the settings window and then the archive window closed, the process ends
  with status 0.
- Still on, a second start: the archive window closed first, the process waits while the
  settings window shows, and ends with status 0 once that closes too.
- Switched off at a third start: with both windows closed the process keeps running and
  its stand-in window stays; "退出" from the stand-in's menu then ends it with status 0.

    dbus-run-session -- tests/support/on-xvfb idle_quit_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, close_window, eventually, failures, geometry, name_of, windows, xdo, stored_settings, open_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import click_and_settle, new_windows, settled  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
# The sidebar row of "高级" in the 900 x 712 settings window.
ADVANCED_ROW_Y = 400
# The switch of "空闲时自动退出" on that page, from the window's top left corner.
SWITCH = (820, 170)
# How long a process that should stay is watched.
STAYS_FOR = 4.0


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")])


def ended(app, limit=30.0):
    """The process's exit status once it ended within the limit, else None."""
    try:
        return app.wait(limit)
    except subprocess.TimeoutExpired:
        return None


def still_running(app, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if app.poll() is not None:
            return False
        time.sleep(0.1)
    return app.poll() is None


def stand_in(app):
    """The file box's stand-in window: 40 x 40, its title starting with "文件盒"."""
    found = [w for w in windows(app.pid) if name_of(w).startswith("文件盒")]
    return [w for w in found if geometry(w)[2:] == (40, 40)]


class Run:
    """One start of the application on the archive, up to its settings on "高级"."""

    def __init__(self, work, label):
        self.work, self.label = work, label
        self.app = subprocess.Popen([BIN + "/OrvaneHalvern", work + "/files/sample.zip"])
        self.archive = self.settings = self.box = None

    def open_settings(self):
        archive = eventually(lambda: [w for w in windows(self.app.pid) if "sample.zip" in name_of(w)])
        check(bool(archive), self.label + ": the archive window opens")
        if not archive:
            return False
        self.archive = archive[0]
        box = eventually(lambda: stand_in(self.app))
        check(bool(box), self.label + ": the file box's stand-in window shows (no tray on this server)")
        self.box = box[0] if box else None
        settled(self.archive)
        self.settings = open_settings(self.app, self.archive)
        check(bool(self.settings), self.label + ": 设置… opens the settings window")
        if not self.settings:
            shot("idle-%s-no-settings" % self.label)
            return False
        # The window at its final size with its first page drawn, so the sidebar takes clicks.
        check(settled(self.settings) is not None, self.label + ": the settings window is drawn")
        shown = click_and_settle(self.settings, 75, ADVANCED_ROW_Y)
        check(shown is not None, self.label + ": the sidebar's 高级 shows its page")
        return shown is not None

    def switch(self, on):
        sl, st, _, _ = geometry(self.settings)
        xdo("mousemove", str(sl + SWITCH[0]), str(st + SWITCH[1]), "click", "1")
        value = eventually(lambda: stored_settings(self.work + "/config").get("quitWhenIdle") is on)
        check(bool(value), self.label + ": the switch writes quitWhenIdle %s (%s)" %
              (on, stored_settings(self.work + "/config").get("quitWhenIdle")))
        # The switch's slide has ended.
        settled(self.settings)

    def visible(self, window):
        return window in windows(self.app.pid)

    def stop(self):
        if self.app.poll() is None:
            self.app.terminate()
            if ended(self.app, 15) is None:
                self.app.kill()
                self.app.wait()


def switched_on(work):
    run = Run(work, "on")
    try:
        if not run.open_settings():
            return
        check(stored_settings(work + "/config").get("quitWhenIdle") is None, "on: a new user has no quitWhenIdle stored")
        run.switch(True)
        shot("idle-advanced-switch-on")
        close_window(run.settings)
        check(bool(eventually(lambda: not run.visible(run.settings), 10)), "on: the settings window closes")
        check(still_running(run.app, 1.0), "on: with the archive window open the process runs on")
        close_window(run.archive)
        status = ended(run.app)
        check(status == 0, "on: closing the last archive window ends the process with status 0 (%s)" % status)
    finally:
        run.stop()


def settings_last(work):
    run = Run(work, "settings-last")
    try:
        if not run.open_settings():
            return
        check(stored_settings(work + "/config").get("quitWhenIdle") is True, "settings-last: the switch is still on")
        close_window(run.archive)
        check(bool(eventually(lambda: not run.visible(run.archive), 10)), "settings-last: the archive window closes")
        check(still_running(run.app, STAYS_FOR), "settings-last: the process runs on while the settings window shows")
        check(run.visible(run.settings), "settings-last: the settings window still shows")
        close_window(run.settings)
        status = ended(run.app)
        check(status == 0, "settings-last: closing the settings window then ends it with status 0 (%s)" % status)
    finally:
        run.stop()


def switched_off(work):
    run = Run(work, "off")
    try:
        if not run.open_settings():
            return
        run.switch(False)
        shot("idle-advanced-switch-off")
        close_window(run.settings)
        close_window(run.archive)
        check(bool(eventually(lambda: not run.visible(run.archive) and not run.visible(run.settings), 10)),
              "off: both windows close")
        check(still_running(run.app, STAYS_FOR), "off: with the switch off the process keeps running")
        check(bool(run.box) and run.visible(run.box), "off: the stand-in window stays")
        shot("idle-stand-in-after-last-window")
        if run.app.poll() is not None or not run.box:
            return
        # The stand-in's own menu: "打开 QOLMA", a separator, "退出".
        bl, bt, bw, bh = geometry(run.box)
        before = set(windows(run.app.pid))
        xdo("mousemove", str(bl + bw // 2), str(bt + bh // 2), "click", "3")
        check(bool(new_windows(run.app.pid, before, 30)), "off: the stand-in's menu comes up")
        shot("idle-stand-in-menu")
        xdo("key", "Up", "Return")
        status = ended(run.app)
        check(status == 0, "off: 退出 from the stand-in's menu ends the process with status 0 (%s)" % status)
    finally:
        run.stop()


def main():
    work = tempfile.mkdtemp(prefix="idle-e2e-")
    try:
        os.environ.update({
            "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_STATE_HOME": work + "/state", "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "state", "run", "home", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            # The file box is on, so its icon (here the stand-in window) shows.
            json.dump({"appLanguage": "zh-Hans", "referenceBoxEnabled": True}, f)
        files = work + "/files"
        with open(files + "/inside.txt", "w") as f:
            f.write("inside")
        subprocess.run(["7zz", "a", "-tzip", "sample.zip", "inside.txt"], cwd=files, check=True,
                       stdout=subprocess.DEVNULL)
        switched_on(work)
        settings_last(work)
        switched_off(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
