"""The file-manager helper: its menu, the hand-off and a second start forwarding to the first."""
import os
import shutil
import statistics
import subprocess
import time

from .common import (FAKE_FILE_MANAGER, Bench, big_file, display_session, make_tree, name_owned, owner_pid,
                     shell_session)


def case_finder_menu(bench):
    """`HalvernFinder menu` on 1, 100 and 1,000 selected files (half archives, some with taken
    quick-compression names) against `stat -c %F` over the same paths. Goal: under 30 ms for one
    file (the file manager waits for it) and time linear in the count."""
    finder = os.path.join(bench.bin_dir, "HalvernFinder")
    folder = bench.path("menu")
    os.makedirs(folder)
    paths = []
    for i in range(1000):
        name = os.path.join(folder, f"item-{i:04d}" + (".zip" if i % 2 == 0 else ".txt"))
        with open(name, "wb") as out:
            out.write(b"x")
        paths.append(name)
    # Taken quick-compression names: the first item's and the several-items fallback's.
    for taken in ("item-0000.zip", "item-0000 2.zip", "item-0000 3.zip.001", "归档.zip", "归档 2.zip"):
        open(os.path.join(folder, taken), "wb").close()
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), HALVERN_FINDER_LOG_FILE=bench.path("finder.log"))

    def run(args):
        subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    for count in (1, 100, 1000):
        chosen = paths[:count]
        ours, reference = bench.medians(lambda: run([finder, "menu", "--kind", "0", "--"] + chosen),
                                        lambda: run(["stat", "-c", "%F"] + chosen))
        bench.report(f"finder-menu {count} files", ours, reference)


