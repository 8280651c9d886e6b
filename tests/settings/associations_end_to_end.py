#!/usr/bin/python3
"""The page "格式关联" of the settings window in the real application under
Xvfb on the xcb platform, on the private bus of dbus-run-session, tried as a
new user would: a ZIP archive open, another application the default for ZIP
files, the settings opened from the archive window's menu "设置…", the ZIP
group switched on; xdg-mime, run with the test's own XDG folders, then names
the application's desktop entry, and the user's mimeapps.list holds it in
front of the one it replaced.

With --repaired the application has no desktop entry anywhere, as in a build run from its
tree: the page is reached after "修复文件管理器菜单项" on the page "通用" has written the user's
entry (the real repair, over the real update-desktop-database), and GIO must list the
application for ZIP files, as the file managers' "Open With" does, before and after the switch.

    private-session associations_end_to_end.py [--repaired] BIN_DIR [SHOT_DIR]
"""
import os, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, eventually, failures, geometry, name_of, windows, xdo, open_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_waits import click_and_settle, new_windows, settled  # noqa: E402
from e2e_session import end_processes, start_xvfb  # noqa: E402

REPAIRED = "--repaired" in sys.argv[1:]
ARGUMENTS = [a for a in sys.argv[1:] if a != "--repaired"]
BIN = ARGUMENTS[0]
SHOTS = ARGUMENTS[1] if len(ARGUMENTS) > 1 else None
# The entry the build wrote from its template and the format table.
DESKTOP_ENTRY = os.path.join(BIN, "..", "share", "applications", "orvane-halvern.desktop")
OWN = "orvane-halvern.desktop"
OTHER = "ziptool.desktop"
# The sidebar row of "格式关联" in the 900 x 712 settings window (rows 38 apart from "通用" at 134).
FORMATS_ROW_Y = 362
# The row of "通用", the first of the sidebar.
GENERAL_ROW_Y = 134
# "修复文件管理器菜单项" on the page "通用" scrolled to its end; the question's confirming button
# (its first), from the question's bottom left corner.
REPAIR_BUTTON = (751, 541)
REPAIR_CONFIRM = (84, 23)
# The switch of the group "ZIP": the first row of the card "常用格式", at the right end.
ZIP_SWITCH = (811, 214)


def shot(name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name + ".png")])


def query_default(kind):
    return subprocess.run(["xdg-mime", "query", "default", kind], capture_output=True, text=True).stdout.strip()


