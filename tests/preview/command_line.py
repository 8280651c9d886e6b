#!/usr/bin/python3
"""HalvernPreview's command line on a private X server: options are never taken for file
names. Each argument list of the table must end by itself with its exit status and texts and
open no window (a window would keep the program running); "--" ends the options, so a file
literally named "--help" is still previewed in a window of that title.

    on-xvfb command_line.py BIN_DIR
"""
import os, re, shutil, subprocess, sys, tempfile, time, zipfile

BIN = os.path.abspath(sys.argv[1])
PREVIEW = os.path.join(BIN, "HalvernPreview")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


def windows(pid):
    run = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True)
    return run.stdout.split()


def main():
    work = tempfile.mkdtemp(prefix="preview-cli-")
    try:
        env = dict(os.environ, HOME=work + "/home", XDG_CONFIG_HOME=work + "/config",
                   XDG_DATA_HOME=work + "/data", XDG_CACHE_HOME=work + "/cache", XDG_RUNTIME_DIR=work + "/run",
                   LC_ALL="C.UTF-8")
        for folder in ("home", "config", "data", "cache", "files"):
            os.makedirs(os.path.join(work, folder))
        os.makedirs(work + "/run", mode=0o700)
        files = work + "/files"
        for name in ("--help", "a.zip"):
            with zipfile.ZipFile(os.path.join(files, name), "w") as z:
                z.writestr("inside.txt", "inside")
        usage = re.compile(r"\AUsage: HalvernPreview \[options\] \[--\] FILE\n")
        # (arguments, display, exit status, stdout pattern, stderr pattern); None: must be empty.
        table = [
            (["--help"], True, 0, usage, None),
            (["-h"], True, 0, usage, None),
            (["--help", "a.zip"], True, 0, usage, None),
            (["a.zip", "--help"], True, 0, usage, None),
            # Help and version need no display at all.
            (["--help"], False, 0, usage, None),
            (["--version"], True, 0, re.compile(r"\AHalvernPreview \d+\.\d+\.\d+\n\Z"), None),
            (["--version"], False, 0, re.compile(r"\AHalvernPreview \d+\.\d+\.\d+\n\Z"), None),
            (["--frobnicate"], True, 2, None, re.compile(r"Unknown option 'frobnicate'")),
            (["--frobnicate", "a.zip"], True, 2, None, re.compile(r"Unknown option 'frobnicate'")),
            (["-x", "a.zip"], True, 2, None, re.compile(r"Unknown option 'x'")),
            (["a.zip", "--frobnicate"], False, 2, None, re.compile(r"Unknown option 'frobnicate'")),
            ([], True, 2, None, re.compile(r"\Ausage: HalvernPreview \[--\] FILE\n\Z")),
            (["a.zip", "b.zip"], True, 2, None, re.compile(r"\Ausage: HalvernPreview \[--\] FILE\n\Z")),
            (["--", "a.zip", "b.zip"], True, 2, None, re.compile(r"usage: HalvernPreview")),
        ]
        for arguments, display, status, out, err in table:
            what = " ".join(arguments) or "(no arguments)"
            if not display:
                what += " without a display"
            run_env = dict(env)
            if not display:
                run_env.pop("DISPLAY", None)
            # The limit only ends a run that opened a window and waits for it to close.
            process = subprocess.Popen([PREVIEW] + arguments, cwd=files, env=run_env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
            try:
                stdout, stderr = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                check(False, "%s: still running (a window?): %s" % (what, windows(process.pid)))
                process.kill()
                process.communicate()
                continue
            check(process.returncode == status, "%s: status %s, expected %s" % (what, process.returncode, status))
            for name, text, pattern in (("stdout", stdout, out), ("stderr", stderr, err)):
                if pattern is None:
                    check(text == "", "%s: %s should be empty: %r" % (what, name, text))
                else:
                    check(bool(pattern.search(text)), "%s: %s %r does not match %s" % (what, name, text,
                                                                                     pattern.pattern))

        # "--" ends the options: the file named "--help" opens in a window of that name.
        process = subprocess.Popen([PREVIEW, "--", "--help"], cwd=files, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        try:
            shown = []
            end = time.monotonic() + 60
            while not shown and time.monotonic() < end and process.poll() is None:
                run = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^--help$"],
                                     capture_output=True, text=True)
                shown = run.stdout.split()
                time.sleep(0.1)
            check(bool(shown), "-- --help: no window titled \"--help\" (status %s)" % process.poll())
            if shown:
                subprocess.run(["xdotool", "windowfocus", "--sync", shown[0], "key", "Escape"])
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    pass
                check(process.returncode == 0, "-- --help: Escape closed the window with status %s"
                      % process.returncode)
        finally:
            if process.poll() is None:
                process.kill()
            process.communicate()
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
print("FAILED: %d" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
