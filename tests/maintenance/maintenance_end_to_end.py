#!/usr/bin/python3
"""The settings page "高级" in the real application under Xvfb on the xcb
platform, on the private bus of dbus-run-session, tried as a new user would:
leftovers planted in a private home (old logs, scratch workspaces of an
ended owner with and without pending edits, a file waiting to be saved), an archive window open, the settings
opened from its menu "设置…", "高级" chosen in the sidebar; "立即清理" removes
the old logs and ends in "清理完成" (with the log line of the clean), the kept
folder stays, and "在文件管理器中查看" reaches a stub file manager with it.
Screenshots of the page before and after the clean, and with a failure text
(a log made immutable with chattr), in zh-Hans, zh-Hant and en.

    dbus-run-session -- maintenance_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import json, os, shutil, subprocess, sys, tempfile, time, uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import FAKE_FILE_MANAGER, check, eventually, failures, geometry, name_of, windows, xdo
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import click_and_settle, new_windows, settled  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
DAY = 86400

# Where the sidebar rows of "通用" and "高级" sit in the 900 x 712 settings window.
GENERAL_ROW_Y = 134
ADVANCED_ROW_Y = 400
# Where "在文件管理器中查看" and "立即清理" sit on the page, per language (the English detail
# of the recovery row takes two lines).
BUTTONS = {"en": ((800, 387), (800, 450))}
CHINESE_BUTTONS = ((800, 398), (800, 458))
# The sidebar's title of the page and the window's, per language.
TITLES = {
    "zh_CN": ("高级", "设置"),
    "zh_TW": ("進階", "設定"),
    "en": ("Advanced", "Settings"),
}
SHOT_NAMES = {"zh_CN": "zh-Hans", "zh_TW": "zh-Hant", "en": "en"}


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")])


def write(path, size, age_days=0):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x" * size)
    if age_days:
        when = time.time() - age_days * DAY
        os.utime(path, (when, when))


def plant(work):
    """Old logs (removable by a manual pass), a new one (kept), a file
    waiting to be saved under 待保存 (kept, shown in the file manager) and
    two scratch workspaces."""
    logs = work + "/state/OrvaneHalvern"
    os.makedirs(logs, mode=0o700, exist_ok=True)
    write(logs + "/halvern-2020-01-01.log", 3000, 5)
    write(logs + "/halvern-2020-01-02.log", 1500, 5)
    write(logs + "/halvern-2099-12-31.log", 700, 1)
    pending = work + "/data/OrvaneHalvern/待保存"
    write(pending + "/" + str(uuid.uuid4()) + "/draft.bin", 20000)
    # Scratch workspaces in the private temporary base whose owner has ended
    # (a child started and reaped): one without pending edits goes, one with them stays.
    base = work + "/cache/OrvaneHalvern/tmp"
    os.makedirs(base, mode=0o700, exist_ok=True)
    os.chmod(base, 0o700)
    child = subprocess.Popen(["true"])
    child.wait()
    workspaces = []
    for pending_edits in (False, True):
        folder = base + "/Nubrak-Workspace-" + str(uuid.uuid4()).upper()
        os.mkdir(folder, 0o700)
        write(folder + "/scratch.bin", 50000)
        with open(folder + "/.halvern-workspace-owner", "w") as f:
            f.write(str(child.pid))
        if pending_edits:
            open(folder + "/.pending-edits", "w").close()
        # Left less than a minute ago: the launch pass leaves it to the manual one.
        if pending_edits:
            when = time.time() - 120
            os.utime(folder, (when, when))
        workspaces.append(folder)
    return logs, pending, workspaces[0], workspaces[1]


def run_language(language, base):
    page_title, window_word = TITLES[language]
    label = SHOT_NAMES[language]
    work = tempfile.mkdtemp(prefix="maint-e2e-", dir=base)
    processes = []
    immutable = None
    try:
        os.environ.update({
            "LANGUAGE": language, "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_STATE_HOME": work + "/state", "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
        })
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        language_setting = {"zh_CN": "zh-Hans", "zh_TW": "zh-Hant", "en": "en"}[language]
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            # The language of the interface.
            json.dump({"appLanguage": language_setting}, f)
        logs, pending, leftover, kept = plant(work)
        files = work + "/files"
        with open(files + "/inside.txt", "w") as f:
            f.write("inside")
        subprocess.run(["7zz", "a", "-tzip", "sample.zip", "inside.txt"], cwd=files, check=True,
                       stdout=subprocess.DEVNULL)

        reveals = work + "/reveals.jsonl"
        processes.append(subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, reveals]))
        check(eventually(lambda: os.path.exists(reveals + ".ready")), label + ": the stub file manager owns its name")

        app = subprocess.Popen([BIN + "/OrvaneHalvern", files + "/sample.zip"])
        processes.append(app)
        archive = eventually(lambda: [w for w in windows(app.pid) if "sample.zip" in name_of(w)])
        check(bool(archive), label + ": the archive window opens")
        if not archive:
            return
        archive = archive[0]
        settled(archive)

        # The first menu of the window's menu bar, then its third item "设置…": the keys go once
        # the menu is up, and a click a window still coming up missed is made again.
        settings = []
        for attempt in range(3):
            before = set(windows(app.pid))
            left, top, width, height = geometry(archive)
            xdo("mousemove", str(left + 30), str(top + 12), "click", "1")
            if not new_windows(app.pid, before, 20):
                xdo("key", "Escape")
                continue
            xdo("key", "Down", "Down", "Down", "Return")
            settings = eventually(lambda: [w for w in windows(app.pid) if w != archive and window_word in name_of(w)])
            if settings:
                break
            xdo("key", "Escape")
        check(bool(settings), label + ": 设置… opens the settings window")
        if not settings:
            shot("maintenance-%s-no-settings" % label)
            return
        settings = settings[0]
        # The window at its final size with its first page drawn, so the sidebar takes clicks.
        check(settled(settings) is not None, label + ": the settings window is drawn")
        sl, st, sw, sh = geometry(settings)
        # The sidebar's eighth row, "高级" (the window is 900 x 712, its rows at fixed places).
        check(click_and_settle(settings, 75, ADVANCED_ROW_Y) is not None, label + ": the sidebar's 高级 shows its page")
        # The page measures the folders in the background and enables 立即清理 once it has
        # figures: a page that held still for a second shows them.
        settled(settings, pause=1.0)
        shot("maintenance-%s-before" % label)

        reveal_at, clean_at = BUTTONS.get(label, CHINESE_BUTTONS)
        xdo("mousemove", str(sl + reveal_at[0]), str(st + reveal_at[1]), "click", "1")
        shown = eventually(lambda: os.path.exists(reveals) and open(reveals).read().strip(), 10)
        lines = [json.loads(line) for line in (shown or "").splitlines()]
        check(bool(lines) and lines[0]["method"] == "ShowItems", label + ": 在文件管理器中查看 calls ShowItems")
        expected = ["file://" + kept, "file://" + pending.replace("待保存", "%E5%BE%85%E4%BF%9D%E5%AD%98")]
        check(bool(lines) and lines[0]["items"] == expected,
              label + ": it shows the kept folders at once: %s" % (lines[0]["items"] if lines else None))

        cleaned = lambda: not os.path.exists(logs + "/halvern-2020-01-01.log") and not os.path.exists(
            logs + "/halvern-2020-01-02.log")
        # A click while the figures were still coming found the button disabled: then it is made
        # again (a clean under way ignores clicks, and a finished one leaves nothing to clean).
        for attempt in range(3):
            xdo("mousemove", str(sl + clean_at[0]), str(st + clean_at[1]), "click", "1")
            if eventually(cleaned, 30):
                break
            settled(settings)
        check(cleaned(), label + ": 立即清理 removes the old logs")
        today = [n for n in os.listdir(logs) if n.startswith("halvern-") and n != "halvern-2099-12-31.log"]
        check(eventually(lambda: any("storage cleanup" in open(os.path.join(logs, n)).read()
                                     for n in os.listdir(logs) if n != "halvern-2099-12-31.log"), 10),
              label + ": the clean is logged (%s)" % today)
        check(os.path.exists(logs + "/halvern-2099-12-31.log"), label + ": the new log stays")
        check(os.path.isdir(pending) and os.listdir(pending), label + ": the file waiting to be saved stays")
        check(not os.path.exists(leftover), label + ": the workspace of the ended owner is gone")
        check(os.path.exists(kept + "/scratch.bin"), label + ": the workspace with pending edits stays")
        settled(settings, pause=1.0)
        shot("maintenance-%s-after" % label)

        # A log that cannot be removed: the clean ends in its failure text.
        stuck = logs + "/halvern-2020-01-03.log"
        write(stuck, 900, 5)
        if subprocess.run(["chattr", "+i", stuck], stderr=subprocess.DEVNULL).returncode == 0:
            immutable = stuck
            # Leave the page and come back: it measures again and enables the clean.
            check(click_and_settle(settings, 75, GENERAL_ROW_Y) is not None, label + ": the sidebar's 通用 shows its page")
            check(click_and_settle(settings, 75, ADVANCED_ROW_Y) is not None, label + ": 高级 shows again")
            settled(settings, pause=1.0)
            # The clean changes the page (the button, then the failure text); it is over once
            # the page has held still for a second.
            xdo("mousemove", str(sl + clean_at[0]), str(st + clean_at[1]))
            before = settled(settings)
            xdo("click", "1")
            check(settled(settings, unlike=before, pause=1.0) is not None, label + ": the clean shows its end")
            check(os.path.exists(stuck), label + ": the immutable log stays")
            today = [n for n in os.listdir(logs) if n not in ("halvern-2099-12-31.log", "halvern-2020-01-03.log")]
            recorded = sum(open(os.path.join(logs, n)).read().count("storage cleanup") for n in today)
            check(recorded == 1, label + ": the failed clean logs nothing (%d lines)" % recorded)
            shot("maintenance-%s-failure" % label)
    finally:
        if immutable:
            subprocess.run(["chattr", "-i", immutable])
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)


def main():
    # Under the build folder: chattr needs a file system that keeps the flag.
    base = tempfile.mkdtemp(prefix="maint-e2e-", dir=os.path.dirname(os.path.abspath(BIN)))
    processes = []
    try:
        number = start_xvfb(processes, "1280x900x24")
        os.environ.update({"DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb"})
        for language in (sys.argv[3].split(",") if len(sys.argv) > 3 else ("zh_CN", "zh_TW", "en")):
            run_language(language, base)
    finally:
        for process in processes:
            process.terminate()
            process.wait(10)
        shutil.rmtree(base, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
