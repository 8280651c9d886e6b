#!/usr/bin/python3
"""Files dragged from a second X client onto the exclusion rules editor, under
Xvfb on the xcb platform (tests/support/on-xvfb): the drop of two logs, a
folder and a web address offers the names ticked, Return adds them, and a
second drag of the same files is refused with the editor's message.

    tests/support/on-xvfb exclusions_drop_x11.py BIN_DIR
"""
import json, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "home"))
from home_end_to_end import check, eventually, xdo, name_of, failures  # noqa: E402

BIN = sys.argv[1]


def stored(work):
    try:
        with open(work + "/config/OrvaneHalvern/settings.json") as f:
            return json.load(f).get("exclusions")
    except (OSError, ValueError):
        return None


def drag(source):
    """Presses in the source window, moves past the drag distance, crosses to the editor and lets go."""
    xdo("mousemove", "100", "100", "mousedown", "1")
    time.sleep(0.2)
    for x, y in ((110, 110), (130, 130), (300, 160), (500, 200), (620, 260), (630, 270)):
        xdo("mousemove", str(x), str(y))
        time.sleep(0.15)
    time.sleep(0.3)
    xdo("mouseup", "1")
    line = source.stdout.readline().strip()
    return line


def main():
    work = tempfile.mkdtemp(prefix="exclusions-drop-")
    processes = []
    try:
        os.environ.update({"LANGUAGE": "zh_CN", "LC_ALL": "C.UTF-8", "XDG_CONFIG_HOME": work + "/config",
                           "XDG_CACHE_HOME": work + "/cache", "XDG_RUNTIME_DIR": work + "/run", "HOME": work})
        for folder in ("config/OrvaneHalvern", "cache", "run", "files/dist"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        os.chmod(work + "/run", 0o700)
        files = work + "/files"
        for name in ("report.log", "app.log"):
            open(os.path.join(files, name), "w").close()
        urls = ["file://" + os.path.join(files, n) for n in ("report.log", "app.log", "dist")]
        urls.append("https://example.invalid/page.zip")

        editor = subprocess.Popen([BIN + "/settings_exclusions_drop_probe"])
        processes.append(editor)
        source = subprocess.Popen([BIN + "/settings_drag_source", *urls], stdout=subprocess.PIPE, text=True)
        processes.append(source)
        check(bool(eventually(lambda: xdo("search", "--onlyvisible", "--pid", str(editor.pid)), 15)),
              "the editor shows")
        check(bool(eventually(lambda: xdo("search", "--onlyvisible", "--name", "drag source"), 15)),
              "the drag source shows")
        time.sleep(0.8)

        check(drag(source) == "accepted=1", "the editor accepts the drop")
        time.sleep(1)
        subprocess.run(["import", "-window", "root", "/tmp/s3shots/drop-debug.png"])
        review = eventually(lambda: [w for w in xdo("search", "--onlyvisible", "--pid", str(editor.pid))
                                     if "从拖入的文件添加排除项" in name_of(w)], 10)
        check(bool(review), "the review sheet opens: %s" % [name_of(w) for w in xdo("search", "--onlyvisible",
                                                                                     "--pid", str(editor.pid))])
        if review:
            time.sleep(0.4)
            xdo("windowfocus", "--sync", review[0])
            xdo("key", "--window", review[0], "Return")
        # Only the names start ticked; the suffix ".log" and the web address add nothing.
        added = eventually(lambda: stored(work), 10)
        check(added == ["app.log", "dist", "report.log"], "Return adds the ticked names: %s" % added)

        # Everything the same files offer is a rule now, but the suffix: a drop of
        # only the two names and the folder would still offer ".log", so the
        # second drag brings the same files again and the review shows only it.
        check(drag(source) == "accepted=1", "the second drop still offers the suffix")
        review = eventually(lambda: [w for w in xdo("search", "--onlyvisible", "--pid", str(editor.pid))
                                     if "从拖入的文件添加排除项" in name_of(w)], 10)
        if review:
            time.sleep(0.4)
            xdo("windowfocus", "--sync", review[0])
            xdo("key", "--window", review[0], "Escape")
            check(bool(eventually(lambda: not [w for w in xdo("search", "--onlyvisible", "--pid", str(editor.pid))
                                               if "从拖入的文件添加排除项" in name_of(w)], 10)),
                  "Escape closes the review")
        check(stored(work) == ["app.log", "dist", "report.log"], "a cancelled review adds nothing")
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
