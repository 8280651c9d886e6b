"""Extraction: the worker's "extract" order, eight at once, and a member dragged out."""
import os
import random
import shutil
import statistics
import subprocess
import time

from .common import ROOT, make_tree, big_file, extract_medians


def case_extract(bench):
    """The worker's "extract" order (every member, process start to final reply) against
    `bsdtar -xf` and `7zz x` into a folder: 10,000 small files (zip, tar.gz, solid 7z), one
    512 MiB file (7z, tar.gz) and a 2,000-member encrypted solid 7z."""
    password = "bench password"
    archives = []  # (name, archive, password, references)
    tree = bench.path("extract-tree")
    make_tree(tree, 10_000, seed=10_000)
    items = sorted(os.listdir(tree))
    for fmt, args in (("zip", [bench.seven, "a", "-bd", "-tzip", "-mx=1"]),
                      ("7z", [bench.seven, "a", "-bd", "-t7z", "-ms=on", "-mx=1"]),
                      ("tar.gz", [bench.bsdtar, "-czf"])):
        target = bench.path(f"extract-10000.{fmt}")
        bench.tool(args + [target] + items, cwd=tree)
        # 7zz x on a tar.gz writes only the inner tar: bsdtar alone is the reference there.
        archives.append((f"extract {fmt} 10000", target, None, ("bsdtar",) if fmt == "tar.gz" else ("bsdtar", "7zz")))
    shutil.rmtree(tree)

    tree = bench.path("extract-secret")
    make_tree(tree, 2_000, seed=2_000)
    target = bench.path("extract-2000-encrypted.7z")
    bench.tool([bench.seven, "a", "-bd", "-t7z", "-ms=on", "-mx=1", "-mhe=on", "-p" + password, target]
               + sorted(os.listdir(tree)), cwd=tree)
    archives.append(("extract encrypted 7z 2000", target, password, ("7zz",)))
    shutil.rmtree(tree)

    tree = bench.path("extract-big")
    os.makedirs(tree)
    big_file(os.path.join(tree, "big.bin"), 512 << 20, seed=512)
    for fmt, args in (("7z", [bench.seven, "a", "-bd", "-t7z", "-mx=1"]), ("tar.gz", [bench.bsdtar, "-czf"])):
        target = bench.path(f"extract-512m.{fmt}")
        bench.tool(args + [target, "big.bin"], cwd=tree)
        archives.append((f"extract {fmt} one 512 MiB file", target, None,
                         ("bsdtar",) if fmt == "tar.gz" else ("bsdtar", "7zz")))
    shutil.rmtree(tree)

    destination = bench.path("extract-out")
    for name, archive, secret, references in archives:
        order = {"extract": {"_0": bench.file_url(archive), "_1": [], "_2": bench.file_url(destination, True)}}

        def ours():
            kind, frame = bench.order(order, password=secret)
            if kind != "files":
                raise RuntimeError(f"{name} answered {kind}: {frame[:300]!r}")

        references_run = {}
        if "bsdtar" in references:
            references_run["bsdtar -xf"] = lambda: bench.tool([bench.bsdtar, "-xf", archive, "-C", destination])
        if "7zz" in references:
            seven = [bench.seven, "x", "-y", "-bd", "-o" + destination]
            if secret is not None:
                seven.append("-p" + secret)
            references_run["7zz x"] = lambda: bench.tool(seven + [archive])
        mine, *theirs = extract_medians(bench, destination, ours, *references_run.values())
        measured = dict(zip(references_run, theirs))
        for reference, seconds in measured.items():
            bench.report(f"{name} vs {reference}", mine, seconds)
        bench.report(f"{name} vs the faster tool", mine, min(measured.values()))


def case_extract_encrypted(bench):
    """The worker's "extract" order of a 2,000-member encrypted solid 7z (encrypted names too)
    against `7zz x` into a folder (goal 1.10), beside the two 7zz runs the worker makes, each
    alone: the listing (`7zz l -slt`) and the stream (`7zz x -so`) to the null device."""
    password = "bench password"
    tree = bench.path("encrypted-tree")
    make_tree(tree, 2_000, seed=2_000)
    archive = bench.path("encrypted-2000.7z")
    bench.tool([bench.seven, "a", "-bd", "-t7z", "-ms=on", "-mx=1", "-mhe=on", "-p" + password, archive]
               + sorted(os.listdir(tree)), cwd=tree)
    shutil.rmtree(tree)
    destination = bench.path("encrypted-out")
    order = {"extract": {"_0": bench.file_url(archive), "_1": [], "_2": bench.file_url(destination, True)}}

    def ours():
        kind, frame = bench.order(order, password=password)
        if kind != "files":
            raise RuntimeError(f"extract encrypted 7z answered {kind}: {frame[:300]!r}")

    def seven_x():
        bench.tool([bench.seven, "x", "-y", "-bd", "-o" + destination, "-p" + password, archive])

    def listing():
        bench.tool([bench.seven, "l", "-ba", "-slt", "-bd", "-sccUTF-8", "-p" + password, "--", archive])

    def stream():
        bench.tool([bench.seven, "x", "-so", "-sns-", "-spd", "-ssc", "-bd", "-p" + password, "--", archive])

    mine, theirs, listed, streamed = extract_medians(bench, destination, ours, seven_x, listing, stream)
    bench.report_goal("extract-encrypted 7z 2000 vs 7zz x", mine, theirs, 1.10)
    print(f"extract-encrypted: the worker's two 7zz runs alone: 7zz l -slt {listed:.3f} s, 7zz x -so to the "
          f"null device {streamed:.3f} s", flush=True)
    os.remove(archive)


