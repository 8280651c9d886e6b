"""Two windows of one application at work at the same time."""
import os
import shutil
import signal
import statistics
import subprocess

from .common import make_tree
from .listing import write_open_zip

# The first window's archive (the listing cap) and the short name fragment it is searched for.
MEMBERS = 400_000
QUERY = "0042-"


def make_archives(folder, seven):
    """The two windows' archives in `folder`: the first window's zip of MEMBERS empty files, 1,000
    to a folder, and the second window's zip of a 1,000-file tree. Returns (big, base)."""
    big = write_open_zip(os.path.join(folder, f"open-{MEMBERS}.zip"), MEMBERS, seed=MEMBERS)
    tree = os.path.join(folder, "load-tree")
    make_tree(tree, 1_000, seed=1_000)
    base = os.path.join(folder, "load-other-base.zip")
    subprocess.run([seven, "a", "-bd", "-tzip", "-mx=1", base] + sorted(os.listdir(tree)), cwd=tree,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    shutil.rmtree(tree)
    return big, base


def run_two_windows(program, mode, env, worker, big, destination, other, scratch, found=None):
    """One run of WorkspaceLoadBench (busy or idle second window) into an empty `destination`
    and `scratch`; `found`, when given, is a file the program writes the search's result paths
    to, one a line. Returns its report: each line's first word mapped to the rest's words."""
    arguments = [program, mode, worker, big, QUERY, destination, other, scratch] + ([found] if found else [])
    # In a process group of its own, ended with it: no worker it started outlives the run.
    process = subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        stdout, stderr = process.communicate()
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    done = subprocess.CompletedProcess(arguments, process.returncode, stdout, stderr)
    if done.returncode != 0:
        raise RuntimeError(f"load ({mode} second window) failed ({done.returncode}): {done.stderr[-1500:]}")
    report = {}
    for line in done.stdout.splitlines():
        key, _, rest = line.partition(" ")
        report[key] = rest.split()
    return report


def case_load(bench):
    """A 400,000-member zip (the listing cap) opened, searched for a short name fragment and extracted
    whole in one window while a second window of the same process adds 200 files to another archive
    (1,000 files) and saves, again and again (WorkspaceLoadBench: two workspace models, offscreen, the
    real worker), against the same three steps with the second window holding its archive idle; the two
    take turns within every run. Goals: each step at most 1.3 times its time beside the idle window, no
    failure in either window (the case raises), and the process's peak memory at most 1.3 times that of
    the `open` case's program holding the same archive alone."""
    program = os.path.join(bench.bin_dir, "WorkspaceLoadBench")
    opener = os.path.join(bench.bin_dir, "WorkspaceOpenBench")
    for needed in (program, opener):
        if not os.access(needed, os.X_OK):
            raise RuntimeError(f"no {needed}: build the workspace targets first")
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"),
               XDG_DATA_HOME=bench.path("data"), QT_QPA_PLATFORM="offscreen")
    members, query = MEMBERS, QUERY
    big, base = make_archives(bench.path(), bench.seven)
    other = bench.path("load-other.zip")
    destination = bench.path("load-out")
    scratch = bench.path("load-scratch")

    def turn(mode):
        # A fresh second archive and an empty destination for every turn, outside the timing.
        for folder in (destination, scratch):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        shutil.copyfile(base, other)
        report = run_two_windows(program, mode, env, bench.worker_path, big, destination, other, scratch)
        if int(report["extract"][1]) != members:
            raise RuntimeError(f"load ({mode}): {report['extract'][1]} files extracted, expected {members}")
        return report

    def alone_peak():
        done = subprocess.run([opener, big], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              check=True)
        for line in done.stdout.splitlines():
            if line.startswith("rss "):
                return int(line.split()[1])
        raise RuntimeError("WorkspaceOpenBench printed no peak memory")

    busy, idle, peaks = [], [], []
    for run in range(bench.runs + 1):  # the first run warms the caches and is not counted
        ours, reference = turn("busy"), turn("idle")
        peak = alone_peak()
        if run:
            busy.append(ours)
            idle.append(reference)
            peaks.append(peak)
    for folder in (destination, scratch):
        shutil.rmtree(folder, ignore_errors=True)

    for step in ("open", "search", "extract"):
        mine = statistics.median(float(report[step][0]) for report in busy)
        theirs = statistics.median(float(report[step][0]) for report in idle)
        bench.report_goal(f"load {step} of a zip of {members:,} beside a window saving vs beside an idle one",
                          mine, theirs, 1.3)
    found = busy[-1]["search"][1]
    rounds = [int(report["cycles"][0]) for report in busy]
    print(f"load search \"{query}\": {found} results; the second window saved 200 files {min(rounds)} to "
          f"{max(rounds)} times during the three steps", flush=True)
    mine = max(int(report["rss"][0]) for report in busy)
    alone = max(peaks)
    ratio = mine / alone
    print(f"load peak memory of the process (goal at most 1.30 of the open case's): ours {mine / 1024:.0f} MB, "
          f"the open case's program holding the same zip alone {alone / 1024:.0f} MB, ratio {ratio:.2f}, "
          f"{'met' if ratio <= 1.3 else 'missed'}", flush=True)
    print(f"load peak memory beside an idle window: {max(int(report['rss'][0]) for report in idle) / 1024:.0f} MB",
          flush=True)
    for name in (big, base, other):
        os.remove(name)


CASES = {
    "load": case_load,
}
