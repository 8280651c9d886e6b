"""What every area of the benchmarks shares: the Bench (the programs, the private temporary
folder, medians, reports, one request to a fresh worker), the generated trees and the
private display and session bus the application runs in."""
import json
import os
import random
import shutil
import statistics
import struct
import subprocess
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Bench:
    def __init__(self):
        self.bin_dir = os.environ.get("ORVANE_BIN_DIR", os.path.join(ROOT, "build", "bin"))
        self.worker_path = os.path.join(self.bin_dir, "TessivaArchiveWorker")
        self.runs = int(os.environ.get("BENCH_RUNS", "5"))
        self.seven = shutil.which("7zz") or "/usr/bin/7zz"
        self.bsdtar = "/usr/bin/bsdtar"
        # The worker's own TZ rule, used for every command of the bench.
        self.tz = os.environ.get("TZ") or ":/etc/localtime"
        self.base = tempfile.mkdtemp(prefix="orvane-bench-")  # 0700: passes the worker's check
        self.env = dict(os.environ, TZ=self.tz, TMPDIR=self.base, ORVANE_ENGINE_PATH=self.seven)

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.base, *parts)

    # ---- measuring -------------------------------------------------------------------

    def medians(self, *bodies):
        """Median wall time of each body over the configured runs, after one warm-up run of
        each. The bodies take turns within every run, so a change in the machine's load
        weighs on all of them alike."""
        for body in bodies:
            body()
        times = [[] for _ in bodies]
        for _ in range(self.runs):
            for body, measured in zip(bodies, times):
                start = time.perf_counter()
                body()
                measured.append(time.perf_counter() - start)
        return [statistics.median(measured) for measured in times]

    def tool(self, args, cwd=None):
        """Runs a reference command with its output discarded; it must succeed."""
        subprocess.run(args, cwd=cwd, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def report(self, name, ours, reference):
        print(f"{name}: ours {ours:.3f} s, reference {reference:.3f} s, ratio {ours / reference:.2f}", flush=True)

    def report_goal(self, name, ours, reference, goal):
        """A line with its goal: both medians, the ratio and whether the ratio is within the goal."""
        ratio = ours / reference
        verdict = "met" if ratio <= goal else "missed"
        print(f"{name} (goal at most {goal:.2f}): ours {ours:.3f} s, reference {reference:.3f} s, ratio {ratio:.2f}, "
              f"{verdict}", flush=True)

    # ---- the worker ------------------------------------------------------------------

    @staticmethod
    def file_url(path, directory=False):
        url = "file://" + urllib.parse.quote(os.path.abspath(path), safe="/")
        return url + "/" if directory and not url.endswith("/") else url

    def order(self, order, password=None):
        """Sends one request to a fresh worker and reads its replies up to the final one.
        Returns the final reply's case name and its raw JSON body (decoding the body is the
        application's cost, not the worker's, so it is left to the caller)."""
        request = {"version": 1, "order": order, "exclusions": [], "excludeMacMetadata": False,
                   "skipDMGVerification": False}
        if password is not None:
            request["password"] = password
        body = json.dumps(request).encode("utf-8")
        worker = subprocess.Popen([self.worker_path], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        worker.stdin.write(struct.pack(">I", len(body)) + body)
        worker.stdin.flush()
        final = None
        while final is None:
            head = worker.stdout.read(4)
            if len(head) < 4:
                raise RuntimeError("the worker ended without a final reply")
            (length,) = struct.unpack(">I", head)
            frame = worker.stdout.read(length)
            kind = frame[2:frame.index(b'"', 2)].decode()
            if kind not in ("progress", "temporary"):
                final = (kind, frame)
        worker.stdin.close()
        worker.wait()
        return final

    def expect_entries(self, archive, count):
        kind, frame = self.order({"list": {"_0": self.file_url(archive)}})
        if kind != "entries":
            raise RuntimeError(f"listing {archive} answered {kind}: {frame[:300]!r}")
        entries = json.loads(frame)["entries"]["_0"]
        if len(entries) != count:
            raise RuntimeError(f"listing {archive} gave {len(entries)} rows, expected {count}")


class SteadyBuild:
    """A build of this project running beside the cases: a Release tree of its own (no compiler
    cache, so every round compiles), cleaned and built again with one job per processor until
    stopped. The first configure is done before the cases start; each round's start is printed."""

    def __init__(self, bench):
        self.tree = bench.path("steady-build")
        self.process = None

    def start(self):
        subprocess.run(["cmake", "-S", ROOT, "-B", self.tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        jobs = str(os.cpu_count() or 1)
        loop = f"while :; do ninja -C '{self.tree}' -t clean >/dev/null; ninja -C '{self.tree}' -j {jobs} >/dev/null 2>&1; done"
        self.process = subprocess.Popen(["sh", "-c", loop], start_new_session=True, stdin=subprocess.DEVNULL)
        time.sleep(20)  # let the build reach its steady load before the first measurement
        print(f"beside a steady build of this project ({jobs} jobs); load average {os.getloadavg()[0]:.1f}",
              flush=True)

    def stop(self):
        if self.process:
            print(f"the steady build stops; load average {os.getloadavg()[0]:.1f}", flush=True)
            os.killpg(self.process.pid, 15)
            self.process.wait()


def make_tree(root, members, seed):
    """members files, 1,000 to a folder, with small seeded contents and names that mix
    ASCII and Chinese; every file and folder dated 2023-11-14."""
    rng = random.Random(seed)
    stamp = 1_700_000_000
    folders = (members + 999) // 1000
    for f in range(folders):
        folder = os.path.join(root, f"部分-{f:03d}")
        os.makedirs(folder, exist_ok=True)
        for i in range(min(1000, members - f * 1000)):
            name = os.path.join(folder, f"文件-{i:04d}-{rng.randrange(1 << 30):08x}.txt")
            with open(name, "wb") as out:
                out.write(rng.randbytes(rng.randrange(16, 200)))
            os.utime(name, (stamp, stamp))
        os.utime(folder, (stamp, stamp))
    return folders


def big_file(path, size, seed):
    """size bytes of seeded data that compresses about 2:1: random bytes of a small alphabet."""
    rng = random.Random(seed)
    alphabet = bytes(range(32, 48))
    block = bytes(alphabet[b & 15] for b in rng.randbytes(1 << 20))
    with open(path, "wb") as out:
        for i in range(size >> 20):
            out.write(block[i % 7:] + block[:i % 7])
    os.utime(path, (1_700_000_000, 1_700_000_000))


def extract_medians(bench, destination, *bodies):
    """Median wall time of each body extracting into a fresh empty destination, after one
    warm-up run of each; clearing the destination is not timed. The bodies take turns within
    every run, as in Bench.medians, so a load that changes during the case weighs on all alike."""
    times = [[] for _ in bodies]
    for run in range(bench.runs + 1):
        for body, measured in zip(bodies, times):
            shutil.rmtree(destination, ignore_errors=True)
            os.makedirs(destination)
            start = time.perf_counter()
            body()
            elapsed = time.perf_counter() - start
            if run:
                measured.append(elapsed)
    shutil.rmtree(destination, ignore_errors=True)
    return [statistics.median(measured) for measured in times]


def extract_median(bench, destination, body):
    return extract_medians(bench, destination, body)[0]


def shell_session(bench, name):
    """A private session bus and Xvfb display for the application, with its environment."""
    runtime = bench.path(name + "-runtime")
    os.makedirs(runtime, mode=0o700)
    bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True).stdout.split()
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    display = ":" + os.read(read, 32).decode().strip()
    os.close(read)
    env = dict(bench.env, DBUS_SESSION_BUS_ADDRESS=bus[0], DISPLAY=display, QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=bench.path(name + "-config"),
               XDG_CACHE_HOME=bench.path(name + "-cache"))

    def close():
        xvfb.terminate()
        xvfb.wait()
        os.kill(int(bus[1]), 15)
    return env, close


def name_owned(env):
    owned = subprocess.run(["busctl", "--user", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameHasOwner", "s", "local.halvern.Orvane"],
                           env=env, capture_output=True, text=True)
    return "true" in owned.stdout


def display_session(bench, name):
    """shell_session, started again (up to three times) until its display takes a client: with
    several X servers starting at once, one may give up the display number it reported."""
    for attempt in range(3):
        env, close = shell_session(bench, f"{name}-{attempt}")
        if subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return env, close
        close()
    raise RuntimeError("no X server took a client")


# A file manager on the session bus that notes every ShowItems call, one JSON line each in
# the log given as its argument (and LOG.ready once it owns its name). Run with
# /usr/bin/python3, which has the GObject bindings.
FAKE_FILE_MANAGER = r"""
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
log = sys.argv[1]
xml = "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>"
info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
def call(conn, sender, path, iface, method, params, invocation):
    with open(log, "a") as f:
        f.write(json.dumps({"method": method, "items": params.unpack()[0]}) + "\n")
    invocation.return_value(None)
def acquired(conn, name):
    conn.register_object("/org/freedesktop/FileManager1", info, call, None, None)
    open(log + ".ready", "w").close()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", 0, None, acquired, None)
GLib.MainLoop().run()
"""


def owner_pid(env, name="local.halvern.Orvane"):
    """The process that owns `name` on the session bus, or None."""
    answer = subprocess.run(["busctl", "--user", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", name],
                            env=env, capture_output=True, text=True)
    parts = answer.stdout.split()
    return int(parts[1]) if answer.returncode == 0 and len(parts) == 2 else None
