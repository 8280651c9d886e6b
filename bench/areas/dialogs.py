"""Dialogs: the creation dialog opened from the file manager."""
import os
import shutil
import subprocess
import time

from .common import display_session


def process_rss_kib(pid, field="VmRSS"):
    """The process's resident memory in KiB; field RssAnon or RssFile for its private or its
    file-backed share (code, fonts)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def process_cpu_s(pid):
    """The processor time (user and system) of the process itself, its children left out."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_settled(pid, deadline, quiet=1.0):
    """Waits until the process has used no processor time for `quiet` seconds (or the deadline
    passes); True when it settled."""
    last, since = process_cpu_s(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = process_cpu_s(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return True
    return False


def creation_dialog_shown(env):
    """Whether the screen shows the creation dialog: its red cancel button in the footer is the
    only large red area the application draws. The screen is reduced to a quarter first, so
    that counting stays cheap (the button keeps its colour)."""
    shot = subprocess.run(["import", "-window", "root", "-resize", "25%", "-depth", "8", "rgb:-"], env=env,
                          capture_output=True).stdout
    red = sum(1 for r, g, b in zip(shot[0::3], shot[1::3], shot[2::3]) if r >= 200 and g <= 110 and b <= 100)
    return red >= 150


def case_compress_dialog(bench):
    """"Compress…" from the file manager (`HalvernFinder send compressOptions`) on 10,000 and
    100,000 empty files, in the real application under Xvfb: the resident memory above the idle
    process and the processor time from the hand-off until the creation dialog is on screen and
    the process has gone quiet (goal at most 30 MB and 1 s for 10,000 items, 150 MB for 100,000);
    the resident memory once the dialog is closed with Escape, against idle (goal within 10 %);
    and, in a fresh start, the time from a SIGTERM sent while the dialog opens (once it shows or
    the process has grown by 100 MB) to the end of the process (goal at most 10 s). A dialog that
    has not shown after 120 s (or a process above 4 GB) is reported as such and the process is
    ended. Before those, the dialog alone over the same files (CreationDialogBench, its own
    window on the offscreen platform): the same figures against that process, so that the new
    archive the hand-off fills first is not counted."""
    finder = os.path.join(bench.bin_dir, "HalvernFinder")
    program = os.path.join(bench.bin_dir, "OrvaneHalvern")
    limit_s, limit_kib = 120, 4 << 20

    def items(count):
        folder = bench.path(f"dialog-{count}")
        names = [f"{i:06d}" for i in range(count)]
        if not os.path.isdir(folder):
            os.makedirs(folder)
            for name in names:
                open(os.path.join(folder, name), "wb").close()
        return folder, names

    def larger_stack():  # room for 100,000 arguments
        import resource
        resource.setrlimit(resource.RLIMIT_STACK, (64 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))

    def start(env):
        app = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^QOLMA$"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
        wait_settled(app.pid, time.monotonic() + 60)
        return app

    def send(env, count):
        folder, names = items(count)
        subprocess.run([finder, "send", "compressOptions", "--"] + names, cwd=folder, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       preexec_fn=larger_stack, check=True)

    def until_shown(app, env, shown=True, grown_kib=None):
        """Seconds until the dialog shows (or, with shown False, is gone, or the process has grown
        to grown_kib); None past the limits."""
        began = time.monotonic()
        while time.monotonic() - began < limit_s and process_rss_kib(app.pid) < limit_kib:
            if grown_kib is not None and process_rss_kib(app.pid) >= grown_kib:
                return time.monotonic() - began
            if creation_dialog_shown(env) == shown:
                return time.monotonic() - began
            time.sleep(0.2)
        return None

    def end(app):
        began = time.monotonic()
        app.terminate()
        try:
            app.wait(timeout=120)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
            return None
        return time.monotonic() - began

    def alone(count):
        """The dialog alone, in its own window on the offscreen platform (CreationDialogBench)."""
        folder, _ = items(count)
        done = subprocess.run([alone_program, folder], env=dict(bench.env, QT_QPA_PLATFORM="offscreen"),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        values = {line.split()[0]: line.split()[1:] for line in done.stdout.splitlines() if line.strip()}
        if done.returncode != 0 or "closed" not in values:
            print(f"compress-dialog {count} items, the dialog alone: failed ({done.stderr[-200:]!r})", flush=True)
            return
        base = int(values["base"][0])
        shown, seconds = int(values["shown"][0]), float(values["shown"][1])
        closed = int(values["closed"][0])
        goal = "30 MB and 1 s" if count == 10_000 else "150 MB"
        print(f"compress-dialog {count} items, the dialog alone: {shown / 1024:.0f} MB resident above the "
              f"process, {seconds:.2f} s processor (goal <= {goal}); closed: {closed / 1024:.0f} MB above "
              f"({closed / base * 100:+.0f} % of {base / 1024:.0f} MB, goal within 10 %)", flush=True)

    alone_program = os.path.join(bench.bin_dir, "CreationDialogBench")
    for count in (10_000, 100_000):
        if os.access(alone_program, os.X_OK):
            alone(count)
        env, close = display_session(bench, f"dialog-{count}")
        env["HALVERN_FINDER_LOG_FILE"] = bench.path("finder.log")
        try:
            app = start(env)
            idle = process_rss_kib(app.pid)
            idle_files = process_rss_kib(app.pid, "RssFile")
            cpu = process_cpu_s(app.pid)

            def split():
                files = (process_rss_kib(app.pid, "RssFile") - idle_files) / 1024
                return f"{files:.0f} MB of it mapped files"
            send(env, count)
            seconds = until_shown(app, env)
            if seconds is None:
                print(f"compress-dialog {count} items: not shown after {limit_s} s or above {limit_kib >> 20} GB; "
                      f"{(process_rss_kib(app.pid) - idle) / 1024:.0f} MB above idle, "
                      f"{process_cpu_s(app.pid) - cpu:.1f} s processor so far", flush=True)
                end(app)
                continue
            wait_settled(app.pid, time.monotonic() + limit_s)
            above = (process_rss_kib(app.pid) - idle) / 1024
            goal = 30 if count == 10_000 else 150
            print(f"compress-dialog {count} items: {above:.0f} MB resident above idle ({idle / 1024:.0f} MB, "
                  f"{split()}) (goal <= {goal}), {process_cpu_s(app.pid) - cpu:.2f} s processor"
                  + (" (goal <= 1)" if count == 10_000 else "") + f", shown after {seconds:.1f} s", flush=True)
            # The application's one window has the focus (no window manager runs), the dialog's
            # name field within it.
            subprocess.run(["xdotool", "key", "Escape"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            gone = until_shown(app, env, shown=False)
            wait_settled(app.pid, time.monotonic() + limit_s)
            after = process_rss_kib(app.pid)
            print(f"compress-dialog {count} items closed: {after / 1024:.0f} MB resident against "
                  f"{idle / 1024:.0f} MB idle ({(after - idle) / idle * 100:+.0f} %, {split()}; the new "
                  f"archive keeps the items) (goal within 10 %)"
                  + ("" if gone is not None else ", the dialog did not close"), flush=True)
            end(app)

            # The signal comes while the dialog opens: once it shows, or once the process has
            # grown by 100 MB (more than the new archive's share, which comes first, and than
            # the 10,000 items' whole goal), whichever is first.
            app = start(env)
            idle = process_rss_kib(app.pid)
            send(env, count)
            until_shown(app, env, grown_kib=idle + (100 << 10))
            shown = creation_dialog_shown(env)
            grown = (process_rss_kib(app.pid) - idle) / 1024
            took = end(app)
            print(f"compress-dialog {count} items SIGTERM while the dialog opens "
                  f"({'shown' if shown else 'not shown yet'}, {grown:.0f} MB above idle): "
                  + (f"ended after {took:.1f} s" if took is not None else "still running after 120 s, killed")
                  + " (goal <= 10)", flush=True)
        finally:
            close()
        shutil.rmtree(bench.path(f"dialog-{count}"), ignore_errors=True)


CASES = {
    "compress-dialog": case_compress_dialog,
}
