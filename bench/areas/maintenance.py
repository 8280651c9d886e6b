"""The maintenance store."""
import os
import shutil
import statistics
import subprocess
import time


def maintenance_program(bench):
    program = os.path.join(bench.bin_dir, "MaintenanceBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the MaintenanceBench target first")
    return program


def maintenance_run(program, *args):
    done = subprocess.run([program, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"MaintenanceBench {args[0]} failed: {done.stderr[-400:]}")
    return done.stdout.split()


def case_maintenance_sweep(bench):
    """A manual pass of the maintenance store (MaintenanceBench) over 10,000 leftover stage folders
    (each 0700 with three small files and a full receipt of an ended owner, over ten destination
    folders), made afresh for each run, against `find -delete` over the same stage folders and
    receipt files; with the longest pause of a 10 ms timer on the program's main thread."""
    program = maintenance_program(bench)
    base, dest = bench.path("sweep-base"), bench.path("sweep-dest")

    def fresh():
        for folder in (base, dest):
            shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(base, 0o700)
        maintenance_run(program, "stages", base, dest, "10000")
        # Both sides start from written-back files: deleting data still waiting for its first
        # write-back is far cheaper, and which side met more of it would be luck.
        os.sync()

    ours, theirs, pauses = [], [], []
    for run in range(bench.runs + 1):
        fresh()
        start = time.perf_counter()
        out = maintenance_run(program, "sweep", base)
        elapsed = time.perf_counter() - start
        left = sum(len(os.listdir(os.path.join(dest, d))) for d in os.listdir(dest))
        if left:
            raise RuntimeError(f"the pass left {left} stage folders")
        fresh()
        folders = [os.path.join(dest, d) for d in sorted(os.listdir(dest))]
        receipts = os.path.join(base, ".Nubrak-Stages-v1")
        start = time.perf_counter()
        bench.tool(["find", *folders, receipts, "-mindepth", "1", "-delete"])
        reference = time.perf_counter() - start
        if run:  # the first round warms up
            ours.append(elapsed)
            theirs.append(reference)
            pauses.append(float(out[2]))
    bench.report("maintenance-sweep of 10,000 stages vs find -delete (goal 2)", statistics.median(ours),
                 statistics.median(theirs))
    print(f"maintenance-sweep longest main-thread pause of a 10 ms timer: median {statistics.median(pauses):.1f} ms, "
          f"worst {max(pauses):.1f} ms", flush=True)


def case_maintenance_sizes(bench):
    """`ArchiveMaintenanceStore.sizes()` (MaintenanceBench) over 1 GiB of leftovers in 16,384 files
    (workspaces, stages and old logs) against `du -s` over the same folders."""
    program = maintenance_program(bench)
    base, logs, dest = bench.path("sizes-base"), bench.path("sizes-logs"), bench.path("sizes-dest")
    os.mkdir(base, 0o700)
    maintenance_run(program, "leftovers", base, logs, dest)
    counted, inside = [], []

    def ours():
        out = maintenance_run(program, "sizes", base, logs)
        inside.append(float(out[1]))
        counted.append(int(out[2]))

    def du():
        bench.tool(["du", "-s", base, logs, dest])

    mine, theirs = bench.medians(ours, du)
    # 16,320 files of 64 KiB and 64 small owner markers.
    if counted[-1] < 16320 * 65536:
        raise RuntimeError(f"sizes() counted only {counted[-1]} bytes")
    # The application calls sizes() in its running process: the goal is on the call, timed inside
    # the program; the whole program run, its own start-up included, is the line after.
    bench.report_goal("maintenance-sizes over 1 GiB in 16,384 files vs du -s", statistics.median(inside[1:]),
                      theirs, 1.20)
    bench.report("maintenance-sizes: the whole MaintenanceBench run vs du -s", mine, theirs)
    for folder in (base, logs, dest):
        shutil.rmtree(folder, ignore_errors=True)


CASES = {
    "maintenance-sweep": case_maintenance_sweep,
    "maintenance-sizes": case_maintenance_sizes,
}