def case_handoff(bench):
    """`HalvernFinder send` with 10,000 files until the running application's dispatcher has them
    (the hand-off store, the custom URL over D-Bus, the application's checks) against one D-Bus
    call carrying the same 10,000 file URIs straight to the same dispatcher (busctl; one gdbus
    argument cannot hold them). Both use compressOptions: of the actions the file manager offers
    for plain files it is the only one that writes no archive beside them. The dispatcher opens
    one new-archive window and its options dialog; the window stages the empty files into its
    private scratch archive after the reply, alike on both sides. (compressEach would make
    10,000 archives, compressQuick one archive of them all; sendToBox, which the dispatcher
    ignores, is never offered, so HalvernFinder does not send it.) Goal: at most 1.2 times."""
    folder = bench.path("handoff")
    os.makedirs(folder)
    paths = []
    for i in range(10000):
        name = os.path.join(folder, f"file-{i:05d}.txt")
        open(name, "wb").close()
        paths.append(name)
    runtime = bench.path("runtime")
    os.makedirs(runtime, mode=0o700)
    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True).stdout.split()
    address, bus_pid = bus[0], int(bus[1])
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    display = ":" + os.read(read, 32).decode().strip()
    os.close(read)
    env = dict(bench.env, DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=display, QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=bench.path("config"), HOME=bench.path("handoff-home"),
               XDG_CACHE_HOME=bench.path("handoff-cache"), XDG_DATA_HOME=bench.path("handoff-data"),
               HALVERN_FINDER_LOG_FILE=bench.path("finder.log"))
    os.makedirs(env["HOME"])
    app = subprocess.Popen([os.path.join(bench.bin_dir, "OrvaneHalvern")], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # A slow start under load must not leave the reference calling nobody.
        for _ in range(600):
            if name_owned(env):
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("the application took no name on the bus")
        uris = [Bench.file_url(p) for p in paths]

        def run(args):
            done = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
            if done.returncode != 0:
                raise RuntimeError(f"{args[0]} failed ({done.returncode}): {done.stderr[-500:]}")
        finder = [os.path.join(bench.bin_dir, "HalvernFinder"), "send", "compressOptions", "--"] + paths
        # busctl's own limit is 25 s; the helper's call waits up to 60 s for the same reply.
        direct = ["busctl", "--user", "--timeout=60", "call", "local.halvern.Orvane", "/local/halvern/Orvane",
                  "org.freedesktop.Application", "ActivateAction", "sava{sv}", "compressOptions", "1", "as",
                  str(len(uris))] + uris + ["0"]
        ours, reference = bench.medians(lambda: run(finder), lambda: run(direct))
        bench.report("handoff 10000 files (goal 1.2)", ours, reference)
    finally:
        app.terminate()
        app.wait()
        xvfb.terminate()
        xvfb.wait()
        os.kill(bus_pid, 15)


def case_open_forward(bench):
    """A second start of `OrvaneHalvern` that forwards one file URI to the running instance and
    exits, against `gdbus call` of the same `Open` with the same URI (both start a process and
    make one call). Goal: at most 2 times."""
    folder = bench.path("forward")
    os.makedirs(folder)
    with open(os.path.join(folder, "f.txt"), "w") as out:
        out.write("hello\n")
    bench.tool([bench.seven, "a", "-tzip", "-bd", "a.zip", "f.txt"], cwd=folder)
    archive = os.path.join(folder, "a.zip")
    env, close = shell_session(bench, "forward")
    app = subprocess.Popen([os.path.join(bench.bin_dir, "OrvaneHalvern")], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if name_owned(env):
                break
            time.sleep(0.1)
        uri = Bench.file_url(archive)

        def run(args):
            subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
        second = [os.path.join(bench.bin_dir, "OrvaneHalvern"), uri]
        direct = ["gdbus", "call", "--session", "--dest", "local.halvern.Orvane", "--object-path",
                  "/local/halvern/Orvane", "--method", "org.freedesktop.Application.Open", f"['{uri}']", "{}"]
        ours, reference = bench.medians(lambda: run(second), lambda: run(direct))
        bench.report("open-forward (goal 2)", ours, reference)
    finally:
        app.terminate()
        app.wait()
        close()


def case_extract_here(bench):
    """"解压到此处" from the file manager (`HalvernFinder send extractHere` of one archive) until
    the file manager is asked to show the result (a fake org.freedesktop.FileManager1 on a
    private bus notes the call; the application's default is to show it), against `bsdtar -xf`
    of the same archive into an empty folder: a zip of 10,000 small files with the application
    running (goal at most 1.3 times), and a 7z of one 1 MiB file with the application not
    running, started by the helper (goal at most 0.7 s), and running (goal at most 0.2 s). The
    runs take turns: the application started with an archive open, the zip, its reference, the
    7z; the application ended, the 7z again (the helper starts it, and it ends by itself once the
    extraction's window, its only one, has closed), the 7z's reference."""
    env, close = display_session(bench, "here")
    env = dict(env, HOME=bench.path("here-home"), XDG_DATA_HOME=bench.path("here-data"),
               HALVERN_FINDER_LOG_FILE=bench.path("here-finder.log"))
    os.makedirs(env["HOME"])
    log = bench.path("here-reveals.jsonl")
    manager = subprocess.Popen(["/usr/bin/python3", "-c", FAKE_FILE_MANAGER, log], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    archives = {}
    tree = bench.path("here-tree")
    make_tree(tree, 10_000, seed=4_310)
    archives["zip"] = os.path.join(bench.path("here-zip"), "photos.zip")
    os.makedirs(os.path.dirname(archives["zip"]))
    bench.tool([bench.seven, "a", "-bd", "-tzip", "-mx=1", archives["zip"]] + sorted(os.listdir(tree)), cwd=tree)
    shutil.rmtree(tree)
    os.makedirs(tree)
    big_file(os.path.join(tree, "report.bin"), 1 << 20, seed=4_311)
    archives["7z"] = os.path.join(bench.path("here-7z"), "report.7z")
    os.makedirs(os.path.dirname(archives["7z"]))
    bench.tool([bench.seven, "a", "-bd", "-t7z", archives["7z"], "report.bin"], cwd=tree)
    shutil.rmtree(tree)
    finder = os.path.join(bench.bin_dir, "HalvernFinder")
    app = None

    def reveals():
        try:
            with open(log) as f:
                return sum(1 for _ in f)
        except FileNotFoundError:
            return 0

    def clear_outputs(archive):
        folder = os.path.dirname(archive)
        for name in os.listdir(folder):
            if name != os.path.basename(archive):
                path = os.path.join(folder, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    def extract_here(archive):
        """Seconds from the helper's start until the result is shown."""
        clear_outputs(archive)
        before = reveals()
        start = time.perf_counter()
        sent = subprocess.run([finder, "send", "extractHere", "--", archive], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if sent.returncode != 0:
            with open(env["HALVERN_FINDER_LOG_FILE"]) as notes:
                raise RuntimeError(f"the helper failed: {sent.stderr[-500:]} {notes.read()[-500:]}")
        deadline = start + 120
        while reveals() == before:
            if time.perf_counter() > deadline:
                raise RuntimeError(f"extracting {archive} here showed nothing")
            time.sleep(0.002)
        elapsed = time.perf_counter() - start
        if len(os.listdir(os.path.dirname(archive))) < 2:
            raise RuntimeError(f"extracting {archive} here wrote nothing")
        return elapsed

    # The running application shows an archive of its own, as one the user has open: the window
    # an extraction here opens and closes is then not its last one, which would end it.
    keeper = os.path.join(bench.path("here-keeper"), "open.zip")
    os.makedirs(os.path.dirname(keeper))
    with open(os.path.join(os.path.dirname(keeper), "note.txt"), "w") as note:
        note.write("kept open\n")
    bench.tool([bench.seven, "a", "-bd", "-tzip", keeper, "note.txt"], cwd=os.path.dirname(keeper))

    def start_app():
        nonlocal app
        app = subprocess.Popen([os.path.join(bench.bin_dir, "OrvaneHalvern"), keeper], env=env,
                               stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(600):
            if name_owned(env):
                return
            time.sleep(0.05)
        raise RuntimeError("the application took no name on the bus")

    def end_app():
        nonlocal app
        if app is not None:
            app.terminate()
            app.wait()
            app = None
        pid = owner_pid(env)  # one the helper started
        if pid:
            os.kill(pid, 15)
        for _ in range(600):
            if not name_owned(env):
                return
            time.sleep(0.05)
        raise RuntimeError("the application did not end")

    def reference(archive):
        folder = bench.path("here-reference")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        start = time.perf_counter()
        bench.tool([bench.bsdtar, "-xf", archive, "-C", folder])
        return time.perf_counter() - start

    try:
        for _ in range(600):
            if os.path.exists(log + ".ready"):
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("the fake file manager took no name")
        zip_ours, zip_reference = [], []
        cold, warm, small_reference = [], [], []
        for run in range(bench.runs + 1):
            start_app()
            mine = extract_here(archives["zip"])
            theirs = reference(archives["zip"])
            second = extract_here(archives["7z"])
            if not name_owned(env):
                raise RuntimeError("the application ended while its archive was open")
            end_app()
            first = extract_here(archives["7z"])  # the helper starts the application
            end_app()  # (one started for a job may be ending already)
            small = reference(archives["7z"])
            if run:  # the first round warms the caches
                zip_ours.append(mine)
                zip_reference.append(theirs)
                cold.append(first)
                warm.append(second)
                small_reference.append(small)
        bench.report("extract-here zip 10000 files, app running, vs bsdtar -xf (goal 1.3)",
                     statistics.median(zip_ours), statistics.median(zip_reference))
        bench.report("extract-here 1 MiB 7z, app not running, vs bsdtar -xf (goal 0.7 s)", statistics.median(cold),
                     statistics.median(small_reference))
        bench.report("extract-here 1 MiB 7z, app running, vs bsdtar -xf (goal 0.2 s)", statistics.median(warm),
                     statistics.median(small_reference))
    finally:
        try:
            end_app()
        finally:
            manager.terminate()
            manager.wait()
            close()


CASES = {
    "finder-menu": case_finder_menu,
    "handoff": case_handoff,
    "extract-here": case_extract_here,
    "open-forward": case_open_forward,
}
