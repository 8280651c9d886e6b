#!/usr/bin/python3
"""Edit copies in the real application under Xvfb on the xcb platform, on the
private bus of dbus-run-session, tried as a new user would: a test editor
(a desktop entry whose script logs "$$ $1" and writes "v2") is the default
for text/plain; a double click on docs/notes.txt in a zip opens it there,
and the archive is written back within 3 s; a change of the same member
behind the window brings "压缩包已更新" ("同时保留" adds "notes 2.txt"); a
cancelled write-back reveals the copy through a fake
org.freedesktop.FileManager1; closing the window with that copy pending
brings "有编辑副本待保存".

    dbus-run-session -- edit_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import glob, json, os, shutil, stat, subprocess, sys, tempfile, time

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import (FAKE_FILE_MANAGER, check, close_window, eventually, failures, geometry,  # noqa: E402
                             name_of, windows, xdo)


def member(archive, name):
    return subprocess.run(["7zz", "e", "-so", "-bd", archive, name], capture_output=True).stdout


def shot(name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "edit-e2e-" + name + ".png")], check=False)


def alerts(pid):
    return [w for w in windows(pid) if name_of(w) == "QOLMA"]


def main():
    work = tempfile.mkdtemp(prefix="edit-e2e-")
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
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home", "XDG_DATA_DIRS": "/usr/share",
        })
        for folder in ("config/OrvaneHalvern", "data/applications", "cache", "run", "home", "files/docs", "bin"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            json.dump({"appLanguage": "zh-Hans", "doubleAction": "open"}, f)
        log = work + "/editor.log"
        editor = work + "/bin/test-editor.sh"
        with open(editor, "w") as f:
            f.write("#!/bin/sh\necho \"$$ $1\" >> '%s'\nsleep 0.3\nprintf 'v2' > \"$1\"\n" % log)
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
        archive = work + "/e2e.zip"
        subprocess.run(["7zz", "a", "-tzip", "-bd", archive, "docs/notes.txt", "other.txt"], cwd=files, check=True,
                       capture_output=True)

        shown = work + "/shown.log"
        fm = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, shown])
        processes.append(fm)
        check(eventually(lambda: os.path.exists(shown + ".ready")), "the fake file manager owns its name")

        app = subprocess.Popen([BIN + "/OrvaneHalvern", archive], stderr=open(work + "/stderr", "w"))
        processes.append(app)
        window = eventually(lambda: next((w for w in windows(app.pid) if "e2e.zip" in name_of(w)), None), 20)
        check(bool(window), "the window shows the archive")
        if not window:
            return
        time.sleep(0.8)
        left, top, width, height = geometry(window)
        # The first row sits below the menu bar (23 pixels with the test's fonts) and the header.
        first_row = (left + 68, top + 23 + 151)
        # docs/ opened by its disclosure triangle, then a double click on notes.txt (the row below it).
        xdo("mousemove", str(left + 13), str(first_row[1]), "click", "1")
        time.sleep(0.8)
        xdo("mousemove", str(first_row[0] + 20), str(first_row[1] + 38), "click", "--repeat", "2", "--delay", "80", "1")
        started = time.time()
        check(eventually(lambda: os.path.exists(log) and open(log).read().strip(), 10), "the test editor was started")
        line = open(log).read().split() if os.path.exists(log) else ["0", ""]
        copy = " ".join(line[1:])
        check(eventually(lambda: member(archive, "docs/notes.txt") == b"v2", 5), "the member reads back as v2")
        print("     written back %.2f s after the editor started" % (time.time() - started))
        check(time.time() - started < 3.5, "within 3 s of the editor's save")
        check(member(archive, "other.txt") == b"other bytes", "the other member is byte-equal")
        folder = os.path.dirname(copy)
        check(copy.startswith(work + "/data/OrvaneHalvern/编辑副本/"), "the copy lives in the edit-copy folder")
        check(os.path.isdir(folder) and stat.S_IMODE(os.stat(folder).st_mode) == 0o700, "its folder is 0700")
        check(os.path.exists(os.path.join(folder, ".nubrak-view")), "its view receipt is there")
        shot("1-written-back")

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
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()
