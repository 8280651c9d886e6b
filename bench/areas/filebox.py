"""The file box's store."""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time


def uuid_of(rng):
    import uuid
    return uuid.UUID(int=rng.getrandbits(128), version=4)


def case_box(bench):
    """The file box's store: `export` of a folder of 10,000 files (1 to 64 KiB, 100 folders, some
    links) and of one 1 GiB file, each into a fresh folder, against `cp -a`; `receive` of 1,000
    URLs into a box of 20,000 entries (load, add, save) against `cp` of the same index bytes; and
    the load of that index against Python's json.load."""
    program = os.path.join(bench.bin_dir, "BoxBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the file box targets first")
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"),
               XDG_DATA_HOME=bench.path("data"))

    def timed(*args):
        times = []
        for run in range(bench.runs + 1):
            done = subprocess.run([program, *args], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True)
            if done.returncode != 0:
                raise RuntimeError(f"BoxBench {args[0]} failed: {done.stderr[:500]}")
            if run:
                times.append(float(done.stdout.split()[1]))
        return statistics.median(times)

    def wall(command):
        times = []
        for run in range(bench.runs + 1):
            start = time.perf_counter()
            subprocess.run(command, check=True)
            if run:
                times.append(time.perf_counter() - start)
        return statistics.median(times)

    rng = random.Random(20_000)
    tree = bench.path("box-tree")
    for i in range(10_000):
        folder = os.path.join(tree, f"folder-{i % 100:03d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"file-{i:05d}.bin"), "wb") as out:
            out.write(rng.randbytes(rng.randrange(1024, 65537)))
        if i % 500 == 0:
            os.symlink(f"file-{i:05d}.bin", os.path.join(folder, f"link-{i:05d}"))
    big = bench.path("box-big.bin")
    with open(big, "wb") as out:
        block = rng.randbytes(1 << 20)
        for _ in range(1024):
            out.write(block)

    for label, source in (("box export 10,000 files", tree), ("box export 1 GiB", big)):
        def ours_run(source=source):
            times = []
            for run in range(bench.runs + 1):
                destination = bench.path("box-out")
                shutil.rmtree(destination, ignore_errors=True)
                os.makedirs(destination)
                done = subprocess.run([program, "export", source, destination], env=env, capture_output=True,
                                      text=True)
                if done.returncode != 0:
                    raise RuntimeError(f"BoxBench export failed: {done.stderr[:500]}")
                if run:
                    times.append(float(done.stdout.split()[1]))
            return statistics.median(times)

        def theirs_run(source=source):
            times = []
            for run in range(bench.runs + 1):
                destination = bench.path("box-out")
                shutil.rmtree(destination, ignore_errors=True)
                os.makedirs(destination)
                start = time.perf_counter()
                subprocess.run(["cp", "-a", source, destination], check=True)
                if run:
                    times.append(time.perf_counter() - start)
            return statistics.median(times)

        bench.report(label, ours_run(), theirs_run())
        shutil.rmtree(bench.path("box-out"), ignore_errors=True)
    shutil.rmtree(tree)
    os.remove(big)

    # A box of 20,000 entries, and the 1,000 URLs to add.
    root = bench.path("box-root")
    os.makedirs(root, mode=0o700)
    entries = []
    for i in range(20_000):
        entries.append({"id": str(uuid_of(rng)).upper(), "name": f"item-{i:05d}.txt",
                        "source": "file:///home/user/items/item-" + f"{i:05d}.txt", "added": 757382400.5 + i})
    index = os.path.join(root, "index.json")
    with open(index, "w") as out:
        out.write(json.dumps(entries, separators=(",", ":"), ensure_ascii=False).replace("/", "\\/"))
    pristine = bench.path("box-index.json")
    shutil.copyfile(index, pristine)
    urls = bench.path("box-urls.txt")
    with open(urls, "w") as out:
        for i in range(1_000):
            out.write(f"file:///home/user/new/new-{i:04d}.txt\n")

    written = bench.path("box-written.json")

    # One drop into the loaded box, as the controller makes it, until the new index is on disk,
    # against `cp` of the index; the two take turns in every run.
    ours, theirs, gui = [], [], []
    for run in range(bench.runs + 1):
        shutil.copyfile(pristine, index)
        done = subprocess.run([program, "receive", root, urls], env=env, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"BoxBench receive failed: {done.stderr[:500]}")
        start = time.perf_counter()
        subprocess.run(["cp", pristine, written], check=True)
        elapsed = time.perf_counter() - start
        if run:
            values = done.stdout.split()
            ours.append(float(values[1]))
            gui.append(float(values[3]))
            theirs.append(elapsed)
    bench.report("box receive 1,000 into 20,000 vs cp of the index (goal 3)", statistics.median(ours),
                 statistics.median(theirs))
    print(f"box receive: the GUI thread's part median {statistics.median(gui) * 1000:.1f} ms, the rest is "
          f"the background save", flush=True)
    shutil.copyfile(pristine, index)
    bench.report("box load 20,000", timed("load", root),
                 wall([sys.executable, "-c", "import json,sys; json.load(open(sys.argv[1]))", index]))


CASES = {
    "box": case_box,
}
