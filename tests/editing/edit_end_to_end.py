#!/usr/bin/python3
"""Edit copies in the real application under Xvfb on the xcb platform, on the
private bus of dbus-run-session, tried as a new user would: a test editor
(a desktop entry whose script logs "$$ $1" and saves new content over it) is
the default for text/plain. In a tar.gz and in a zip, a double click on
docs/notes.txt opens it there; the window shows "写回包内文件" while the
saved copy goes back into the archive, lists the archive again with the
member's new size and time, and the archive on disk holds the new content.
In the zip then, a change of the same member behind the window brings
"压缩包已更新" ("同时保留" adds "notes 2.txt"); a cancelled write-back reveals
the copy through a fake org.freedesktop.FileManager1; closing the window with
that copy pending brings "有编辑副本待保存".

The window's texts are read through its accessibility tree.

    dbus-run-session -- edit_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import base64, glob, json, os, shutil, stat, subprocess, sys, tempfile, time
from datetime import datetime

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "home"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from accessible_tree import ApplicationTree, accessibility_bus, application_environment  # noqa: E402
from home_end_to_end import (FAKE_FILE_MANAGER, check, close_window, eventually, failures, geometry,  # noqa: E402
                             name_of, windows, xdo)
from e2e_session import start_xvfb  # noqa: E402

MEMBER = "docs/notes.txt"
# What the editor saves: text of random lines, big and hard enough to compress that writing it
# back runs well past the moment the window shows a running operation's panel (0.38 s), on a
# quiet machine too.
SAVED_SIZE = 40 * 1000 * 1000


def tar_listing(archive):
    """The member's size and modification minute as `bsdtar -tvf` lists them."""
    out = subprocess.run(["bsdtar", "-tvf", archive], capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[-1] == MEMBER:
            month, day, clock = fields[-4:-1]
            year = datetime.now().year
            when = datetime.strptime("%d %s %s %s" % (year, month, day, clock), "%Y %b %d %H:%M")
            if when > datetime.now():  # listed without its year: last year's
                when = when.replace(year=year - 1)
            return int(fields[-5]), when
    return None


def zip_listing(archive):
    """The member's size and modification minute as `7zz l -slt` lists them."""
    out = subprocess.run(["7zz", "l", "-slt", "-bd", archive], capture_output=True, text=True).stdout
    for block in out.split("\n\n"):
        values = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if values.get("Path") == MEMBER:
            return int(values["Size"]), datetime.strptime(values["Modified"][:16], "%Y-%m-%d %H:%M")
    return None


# The formats the write-back is tried on: how the test makes the archive, reads a member
# back and lists the member, each with the real tools.
FORMATS = [
    {"kind": "tar.gz", "archive": "e2e.tar.gz", "make": ["bsdtar", "-czf"], "read": lambda archive, name: subprocess.run(
        ["bsdtar", "-xOf", archive, name], capture_output=True).stdout, "list": tar_listing},
    {"kind": "zip", "archive": "e2e.zip", "make": ["7zz", "a", "-tzip", "-bd"], "read": lambda archive, name: subprocess.run(
        ["7zz", "e", "-so", "-bd", archive, name], capture_output=True).stdout, "list": zip_listing},
]


def member(archive, name):
    return subprocess.run(["7zz", "e", "-so", "-bd", archive, name], capture_output=True).stdout


def byte_label(count):
    """The window's size text for `count` bytes (decimal units)."""
    if count == 0:
        return "零 KB"
    if count < 1000:
        return "1 字节" if count == 1 else "%d 字节" % count
    units, unit, scaled = ["KB", "MB", "GB", "TB", "PB", "EB"], 0, count / 1000.0
    while scaled >= 1000.0 and unit < len(units) - 1:
        scaled /= 1000.0
        unit += 1
    digits = lambda u: 0 if u == 0 else (1 if u == 1 else 2)  # noqa: E731
    value = round(scaled, digits(unit))
    if value >= 1000.0 and unit < len(units) - 1:
        unit += 1
        value = round(scaled / 1000.0, digits(unit))
    text = "%.*f" % (digits(unit), value)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text + " " + units[unit]


def date_label(when):
    """The window's modification text for a local time."""
    return "%d年%d月%d日 %02d:%02d" % (when.year, when.month, when.day, when.hour, when.minute)


def list_rows(window):
    """The rows of the window's list as (name, size, date) texts, top to bottom."""
    for node in window.walk():
        try:
            if node.role() == "tree":
                cells = node.texts("tree item")
                return [tuple(cells[i:i + 3]) for i in range(0, len(cells) - 2, 3)]
        except Exception:  # the list was rebuilt while it was read
            return []
    return []


def shot(name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "edit-e2e-" + name + ".png")], check=False)


