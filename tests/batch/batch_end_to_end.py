#!/usr/bin/python3
"""Batch extraction in the real application under Xvfb on the xcb platform, on the
private bus of support/private-session, as a user meets it: with "双击压缩包" set to
extract and the originals to be asked about, the application is started as the file
manager starts it (its desktop entry's `OrvaneHalvern %U`) with a zip, a 7z, a tar.gz,
a pair of encrypted archives sharing one password and a damaged zip. The pair asks for
the password exactly once (typed into the real panel); the originals question lists the
five extracted archives and is answered "移到回收站"; the summary reports the damaged
one. Then the five originals are in the test's Trash, each with its .trashinfo, the
damaged one stays where it was, and every extracted tree reads back equal to the tree
its archive was made from.

The dialogs all carry the application's name as their title: they are read as a screen
reader reads them (support/accessible_tree.py) and their buttons pressed there; the password
is typed with xdotool into the panel's field.

    private-session python3 batch_end_to_end.py BIN_DIR [SHOT_DIR]
"""
import hashlib, json, os, re, shutil, subprocess, sys, tempfile, time
from datetime import datetime
from urllib.parse import quote, unquote

BIN = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "home"), os.path.join(HERE, "..", "support")]
from accessible_tree import ApplicationTree, GLib, accessibility_bus, application_environment  # noqa: E402
from home_end_to_end import FAKE_FILE_MANAGER, check, eventually, failures, name_of, windows, xdo  # noqa: E402,E501
from e2e_session import end_processes, start_xvfb  # noqa: E402

PASSWORD = "Pair-secret-42"


def dialogs(tree):
    """The dialogs on screen, each as {"path", "labels", "buttons", "field"}: its texts in
    the order it holds them, its buttons by title, whether a text field shows in it."""
    found = []
    for window in tree.windows():
        try:
            if window.role() not in ("alert message", "dialog"):
                continue
            dialog = {"path": window.path, "labels": [], "buttons": {}, "field": False}
            for node in window.walk():
                kind = node.role()
                if kind == "label":
                    dialog["labels"].append(node.name())
                elif kind == "push button":
                    dialog["buttons"][node.name()] = node
                elif kind == "text":
                    dialog["field"] = True
            found.append(dialog)
        except GLib.Error:
            continue  # a dialog that went while it was read
    return found


def shot(name):
    if SHOTS:
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "batch-e2e-" + name + ".png")], check=False)


def is_dialog(window):
    out = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True).stdout
    return "_NET_WM_WINDOW_TYPE_DIALOG" in out


def focus_dialog(pid, seen):
    """The keys go to the newest dialog window: it takes the focus once shown (without a window
    manager the application gives it); asked for when it has not."""
    window = eventually(lambda: next((w for w in windows(pid) if w not in seen and name_of(w) == "QOLMA"
                                      and is_dialog(w)), None), 30)
    if not window:
        return False
    seen.add(window)
    if not eventually(lambda: xdo("getwindowfocus") == [window], 10):
        xdo("windowfocus", "--sync", window)
    return xdo("getwindowfocus") == [window]


