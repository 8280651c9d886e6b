#!/usr/bin/python3
"""Files dropped onto the exclusion rules editor by a second X client that
speaks XDND itself (xdnd_source.py), under Xvfb on the xcb platform
(tests/support/on-xvfb): a drop of two logs, a folder and a web address is
accepted and offers the names ticked, Return in the review adds them; a
drop that offers nothing new is refused in the protocol's answer and changes
nothing; Escape in the review of a later drop adds nothing.

    tests/support/on-xvfb exclusions_drop_x11.py BIN_DIR
"""
import os, shutil, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "home"))
sys.path.insert(0, HERE)
from home_end_to_end import check, eventually, xdo, name_of, geometry, failures, stored_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_session import end_processes  # noqa: E402
import xdnd_source  # noqa: E402

BIN = sys.argv[1]
REVIEW = "从拖入的文件添加排除项"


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
        for name in ("report.log", "app.log", "notes.txt"):
            open(os.path.join(files, name), "w").close()
        url = lambda name: "file://" + os.path.join(files, name)

        editor = subprocess.Popen([BIN + "/settings_exclusions_drop_probe"])
        processes.append(editor)
        window = eventually(lambda: xdo("search", "--onlyvisible", "--pid", str(editor.pid)), 15)
        check(bool(window), "the editor shows")
        if not window:
            return 1
        window = window[0]
        time.sleep(0.8)
        left, top, width, height = geometry(window)
        middle = (left + width // 2, top + height // 2)

        def reviews():
            return [w for w in xdo("search", "--onlyvisible", "--pid", str(editor.pid)) if REVIEW in name_of(w)]

        status, finished = xdnd_source.drop(int(window), *middle,
                                            [url("report.log"), url("app.log"), url("dist"),
                                             "https://example.invalid/page.zip"])
        check(status and finished, "the editor takes the drop (status %s, finished %s)" % (status, finished))
        review = eventually(reviews, 10)
        check(bool(review), "the review sheet opens")
        if review:
            time.sleep(0.4)
            # Real key events (XTEST) to the focused sheet: a key sent to a window that its
            # own press closes leaves the release to whichever window comes next.
            xdo("windowfocus", "--sync", review[0])
            xdo("key", "Return")
        added = eventually(lambda: stored_settings(work + "/config").get("exclusions"), 10)
        check(added == ["app.log", "dist", "report.log"], "Return adds the ticked names only: %s" % added)
        check(bool(eventually(lambda: not reviews(), 10)), "the review closes")

        # Every offer of the folder and the two names is a rule now, but ".log" is not:
        # a drop of the folder alone offers nothing new and is refused.
        status, finished = xdnd_source.drop(int(window), *middle, [url("dist")])
        check(not finished, "a drop offering nothing new is refused (finished %s)" % finished)
        time.sleep(0.5)
        check(not reviews(), "no review for a refused drop")
        check(stored_settings(work + "/config").get("exclusions") == ["app.log", "dist", "report.log"], "a refused drop changes nothing")

        # A later drop: Escape in its review adds nothing.
        status, finished = xdnd_source.drop(int(window), *middle, [url("notes.txt")])
        review = eventually(reviews, 10)
        check(finished and bool(review), "a drop with new offers opens the review again (finished %s, %s, %s)"
              % (finished, review, stored_settings(work + "/config").get("exclusions")))
        if review:
            time.sleep(0.4)
            # Real key events (XTEST) to the focused sheet: a key sent to a window that its
            # own press closes leaves the release to whichever window comes next.
            xdo("windowfocus", "--sync", review[0])
            xdo("key", "Escape")
            check(bool(eventually(lambda: not reviews(), 10)), "Escape closes the review")
        check(stored_settings(work + "/config").get("exclusions") == ["app.log", "dist", "report.log"], "a cancelled review adds nothing: %s" % stored_settings(work + "/config").get("exclusions"))
    finally:
        end_processes(processes)
        shutil.rmtree(work, ignore_errors=True)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