def alerts(pid):
    return [w for w in windows(pid) if name_of(w) == "QOLMA"]


def edit_and_write_back(tree, window, archive, form, work, log, saved):
    """A double click on docs/notes.txt in `window`; the editor saves `saved` over the copy; the
    window shows the write-back and lists the archive again; the archive holds `saved`.
    Returns the path of the edit copy."""
    name = os.path.basename(archive)
    xdo("windowraise", window)
    view = eventually(lambda: tree.window(name), 20)
    check(bool(view) and bool(eventually(lambda: any(r[0] == "docs" for r in list_rows(view)), 20)),
          "%s: the window lists docs/" % name)
    if not view:
        return ""
    left, top, width, height = geometry(window)
    # The first row sits below the menu bar (23 pixels with the test's fonts) and the header.
    first_row = (left + 68, top + 23 + 151)
    # docs/ opened by its disclosure triangle, then a double click on notes.txt (the row below it).
    xdo("mousemove", str(left + 13), str(first_row[1]), "click", "1")
    check(bool(eventually(lambda: [r for r in list_rows(view) if r[0] == "notes.txt"], 20)),
          "%s: docs/ opens on notes.txt" % name)
    before = open(log).read().splitlines() if os.path.exists(log) else []
    xdo("mousemove", str(first_row[0] + 20), str(first_row[1] + 38), "click", "--repeat", "2", "--delay", "80", "1")
    started = eventually(lambda: os.path.exists(log) and open(log).read().splitlines()[len(before):], 20)
    check(bool(started), "%s: the test editor was started" % name)
    copy = " ".join(started[0].split()[1:]) if started else ""
    opened = time.time()

    def panel_text():
        panel = tree.window("任务进度")
        return panel is not None and "写回包内文件" in panel.texts("label")

    check(bool(eventually(panel_text, 60)), "%s: the window shows 写回包内文件 while it writes back" % name)
    print("     %s: the panel showed %.2f s after the editor started" % (name, time.time() - opened))
    shot(form["kind"] + "-1-writing-back")
    check(eventually(lambda: form["read"](archive, MEMBER) == saved, 60),
          "%s: the member reads back as the editor saved it" % name)
    print("     %s: written back %.2f s after the editor started" % (name, time.time() - opened))
    listed = form["list"](archive)
    check(bool(listed) and listed[0] == len(saved), "%s: the archive lists the member with %d bytes: %s" % (
        name, len(saved), listed))
    wanted = ("notes.txt", byte_label(len(saved)), date_label(listed[1])) if listed else None
    shown = eventually(lambda: wanted in list_rows(view), 30)
    check(bool(shown), "%s: the window lists %s again (shows %s)" % (
        name, wanted, [r for r in list_rows(view) if r[0] == "notes.txt"]))
    check(form["read"](archive, "other.txt") == b"other bytes", "%s: the other member is byte-equal" % name)
    folder = os.path.dirname(copy)
    check(copy.startswith(work + "/data/OrvaneHalvern/编辑副本/"), "%s: the copy lives in the edit-copy folder" % name)
    check(os.path.isdir(folder) and stat.S_IMODE(os.stat(folder).st_mode) == 0o700, "%s: its folder is 0700" % name)
    check(os.path.exists(os.path.join(folder, ".nubrak-view")), "%s: its view receipt is there" % name)
    shot(form["kind"] + "-2-written-back")
    return copy