def tree(root):
    """Every entry below root: folders as None, files as their bytes."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def make_sources(root):
    """One small tree per archive: nested folders, an empty file, an empty folder, binary
    and text files, names in Chinese and with spaces."""
    layouts = {
        "文档": {"readme.txt": b"batch readme\n", "notes/第一章.txt": "第一章\n".encode(), "notes/empty.txt": b"",
               "data/blob.bin": os.urandom(70000)},
        "photos": {"a.raw": os.urandom(30000), "albums/2026/b.raw": os.urandom(1234), "albums/2026/c d.txt": b"c d\n"},
        "报告 2026": {"summary.txt": b"report\n" * 300, "tables/t1.csv": b"1,2,3\n", "空目录/": None},
        "pair-a": {"secret.txt": b"first of the pair\n", "deep/er/x.bin": os.urandom(5000)},
        "pair-b": {"secret.txt": b"second of the pair\n", "y.bin": os.urandom(9000)},
    }
    for name, entries in layouts.items():
        for relative, content in entries.items():
            path = os.path.join(root, name, relative)
            if content is None:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
    return list(layouts)


def make_archives(sources, files):
    """The archives, made by the real tools from the trees, named as the user sees them."""
    quiet = {"check": True, "capture_output": True}
    made = {
        "文档.zip": ["7zz", "a", "-tzip", "-bd"],
        "photos.7z": ["7zz", "a", "-t7z", "-bd"],
        # Names hidden too: even the listing needs the password.
        "pair-a.7z": ["7zz", "a", "-t7z", "-bd", "-mhe=on", "-p" + PASSWORD],
        "pair-b.zip": ["7zz", "a", "-tzip", "-bd", "-mem=AES256", "-p" + PASSWORD],
    }
    for archive, command in made.items():
        stem = archive.rsplit(".", 1)[0]
        subprocess.run(command + [os.path.join(files, archive), "."], cwd=os.path.join(sources, stem), **quiet)
    subprocess.run(["bsdtar", "-czf", os.path.join(files, "报告 2026.tar.gz"), "."],
                   cwd=os.path.join(sources, "报告 2026"), **quiet)
    # Damaged: a zip's signature and then nothing a reader can use. It fails, so the batch
    # has something to report in its summary, and its original must stay where it is.
    with open(os.path.join(files, "broken.zip"), "wb") as f:
        f.write(b"PK\x03\x04" + b"\x00" * 64)
    return {"文档.zip": "文档", "photos.7z": "photos", "报告 2026.tar.gz": "报告 2026", "pair-a.7z": "pair-a",
            "pair-b.zip": "pair-b"}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    work = tempfile.mkdtemp(prefix="batch-e2e-")
    processes = []
    stderr_path = work + "/stderr"
    try:
        number = start_xvfb(processes, "1400x900x24")
        os.environ.update({
            "DISPLAY": ":" + number, "QT_QPA_PLATFORM": "xcb", "LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8",
            "XDG_CONFIG_HOME": work + "/config", "XDG_DATA_HOME": work + "/data", "XDG_CACHE_HOME": work + "/cache",
            "XDG_RUNTIME_DIR": work + "/run", "HOME": work + "/home", "TMPDIR": work + "/tmp",
        })
        os.environ.pop("WAYLAND_DISPLAY", None)
        for folder in ("config/OrvaneHalvern", "data", "cache", "run", "home", "tmp", "sources", "files"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        os.chmod(work + "/tmp", 0o700)
        with open(work + "/config/OrvaneHalvern/settings.json", "w") as f:
            json.dump({"appLanguage": "zh-Hans", "defaultOpenAction": "extract", "afterExtract": "ask"}, f)
        sources, files = work + "/sources", work + "/files"
        make_sources(sources)
        archives = make_archives(sources, files)
        digests = {name: digest(os.path.join(files, name)) for name in archives}

        # The outputs are revealed at the end: a stand-in file manager answers, so that no real
        # one is activated on the bus.
        shown = work + "/shown.log"
        processes.append(subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, shown]))
        check(eventually(lambda: os.path.exists(shown + ".ready")), "the stand-in file manager owns its name")

        # As the file manager starts the desktop entry (Exec=OrvaneHalvern %U): one URI each.
        handed = sorted(list(archives) + ["broken.zip"])
        uris = ["file://" + quote(os.path.join(files, name)) for name in handed]
        # The dialogs are read over the session's accessibility bus, running before the app.
        address = accessibility_bus()
        environment = dict(os.environ, **application_environment(address))
        started = datetime.now().replace(microsecond=0)
        app = subprocess.Popen([BIN + "/OrvaneHalvern", *uris], env=environment, stderr=open(stderr_path, "w"))
        processes.append(app)
        accessible = ApplicationTree(address, app.pid)

        # Every dialog in the order it comes up, until the summary closes the batch. A dialog
        # is taken once it reads as one of the batch's (its parts come up one by one); one
        # that never does fails the test after a while.
        def kind(dialog):
            # The panel's title, the first time and after a wrong answer.
            if dialog["field"] and {"此压缩包需要密码", "请重新输入压缩包密码"} & set(dialog["labels"]):
                return "prompt"
            if "如何处理本批次的原压缩包？" in dialog["labels"]:
                return "originals"
            if "批次已结束" in dialog["labels"]:
                return "summary"
            return None

        first_seen = {}

        def next_dialog():
            for dialog in dialogs(accessible):
                if dialog["path"] in answered:
                    continue
                first_seen.setdefault(dialog["path"], time.time())
                if kind(dialog) or time.time() - first_seen[dialog["path"]] > 30:
                    return dialog
            return app.poll() is not None

        answered, windows_seen, prompts, originals, summary = set(), set(), [], None, None
        end = time.time() + 240
        while summary is None and time.time() < end and app.poll() is None:
            dialog = eventually(next_dialog, max(end - time.time(), 1))
            if not isinstance(dialog, dict):
                break
            answered.add(dialog["path"])
            if kind(dialog) == "prompt":
                prompts.append(dialog)
                shot("password-prompt" if len(prompts) == 1 else "password-prompt-%d" % len(prompts))
                if not focus_dialog(app.pid, windows_seen):
                    check(False, "the password panel took no keys")
                    break
                xdo("type", "--delay", "20", PASSWORD)
                xdo("key", "Return")
            elif kind(dialog) == "originals":
                originals = dialog
                shot("originals-question")
                dialog["buttons"]["移到回收站"].press()
            elif kind(dialog) == "summary":
                summary = dialog
                shot("summary")
                dialog["buttons"]["好"].press()
            else:
                check(False, "an unexpected dialog: %r" % dialog["labels"])
                break

        check(summary is not None or app.poll() is None,
              "the application stayed until its summary was read (it ended with status %s)" % app.poll())
        check(len(prompts) == 1, "the encrypted pair asks for the password exactly once (asked %d times)"
              % len(prompts))
        check(originals is not None, "the originals question is asked")
        if originals:
            detail = next((t for t in originals["labels"] if t.startswith("是否将")), "")
            listed = detail.split("\n\n", 1)
            check(listed[0] == "是否将成功解压的 5 个原压缩包移到回收站？失败、跳过或已变动的原包将保留。",
                  "the question counts the five extracted archives: %r" % listed[0])
            names = listed[1].split("\n") if len(listed) > 1 else []
            check(sorted(names) == sorted(archives), "it names exactly the five: %r" % names)
            check(sorted(originals["buttons"]) == sorted(["保留原包", "移到回收站"]),
                  "its buttons are 保留原包 and 移到回收站: %r" % list(originals["buttons"]))
        check(summary is not None, "the summary is shown at the batch's end")
        if summary:
            detail = next((t for t in summary["labels"] if t.startswith("已完成")), "")
            lines = detail.split("\n")
            check(lines[0] == "已完成 5 个，失败 1 个，跳过 0 个。", "the summary counts 5, 1, 0: %r" % lines[0])
            check(len(lines) == 2 and lines[1].startswith("broken.zip — "),
                  "its one error line names broken.zip: %r" % lines[1:])
        # Its windows closed when their archives were done: with the summary read, the
        # application ends by itself.
        check(eventually(lambda: app.poll() is not None, 60) and app.returncode == 0,
              "the application ends after the summary (status %s)" % app.poll())

        # The Trash of the test's own data folder: the five originals, byte for byte, each with
        # its .trashinfo (the path percent-encoded, the deletion in local time without zone).
        trash = os.environ["XDG_DATA_HOME"] + "/Trash"
        finished = datetime.now().replace(microsecond=0)
        trashed = sorted(os.listdir(trash + "/files")) if os.path.isdir(trash + "/files") else []
        check(trashed == sorted(archives), "the five originals are in the test's Trash: %r" % trashed)
        for name in archives:
            original = os.path.join(files, name)
            check(not os.path.lexists(original), "%s is gone from its folder" % name)
            kept = os.path.join(trash, "files", name)
            check(os.path.isfile(kept) and digest(kept) == digests[name], "%s is in the Trash unchanged" % name)
            info_path = os.path.join(trash, "info", name + ".trashinfo")
            info = open(info_path, encoding="utf-8").read().splitlines() if os.path.exists(info_path) else []
            check(info[:1] == ["[Trash Info]"], "%s.trashinfo starts with [Trash Info]: %r" % (name, info[:1]))
            values = dict(line.split("=", 1) for line in info[1:] if "=" in line)
            path = values.get("Path", "")
            check(unquote(path) == original and re.fullmatch(r"[A-Za-z0-9/%._~!$&'()*+,;=:@-]+", path or " "),
                  "%s.trashinfo names its place, percent-encoded: %r" % (name, path))
            deleted = values.get("DeletionDate", "")
            stamp = None
            if re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", deleted):
                stamp = datetime.strptime(deleted, "%Y-%m-%dT%H:%M:%S")
            check(stamp is not None and started <= stamp <= finished,
                  "%s.trashinfo has its DeletionDate in local time during the run: %r" % (name, deleted))
        check(os.path.isfile(os.path.join(files, "broken.zip")), "the damaged archive stays where it was")

        # One "批量解压" folder beside the archives, one folder in it per archive, each equal to
        # the tree its archive was made from; no stage is left behind.
        batch = os.path.join(files, "批量解压")
        present = sorted(os.listdir(files))
        check(present == ["broken.zip", "批量解压"], "beside the damaged archive only the batch folder: %r" % present)
        inside = sorted(os.listdir(batch)) if os.path.isdir(batch) else []
        check(inside == sorted(archives.values()), "one folder per extracted archive: %r" % inside)
        for name, stem in archives.items():
            want, got = tree(os.path.join(sources, stem)), tree(os.path.join(batch, stem))
            check(got == want, "%s reads back equal to its source (%s)" % (
                name, "equal" if got == want else "differs: %r" % sorted(set(want) ^ set(got) or
                                                                        [k for k in want if want[k] != got.get(k)])))
    finally:
        end_processes(processes)
        if failures and os.path.exists(stderr_path):
            sys.stderr.write(open(stderr_path, errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
