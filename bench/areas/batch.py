"""Batch extraction through the application."""
import os
import random
import shutil
import statistics
import subprocess

from .common import extract_median


def sized_tree(root, members, folders, seed, suffix=".bin"):
    """members files of 1 to 8 KiB of seeded data in `folders` folders (none: all at the top)."""
    rng = random.Random(seed)
    stamp = 1_700_000_000
    for i in range(members):
        folder = os.path.join(root, f"folder-{i % folders:03d}") if folders else root
        os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, f"file-{i:05d}{suffix}")
        with open(name, "wb") as out:
            if suffix == ".txt":
                out.write(bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randrange(1024, 8193))))
            else:
                out.write(rng.randbytes(rng.randrange(1024, 8193)))
        os.utime(name, (stamp, stamp))


def case_batch(bench):
    """The application's batch path (the run, each archive listed and extracted by a window model
    through the real worker, the tree checks, the publishing of the batch folder) under the
    offscreen platform, timed inside its program: a 10,000-file zip against `bsdtar -xf`, the same
    files as a solid 7z against `7zz x`, and 50 small archives (zip, 7z, tar.gz) in one batch
    against a loop of `bsdtar -xf`; with the worker's own "list" and "extract" orders for those 50
    archives against the same loop, and the batch's time per archive."""
    program = os.path.join(bench.bin_dir, "BatchBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the batch targets first")
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"),
               XDG_DATA_HOME=bench.path("data"), QT_QPA_PLATFORM="offscreen")
    destination = bench.path("batch-out")

    def ours_timed(archives):
        times = []
        for run in range(bench.runs + 1):
            shutil.rmtree(destination, ignore_errors=True)
            os.makedirs(destination)
            done = subprocess.run([program, bench.worker_path, destination, *archives], env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError(f"the batch failed: {done.stderr[:500]}")
            seconds = float(done.stdout.split()[1])
            if run:
                times.append(seconds)
        shutil.rmtree(destination, ignore_errors=True)
        return statistics.median(times)

    tree = bench.path("batch-tree")
    sized_tree(tree, 10_000, 100, seed=10_010)
    items = sorted(os.listdir(tree))
    big = {}
    for fmt, args in (("zip", [bench.seven, "a", "-bd", "-tzip", "-mx=1"]),
                      ("7z", [bench.seven, "a", "-bd", "-t7z", "-ms=on", "-mx=1"])):
        target = bench.path(f"batch-10000.{fmt}")
        bench.tool(args + [target] + items, cwd=tree)
        big[fmt] = target
    shutil.rmtree(tree)
    mine = ours_timed([big["zip"]])
    theirs = extract_median(bench, destination,
                            lambda: bench.tool([bench.bsdtar, "-xf", big["zip"], "-C", destination]))
    bench.report("batch zip 10000 vs bsdtar -xf (goal 1.5)", mine, theirs)
    mine = ours_timed([big["7z"]])
    theirs = extract_median(bench, destination,
                            lambda: bench.tool([bench.seven, "x", "-y", "-bd", "-o" + destination, big["7z"]]))
    bench.report("batch solid 7z 10000 vs 7zz x (goal 1.5)", mine, theirs)

    small = small_archives(bench, "small", ".bin", folders=2)

    def loop():
        for index, archive in enumerate(small):
            folder = os.path.join(destination, str(index))
            os.makedirs(folder)
            bench.tool([bench.bsdtar, "-xf", archive, "-C", folder])

    def orders():
        for index, archive in enumerate(small):
            folder = os.path.join(destination, str(index))
            os.makedirs(folder)
            kind, _ = bench.order({"list": {"_0": bench.file_url(archive)}})
            if kind != "entries":
                raise RuntimeError(f"listing {archive} answered {kind}")
            kind, _ = bench.order({"extract": {"_0": bench.file_url(archive), "_1": [],
                                               "_2": bench.file_url(folder, True)}})
            if kind != "files":
                raise RuntimeError(f"extracting {archive} answered {kind}")

    mine = ours_timed(small)
    theirs = extract_median(bench, destination, loop)
    floor = extract_median(bench, destination, orders)
    bench.report_goal("batch 50 small archives vs a loop of bsdtar -xf", mine, theirs, 2.0)
    bench.report("batch 50 small archives: the worker's list and extract orders alone vs the loop", floor,
                 theirs)
    print(f"batch 50 small archives: {mine / 50 * 1000:.1f} ms per archive in the app, "
          f"{floor / 50 * 1000:.1f} ms in the worker's two orders", flush=True)


def small_archives(bench, prefix, suffix, folders=0):
    """50 archives (zip, 7z, tar.gz in turn) of 20 files of 1 to 8 KiB each, at the top or in
    `folders` folders."""
    small = []
    for i in range(50):
        tree = bench.path(f"{prefix}-tree-{i}")
        sized_tree(tree, 20, folders, seed=20_000 + i, suffix=suffix)
        fmt = ("zip", "7z", "tar.gz")[i % 3]
        target = bench.path(f"{prefix}-{i:02d}.{fmt}")
        if fmt == "tar.gz":
            bench.tool([bench.bsdtar, "-czf", target] + sorted(os.listdir(tree)), cwd=tree)
        else:
            bench.tool([bench.seven, "a", "-bd", "-t" + fmt, "-mx=1", target] + sorted(os.listdir(tree)),
                       cwd=tree)
        shutil.rmtree(tree)
        small.append(target)
    return small


def case_batch_windows(bench):
    """The batch of 50 small archives as the application runs it: each archive in a window of its
    own, shown (offscreen), whose browser would show pictures of its members (20 text files at
    the top of each), timed
    from the start of the run to its report and the closing of the windows, interleaved with a
    loop of `bsdtar -xf` over the same archives into one folder each. Goal: at most 2 times."""
    program = os.path.join(bench.bin_dir, "BatchBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the batch targets first")
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"),
               XDG_DATA_HOME=bench.path("data"), QT_QPA_PLATFORM="offscreen")
    small = small_archives(bench, "windows", ".txt")
    destination = bench.path("windows-out")

    def ours():
        shutil.rmtree(destination, ignore_errors=True)
        os.makedirs(destination)
        done = subprocess.run([program, "--windows", bench.worker_path, destination, *small], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"the batch failed: {done.stderr[:500]}")

    def loop():
        shutil.rmtree(destination, ignore_errors=True)
        os.makedirs(destination)
        for index, archive in enumerate(small):
            folder = os.path.join(destination, str(index))
            os.makedirs(folder)
            bench.tool([bench.bsdtar, "-xf", archive, "-C", folder])

    mine, theirs = bench.medians(ours, loop)
    shutil.rmtree(destination, ignore_errors=True)
    bench.report_goal("batch-windows 50 small archives in shown windows vs a loop of bsdtar -xf", mine,
                      theirs, 2.0)


CASES = {
    "batch": case_batch,
    "batch-windows": case_batch_windows,
}