def case_concurrent(bench):
    """Eight extractions of eight different 10,000-file zips at once (eight workers) against the
    same eight in a row; the goal is at most 0.4 of the time in a row: nothing serialises them."""
    import threading
    archives = []
    for n in range(8):
        tree = bench.path(f"concurrent-tree-{n}")
        make_tree(tree, 10_000, seed=20_000 + n)
        target = bench.path(f"concurrent-{n}.zip")
        bench.tool([bench.seven, "a", "-bd", "-tzip", "-mx=1", target] + sorted(os.listdir(tree)), cwd=tree)
        shutil.rmtree(tree)
        archives.append(target)
    destinations = [bench.path(f"concurrent-out-{n}") for n in range(8)]

    def extract(n):
        order = {"extract": {"_0": bench.file_url(archives[n]), "_1": [],
                             "_2": bench.file_url(destinations[n], True)}}
        kind, frame = bench.order(order)
        if kind != "files":
            raise RuntimeError(f"extraction {n} answered {kind}: {frame[:300]!r}")

    def fresh():
        for d in destinations:
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)

    def at_once():
        threads = [threading.Thread(target=extract, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    def in_a_row():
        for n in range(8):
            extract(n)

    timings = {"at once": [], "in a row": []}
    for run in range(bench.runs + 1):
        for name, body in (("at once", at_once), ("in a row", in_a_row)):
            fresh()
            start = time.perf_counter()
            body()
            if run:
                timings[name].append(time.perf_counter() - start)
    for d in destinations:
        shutil.rmtree(d, ignore_errors=True)
    bench.report_goal("concurrent 8 extractions at once vs in a row", statistics.median(timings["at once"]),
                      statistics.median(timings["in a row"]), 0.4)


def case_drag(bench):
    """Dragging a 200 MiB member out of the tile browser onto a window of the same program on
    a private X server (Xvfb, the pointer driven through XTest): the longest gap between two
    ticks of a 10 ms timer while the drop waits for the extracted file (goal: at most 100 ms),
    and how long the drop waited."""
    program = os.path.join(bench.bin_dir, "BrowserDragBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the browser targets first")
    folder = bench.path("drag")
    os.makedirs(folder)
    # Zeros with a random mebibyte every eighth: small to store, slow enough to decode (bzip2).
    rng = random.Random(200)
    with open(os.path.join(folder, "big.bin"), "wb") as out:
        for i in range(200):
            out.write(rng.randbytes(1 << 20) if i % 8 == 0 else bytes(1 << 20))
    archive = os.path.join(folder, "big.zip")
    bench.tool([bench.seven, "a", "-tzip", "-mm=BZip2", "-mx=1", "-bd", archive, "big.bin"], cwd=folder)
    os.remove(os.path.join(folder, "big.bin"))
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"))
    wrapper = os.path.join(ROOT, "tests", "support", "on-xvfb")
    done = subprocess.run([wrapper, program, archive, str(bench.runs)], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    drops = [line.split()[1:] for line in done.stdout.splitlines() if line.startswith("drop ")]
    if done.returncode != 0 or len(drops) != bench.runs:
        raise RuntimeError(f"BrowserDragBench failed ({done.returncode}): {done.stderr[-500:]}")
    waits = [int(wait) for wait, _ in drops]
    gaps = [int(gap) for _, gap in drops]
    print(f"drag: longest gap between two ticks during a drop of a 200 MiB member: median "
          f"{statistics.median(gaps):.0f} ms, worst {max(gaps)} ms over {len(gaps)} drops (goal at most "
          f"100 ms); the drop waited median {statistics.median(waits) / 1000:.2f} s", flush=True)
    shutil.rmtree(folder)


CASES = {
    "extract": case_extract,
    "extract-encrypted": case_extract_encrypted,
    "concurrent": case_concurrent,
    "drag": case_drag,
}
