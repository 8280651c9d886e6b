"""Edit copies and their write-back."""
import os
import shlex
import random
import shutil
import statistics
import subprocess
import time


def case_editcopy(bench):
    """Edit copies through the model and the watcher with the real worker (EditCopyBench, offscreen):
    the write-back of a 1 MiB edited member into a 1 GiB zip (stored) and a 1 GiB 7z (level 1) of 64
    incompressible 16 MiB members, from the save to the archive re-listed, against the raw rewrite by
    hand (copy the archive, `7zz u` the member into the copy at 7zz's default level as the worker's
    edit does, rename it over; goal 1.5, the two taking turns), with each step's share and
    the longest gap of a 10 ms GUI-thread timer (goal under 50 ms); one polling pass over 200 watched
    unchanged copies (goal: median under 2 ms); the export of a 300 MiB copy against `cp` (goal 1.3,
    peak memory growth under 16 MiB, longest GUI-thread gap under 100 ms). $BENCH_EDITCOPY_MIB sets
    the archives' size (default 1024)."""
    program = os.path.join(bench.bin_dir, "EditCopyBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the editing targets first")
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"),
               XDG_DATA_HOME=bench.path("data"), QT_QPA_PLATFORM="offscreen")
    total_mib = int(os.environ.get("BENCH_EDITCOPY_MIB", "1024"))
    members = 64
    size = total_mib * 1024 * 1024 // members
    rng = random.Random(4_201)
    tree = bench.path("editcopy-tree")
    os.makedirs(os.path.join(tree, "data"))
    names = []
    for i in range(members):
        name = f"data/part-{i:02d}.bin"
        with open(os.path.join(tree, name), "wb") as out:
            out.write(rng.randbytes(size))
        names.append(name)
    edited = bench.path("edited.bin")
    with open(edited, "wb") as out:
        out.write(rng.randbytes(1024 * 1024))
    member = names[members // 2]

    def run(*args):
        done = subprocess.run([program, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"EditCopyBench {args[0]} failed: {done.stderr[-500:]}")
        return done.stdout.split()

    for fmt, switches in (("zip", ["-tzip", "-mx=0"]), ("7z", ["-t7z", "-mx=1"])):
        archive = bench.path(f"edit.{fmt}")
        bench.tool([bench.seven, "a", "-bd", *switches, archive, *names], cwd=tree)
        by_hand = bench.path("by-hand")
        os.makedirs(os.path.join(by_hand, "data"), exist_ok=True)
        shutil.copyfile(edited, os.path.join(by_hand, member))
        # The reference edits a twin of the archive (the watcher's archive must stay the file it
        # knows) by hand as the worker's edit would: copy, `7zz u` at 7zz's own default level,
        # since an edit gives no level switch, rename over. The archive's level (-mx=1) on this
        # line alone would time a solid 7z block re-encoded at level 1 against the worker's 5.
        twin = bench.path(f"twin.{fmt}")
        copy = bench.path(f"copy.{fmt}")
        shutil.copyfile(archive, twin)
        raw = (f"cp {shlex.quote(twin)} {shlex.quote(copy)} && cd {shlex.quote(by_hand)} && "
               f"{shlex.quote(bench.seven)} u -bd {shlex.quote(copy)} {shlex.quote(member)} >/dev/null && "
               f"mv {shlex.quote(copy)} {shlex.quote(twin)}")
        # The write-back and the reference take turns inside EditCopyBench.
        out = run("writeback", bench.worker_path, archive, member, edited, str(bench.runs), raw)
        values = dict(zip(out[0::2], out[1::2]))
        ours = float(values["total"])
        theirs = float(values["reference"])
        bench.report_goal(f"editcopy write-back of 1 MiB into a {total_mib} MiB {fmt} vs copy + 7zz u + rename",
                          ours, theirs, 1.5)
        print(f"editcopy {fmt} shares: prepare {values['prepare']}, put {values['put']}, publish {values['publish']}, "
              f"re-listing {values['relisting']}; longest GUI-thread gap {values['gap_ms']} ms (goal under 50)",
              flush=True)
        os.remove(archive)
        os.remove(twin)
    shutil.rmtree(tree)

    small = bench.path("poll.zip")
    with open(bench.path("poll.txt"), "w") as out:
        out.write("x")
    bench.tool([bench.seven, "a", "-bd", "-tzip", small, "poll.txt"], cwd=bench.base)
    out = run("poll", bench.worker_path, small, "200")
    print(f"editcopy one polling pass over {out[3]} unchanged copies: median {out[1]} ms (goal under 2)", flush=True)

    big = bench.path("export-copy.bin")
    with open(big, "wb") as out:
        for _ in range(300):
            out.write(rng.randbytes(1024 * 1024))
    folder = bench.path("exports")
    os.makedirs(folder)
    target = os.path.join(folder, "cp-copy.bin")
    # The export and `cp` take turns in every run.
    # A third turn flushes cp's copy to the disk as the export does before it names its result
    # (the export is what is left of the edits once the copy goes): the part of the gap that is
    # that flush alone.
    times, growth, gaps, theirs, flushed = [], [], [], [], []
    for run_index in range(bench.runs + 1):
        values = run("export", big, folder)
        if os.path.exists(target):
            os.remove(target)
        start = time.perf_counter()
        bench.tool(["cp", big, target])
        elapsed = time.perf_counter() - start
        os.remove(target)
        start = time.perf_counter()
        bench.tool(["cp", big, target])
        bench.tool(["sync", "--data", target])
        elapsed_flushed = time.perf_counter() - start
        os.remove(target)
        if run_index:
            times.append(float(values[1]))
            growth.append(int(values[3]))
            gaps.append(int(values[5]))
            theirs.append(elapsed)
            flushed.append(elapsed_flushed)
    bench.report_goal("editcopy export of a 300 MiB copy vs cp", statistics.median(times), statistics.median(theirs),
                      1.3)
    bench.report("editcopy export of a 300 MiB copy vs cp + sync --data of its copy", statistics.median(times),
                 statistics.median(flushed))
    print(f"editcopy export: peak memory growth {max(growth) // 1024} MiB (goal under 16), "
          f"longest GUI-thread gap {max(gaps)} ms over {len(gaps)} runs (goal under 100)", flush=True)


CASES = {
    "editcopy": case_editcopy,
}
