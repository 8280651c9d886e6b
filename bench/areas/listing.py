"""Listing: the worker's "list" order and opening an archive in a window."""
import os
import random
import shutil
import statistics
import subprocess

from .common import make_tree


def list_archives(bench, members):
    """zip, 7z and tar.gz archives of one generated tree; returns {format: (path, rows)}."""
    tree = bench.path(f"tree-{members}")
    folders = make_tree(tree, members, seed=members)
    items = sorted(os.listdir(tree))
    rows = members + folders
    archives = {}
    for fmt, args in (("zip", [bench.seven, "a", "-bd", "-tzip", "-mx=1"]),
                      ("7z", [bench.seven, "a", "-bd", "-mx=1"]),
                      ("tar.gz", [bench.bsdtar, "-czf"])):
        target = bench.path(f"list-{members}.{fmt}")
        bench.tool(args + [target] + items, cwd=tree)
        archives[fmt] = (target, rows)
    shutil.rmtree(tree)
    return archives


def case_list(bench):
    """The worker's "list" order (process start to final reply) against `bsdtar -tf` and
    `7zz l` on 10,000- and 100,000-member zip, 7z and tar.gz archives, and against the faster of
    the two that lists the members (goal 1.10)."""
    sizes = (10_000, 100_000)
    ours = {}
    for members in sizes:
        for fmt, (archive, rows) in list_archives(bench, members).items():
            bench.expect_entries(archive, rows)
            request = {"list": {"_0": bench.file_url(archive)}}
            mine, bsd, seven = bench.medians(lambda: bench.order(request),
                                             lambda: bench.tool([bench.bsdtar, "-tf", archive]),
                                             lambda: bench.tool([bench.seven, "l", archive]))
            ours[(fmt, members)] = mine
            bench.report(f"list {fmt} {members} vs bsdtar -tf", mine, bsd)
            if fmt == "tar.gz":
                # 7zz l on a tar.gz lists the gzip stream's one member (the inner tar), not the
                # tar's members: bsdtar alone is the reference there.
                bench.report(f"list {fmt} {members} vs 7zz l (the gzip stream only)", mine, seven)
                bench.report(f"list {fmt} {members} vs the faster tool (bsdtar -tf)", mine, bsd)
            else:
                bench.report(f"list {fmt} {members} vs 7zz l", mine, seven)
                bench.report(f"list {fmt} {members} vs the faster tool", mine, min(bsd, seven))
    for fmt in ("zip", "7z", "tar.gz"):
        small, large = ours[(fmt, sizes[0])], ours[(fmt, sizes[1])]
        print(f"list {fmt} growth: {large / small:.1f}x the time for {sizes[1] // sizes[0]}x the members",
              flush=True)


def case_list_10000(bench):
    """The worker's "list" order (process start to final reply) of a 10,000-member 7z against the
    faster of `7zz l` and `bsdtar -tf`, and of a 10,000-member tar.gz against `bsdtar -tf` (`7zz l`
    lists only the gzip stream there); goal 1.10 each."""
    for fmt, (archive, rows) in list_archives(bench, 10_000).items():
        if fmt == "zip":
            os.remove(archive)
            continue
        bench.expect_entries(archive, rows)
        request = {"list": {"_0": bench.file_url(archive)}}
        mine, bsd, seven = bench.medians(lambda: bench.order(request),
                                         lambda: bench.tool([bench.bsdtar, "-tf", archive]),
                                         lambda: bench.tool([bench.seven, "l", archive]))
        if fmt == "tar.gz":
            bench.report_goal("list-10000 tar.gz vs bsdtar -tf", mine, bsd, 1.10)
        else:
            faster = "7zz l" if seven <= bsd else "bsdtar -tf"
            bench.report_goal(f"list-10000 7z vs the faster tool ({faster})", mine, min(bsd, seven), 1.10)
        os.remove(archive)


def open_zip(bench, members, seed):
    """A stored zip of `members` empty files, 1,000 to a folder, written straight by Python's
    zipfile (ZIP64 where needed), so that a 400,000-member archive takes seconds to make."""
    return write_open_zip(bench.path(f"open-{members}.zip"), members, seed)


def write_open_zip(target, members, seed):
    """open_zip's archive written to `target`."""
    import zipfile
    rng = random.Random(seed)
    with zipfile.ZipFile(target, "w", zipfile.ZIP_STORED) as archive:
        for i in range(members):
            name = f"部分-{i // 1000:03d}/文件-{i % 1000:04d}-{rng.randrange(1 << 30):08x}.txt"
            archive.writestr(zipfile.ZipInfo(name, date_time=(2023, 11, 14, 12, 0, 0)), b"")
    return target


def case_open(bench):
    """Opening an archive in a window (the workspace model over a real worker: from the request
    to the listing tree built and the top folder's rows ready) against `bsdtar -tf`, for 100,000-
    and 400,000-member zips, with the peak memory of the process holding the model and the median
    search for a short name fragment over the tree, off the GUI thread."""
    program = os.path.join(bench.bin_dir, "WorkspaceOpenBench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the workspace targets first")
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"))
    queries = ("0042-", "7a")
    for members in (100_000, 400_000):
        archive = open_zip(bench, members, seed=members)
        runs = []

        def ours():
            done = subprocess.run([program, archive, *queries], env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, check=True)
            report = {"search": []}
            for line in done.stdout.splitlines():
                key, _, rest = line.partition(" ")
                if key == "search":
                    report["search"].append(rest.split())
                else:
                    report[key] = rest
            runs.append(report)

        def reference():
            bench.tool([bench.bsdtar, "-tf", archive])

        def alone():  # the worker's own share: its "list" order, process start to final reply
            bench.order({"list": {"_0": bench.file_url(archive)}})

        _, bsd, worker = bench.medians(ours, reference, alone)
        # Ours is timed inside the program: the process start-up is not the model's.
        mine = statistics.median(float(run["open"]) for run in runs)
        bench.report(f"open zip {members} vs bsdtar -tf", mine, bsd)
        bench.report(f"open zip {members}: the worker's listing alone vs bsdtar -tf", worker, bsd)
        peak = max(int(run["rss"]) for run in runs)
        print(f"open zip {members} peak memory of the process holding the model: {peak / 1024:.0f} MB",
              flush=True)
        for query, seconds, found in runs[-1]["search"]:
            print(f"open zip {members} search \"{query}\": median {float(seconds) * 1000:.1f} ms, "
                  f"{found} results", flush=True)
        os.remove(archive)


CASES = {
    "list": case_list,
    "list-10000": case_list_10000,
    "open": case_open,
}
