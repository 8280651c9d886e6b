"""The file-manager helper: its menu, the hand-off and a second start forwarding to the first."""
import os
import subprocess
import time

from .common import Bench, shell_session, name_owned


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
    ignores, is never offered, so HalvernFinder does not send it.) Goal: at most 1.5 times."""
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
               XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=bench.path("config"),
               HALVERN_FINDER_LOG_FILE=bench.path("finder.log"))
    app = subprocess.Popen([os.path.join(bench.bin_dir, "OrvaneHalvern")], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            owned = subprocess.run(["busctl", "--user", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner", "s", "local.halvern.Orvane"],
                                   env=env, capture_output=True, text=True)
            if "true" in owned.stdout:
                break
            time.sleep(0.1)
        uris = [Bench.file_url(p) for p in paths]

        def run(args):
            subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
        finder = [os.path.join(bench.bin_dir, "HalvernFinder"), "send", "compressOptions", "--"] + paths
        direct = ["busctl", "--user", "call", "local.halvern.Orvane", "/local/halvern/Orvane",
                  "org.freedesktop.Application", "ActivateAction", "sava{sv}", "compressOptions", "1", "as",
                  str(len(uris))] + uris + ["0"]
        ours, reference = bench.medians(lambda: run(finder), lambda: run(direct))
        bench.report("handoff 10000 files", ours, reference)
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


CASES = {
    "finder-menu": case_finder_menu,
    "handoff": case_handoff,
    "open-forward": case_open_forward,
}