def main():
    work = tempfile.mkdtemp(prefix="edit-e2e-")
    processes = []
    try:
        number = start_xvfb(processes, "1400x900x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home", "XDG_DATA_DIRS": "/usr/share",
        })
        for folder in ("config/OrvaneHalvern", "data/applications", "cache", "run", "home", "files/docs", "bin"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            json.dump({"appLanguage": "zh-Hans", "doubleAction": "open"}, f)
        log = work + "/editor.log"
        saved = (b"v2\n" + base64.encodebytes(os.urandom(SAVED_SIZE)))[:SAVED_SIZE]
        with open(work + "/saved", "wb") as f:
            f.write(saved)
        editor = work + "/bin/test-editor.sh"
        with open(editor, "w") as f:
            f.write("#!/bin/sh\necho \"$$ $1\" >> '%s'\nsleep 0.3\ncat '%s' > \"$1\"\n" % (log, work + "/saved"))
        os.chmod(editor, 0o755)
        with open(work + "/data/applications/orvane-test-editor.desktop", "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Orvane Test Editor\nExec=%s %%f\nMimeType=text/plain;\n"
                    % editor)
        with open(work + "/config/mimeapps.list", "w") as f:
            f.write("[Default Applications]\ntext/plain=orvane-test-editor.desktop\n\n"
                    "[Added Associations]\ntext/plain=orvane-test-editor.desktop;\n")
        files = work + "/files"
        with open(files + "/docs/notes.txt", "w") as f:
            f.write("v1")
        with open(files + "/other.txt", "w") as f:
            f.write("other bytes")
        for form in FORMATS:
            subprocess.run(form["make"] + [work + "/" + form["archive"], "docs/notes.txt", "other.txt"], cwd=files,
                           check=True, capture_output=True)

        shown = work + "/shown.log"
        fm = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, shown])
        processes.append(fm)
        check(eventually(lambda: os.path.exists(shown + ".ready")), "the fake file manager owns its name")

        # The window's texts are read as a screen reader reads them, on the session's accessibility bus.
        address = accessibility_bus()
        environment = dict(os.environ, **application_environment(address))
        app = subprocess.Popen([BIN + "/OrvaneHalvern", work + "/" + FORMATS[0]["archive"]], env=environment,
                               stderr=open(work + "/stderr", "w"))
        processes.append(app)
        tree = ApplicationTree(address, app.pid)
        for index, form in enumerate(FORMATS):
            archive = work + "/" + form["archive"]
            if index:  # the next archive through a second start, in a window of its own
                subprocess.run([BIN + "/OrvaneHalvern", archive], env=environment, timeout=60)
            window = eventually(lambda: next((w for w in windows(app.pid) if form["archive"] in name_of(w)), None), 30)
            check(bool(window), "the window shows %s" % form["archive"])
            if not window:
                return
            copy = edit_and_write_back(tree, window, archive, form, work, log, saved)

        # The zip's window, the last one opened, goes on.
        # The same member changed behind the window, then saved again: asked, "同时保留".
        time.sleep(1.5)
        behind = work + "/behind"
        os.makedirs(behind + "/docs")
        with open(behind + "/docs/notes.txt", "w") as f:
            f.write("theirs")
        subprocess.run(["7zz", "u", "-bd", archive, "docs/notes.txt"], cwd=behind, check=True, capture_output=True)
        with open(copy, "w") as f:
            f.write("v3")
        check(bool(eventually(lambda: alerts(app.pid), 10)), "压缩包已更新 is asked")
        shot("2-conflict")
        xdo("key", "Return")  # the first button, "同时保留"
        check(eventually(lambda: member(archive, "docs/notes 2.txt") == b"v3", 10), "同时保留 adds notes 2.txt")
        check(member(archive, "docs/notes.txt") == b"theirs", "the archive's version stays")

        # Changed again behind the window: "取消本次回写" reveals the copy and leaves it pending.
        time.sleep(1.5)
        with open(behind + "/docs/notes 2.txt", "w") as f:
            f.write("theirs too")
        subprocess.run(["7zz", "u", "-bd", archive, "docs/notes 2.txt"], cwd=behind, check=True, capture_output=True)
        with open(copy, "w") as f:
            f.write("v4")
        check(bool(eventually(lambda: alerts(app.pid), 10)), "asked again for the new archive state")
        xdo("key", "Escape")
        check(eventually(lambda: os.path.exists(shown) and copy.split("/")[-1] in open(shown).read(), 10),
              "the cancelled copy is revealed through the file manager")

        # Closing the window: the pending copy is asked about.
        close_window(window)
        check(bool(eventually(lambda: alerts(app.pid), 10)), "有编辑副本待保存 is asked at close")
        shot("3-close-prompt")
        xdo("key", "Escape")  # "返回"
        time.sleep(0.5)
        check(window in windows(app.pid), "返回 keeps the window open")

        # Closing again: "导出全部副本并关闭…" into a folder; the window closes, the copy is there.
        exports = work + "/exports"
        os.makedirs(exports)
        close_window(window)
        check(bool(eventually(lambda: alerts(app.pid), 10)), "asked again at the second close")
        xdo("key", "shift+Tab", "shift+Tab", "space")  # from "返回" back to the export button
        time.sleep(1.0)  # the folder chooser
        shot("4-folder-chooser")
        xdo("type", "--delay", "10", exports)
        xdo("key", "Return")
        time.sleep(0.3)
        if eventually(lambda: os.listdir(exports), 2) == []:
            xdo("key", "Return")  # a chooser that first enters the typed folder
        check(eventually(lambda: os.path.exists(exports + "/notes.txt") and open(exports + "/notes.txt").read() == "v4",
                         10), "the pending copy is exported as it is")
        check(eventually(lambda: window not in windows(app.pid), 10), "the window closes after the export")
    finally:
        for process in reversed(processes):
            process.kill()
            process.wait()
        if os.path.exists(work + "/stderr"):
            sys.stderr.write(open(work + "/stderr").read()[-2000:])
        shutil.rmtree(work, ignore_errors=True)


main()
if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