def mimeapps(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def default_line(text, kind):
    """The value of `kind` in the [Default Applications] group, or None."""
    group = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            group = line
        elif group == "[Default Applications]" and line.startswith(kind + "="):
            return line[len(kind) + 1:]
    return None


def plant(work):
    """The system's data folder of the test: the real MIME database, the application's own
    desktop entry and another ZIP application, with their cache; the user's mimeapps.list
    naming the other one."""
    system = work + "/sys"
    os.makedirs(system + "/applications")
    os.symlink("/usr/share/mime", system + "/mime")
    if not REPAIRED:
        shutil.copy(DESKTOP_ENTRY, system + "/applications/" + OWN)
    with open(work + "/bin/ziptool", "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(work + "/bin/ziptool", 0o755)
    with open(system + "/applications/" + OTHER, "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Zip Tool\nExec=ziptool %f\n"
                "MimeType=application/zip;application/x-zip-compressed;\n")
    subprocess.run(["update-desktop-database", system + "/applications"], check=True)
    with open(work + "/config/mimeapps.list", "w") as f:
        f.write("[Default Applications]\napplication/zip=%s;\n" % OTHER)


def gio_mime(kind):
    # gio's own words, untranslated.
    return subprocess.run(["gio", "mime", kind], capture_output=True, text=True,
                          env=dict(os.environ, LANGUAGE="", LC_ALL="C.UTF-8")).stdout


def gio_lists(kind):
    """The desktop IDs GIO registers for `kind` (gio mime's "Registered applications")."""
    text = gio_mime(kind)
    listed, inside = [], False
    for line in text.splitlines():
        if not line.startswith("\t"):
            inside = line.startswith("Registered applications")
        elif inside:
            listed.append(line.strip())
    return listed


def gio_default(kind):
    first = gio_mime(kind).split("\n")[0]
    return first.rsplit(": ", 1)[-1] if first.startswith("Default application") else ""


def repair(app, settings, work):
    """"修复文件管理器菜单项" on the page "通用" (scrolled to its end), confirmed in its question; the
    user's entry is written and its folder's cache names it."""
    entry = work + "/data/applications/" + OWN
    sl, st, sw, sh = geometry(settings)
    # A new window opens on "通用": the click changes nothing to see then, so the page is only
    # waited for to be drawn.
    xdo("mousemove", str(sl + 75), str(st + GENERAL_ROW_Y), "click", "1")
    settled(settings)
    xdo("mousemove", str(sl + 520), str(st + 400))
    before = settled(settings)
    xdo("click", "--repeat", "40", "--delay", "20", "5")
    after = settled(settings, unlike=before)
    check(after is not None, "the wheel scrolls the page 通用")
    # At its end once a further turn of the wheel moves nothing.
    for _ in range(10):
        xdo("click", "--repeat", "10", "--delay", "20", "5")
        again = settled(settings)
        if again is None or again == after:
            break
        after = again
    shot("associations-e2e-general-end")
    before = set(windows(app.pid))
    xdo("mousemove", str(sl + REPAIR_BUTTON[0]), str(st + REPAIR_BUTTON[1]), "click", "1")
    question = new_windows(app.pid, before, 30)
    shot("associations-e2e-repair-question")
    check(bool(question), "the repair asks first")
    if not question:
        return
    ql, qt, qw, qh = geometry(question[0])
    xdo("mousemove", str(ql + REPAIR_CONFIRM[0]), str(qt + qh - REPAIR_CONFIRM[1]), "click", "1")
    cached = lambda: os.path.exists(entry) and OWN in mimeapps(work + "/data/applications/mimeinfo.cache")
    check(eventually(cached, 60), "the repair writes the user's entry and its cache")
    eventually(lambda: question[0] not in windows(app.pid), 30)
    settled(settings)
    shot("associations-e2e-repaired")


def main():
    work = tempfile.mkdtemp(prefix="associations-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1280x900x24", quiet=True)
        for folder in ("config/OrvaneHalvern", "etc", "data/applications", "cache", "state", "run", "home", "bin",
                       "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_CONFIG_DIRS": work + "/etc",
            "XDG_DATA_HOME": work + "/data", "XDG_DATA_DIRS": work + "/sys",
            "XDG_CACHE_HOME": work + "/cache", "XDG_STATE_HOME": work + "/state",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home",
            # The entries' programs: the application itself (its TryExec) and the other one. A
            # repaired entry names the application by its path: not on PATH then.
            "PATH": ("" if REPAIRED else BIN + ":") + work + "/bin:" + os.environ.get("PATH", "/usr/bin:/bin"),
        })
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                     "WAYLAND_DISPLAY"):
            os.environ.pop(name, None)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            f.write('{"appLanguage": "zh-Hans", "onboardingShown": true}')
        plant(work)
        listing = work + "/config/mimeapps.list"
        check(query_default("application/zip") == OTHER, "xdg-mime starts with the other application: %s"
              % query_default("application/zip"))
        with open(work + "/files/inside.txt", "w") as f:
            f.write("inside")
        subprocess.run(["7zz", "a", "-tzip", "sample.zip", "inside.txt"], cwd=work + "/files", check=True,
                       stdout=subprocess.DEVNULL)

        app = subprocess.Popen([BIN + "/OrvaneHalvern", work + "/files/sample.zip"])
        processes.append(app)
        archive = eventually(lambda: [w for w in windows(app.pid) if "sample.zip" in name_of(w)])
        check(bool(archive), "the archive window opens")
        if not archive:
            return
        archive = archive[0]
        settled(archive)
        settings = open_settings(app, archive)
        check(settings is not None, "设置… opens the settings window")
        if settings is None:
            shot("associations-e2e-no-settings")
            return
        # The window at its final size with its first page drawn, so the sidebar takes clicks.
        check(settled(settings) is not None, "the settings window is drawn")
        if REPAIRED:
            check(OWN not in gio_lists("application/zip"), "no entry of the application before the repair")
            repair(app, settings, work)
            check(OWN in gio_lists("application/zip"), "GIO lists the repaired entry for ZIP files: %s"
                  % gio_lists("application/zip"))
        sl, st, sw, sh = geometry(settings)
        check(click_and_settle(settings, 75, FORMATS_ROW_Y) is not None, "the sidebar's 格式关联 shows its page")
        # The page reads the defaults in the background and then enables its switches: a page
        # that held still for a second has drawn what it read (were it still reading, the check
        # below only passes sooner, and the switch's click is tried again).
        settled(settings, pause=1.0)
        shot("associations-e2e-page-before")
        check(query_default("application/zip") == OTHER, "showing the page changes nothing")

        owned = lambda: query_default("application/zip") == OWN
        for attempt in range(3):
            xdo("mousemove", str(sl + ZIP_SWITCH[0]), str(st + ZIP_SWITCH[1]), "click", "1")
            if eventually(owned, 15):
                break
        check(owned(), "xdg-mime names the application for application/zip: %s" % query_default("application/zip"))
        if REPAIRED:
            check(gio_default("application/zip") == OWN, "GIO names the repaired entry the default: %s"
                  % gio_default("application/zip"))
        settled(settings)
        shot("associations-e2e-page-on")
        text = mimeapps(listing)
        check(default_line(text, "application/zip") == "%s;%s;" % (OWN, OTHER),
              "mimeapps.list puts it in front of the one it replaced: %s" % default_line(text, "application/zip"))
        check(not [n for n in os.listdir(work + "/config") if n.startswith(".mimeapps.list")],
              "no scratch copy of mimeapps.list is left")
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)


main()
print("FAILED: %d" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
