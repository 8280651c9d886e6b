"""Creation: the worker's "create" order, the app's creation output and the input audit."""
import os
import random
import shutil
import statistics
import subprocess

from .common import make_tree, big_file


CREATE_LEVEL = 1  # the same level on both sides; 1 keeps the 512 MiB runs short


def case_create(bench):
    """The worker's "create" order (process start to final reply, staging and publishing
    included) against `7zz a` and `bsdtar -czf` at the same level: zip, 7z and tar.gz from
    10,000 small files and from one 512 MiB file."""
    sources = []  # (name, folder, items)
    tree = bench.path("create-tree")
    make_tree(tree, 10_000, seed=10_001)
    sources.append(("10000 files", tree, sorted(os.listdir(tree))))
    big = bench.path("create-big")
    os.makedirs(big)
    big_file(os.path.join(big, "big.bin"), 512 << 20, seed=513)
    sources.append(("one 512 MiB file", big, ["big.bin"]))

    out = bench.path("create-out")
    os.makedirs(out)
    for label, folder, items in sources:
        for fmt in ("zip", "7z", "tar.gz"):
            target = os.path.join(out, "made." + fmt)
            order = {"create": {"_0": [bench.file_url(os.path.join(folder, item)) for item in items],
                                "_1": bench.file_url(target), "_2": fmt, "_3": CREATE_LEVEL, "_5": False}}

            def ours():
                if os.path.exists(target):
                    os.remove(target)
                kind, frame = bench.order(order)
                if kind != "success":
                    raise RuntimeError(f"create {fmt} {label} answered {kind}: {frame[:300]!r}")

            if fmt == "tar.gz":
                name = "bsdtar -czf"
                args = [bench.bsdtar, "-c", "-z", "--options", f"gzip:compression-level={CREATE_LEVEL}", "-f",
                        target] + items
            else:
                name = "7zz a"
                args = [bench.seven, "a", "-t" + fmt, f"-mx={CREATE_LEVEL}", "-bd", "-y", target] + items

            def reference():
                if os.path.exists(target):
                    os.remove(target)
                bench.tool(args, cwd=folder)

            mine, theirs = bench.medians(ours, reference)
            bench.report(f"create {fmt} {label} vs {name}", mine, theirs)
            if os.path.exists(target):
                os.remove(target)
    shutil.rmtree(tree)
    shutil.rmtree(big)


def case_create_targz(bench):
    """The worker's "create" order of a tar.gz from 10,000 small files (process start to final
    reply) against `bsdtar -czf` at the same level (goal 1.10), with `bsdtar` given the worker's
    own arguments (the `-s` rule and the `./` prefixes that keep a name starting with "@" or "-"
    a plain name) against the plain command beside it, which shows what those arguments cost."""
    tree = bench.path("targz-tree")
    make_tree(tree, 10_000, seed=10_001)
    items = sorted(os.listdir(tree))
    target = bench.path("targz-made.tar.gz")
    order = {"create": {"_0": [bench.file_url(os.path.join(tree, item)) for item in items],
                        "_1": bench.file_url(target), "_2": "tar.gz", "_3": CREATE_LEVEL, "_5": False}}
    level = ["--options", f"gzip:compression-level={CREATE_LEVEL}"]

    def fresh():
        if os.path.exists(target):
            os.remove(target)

    def ours():
        fresh()
        kind, frame = bench.order(order)
        if kind != "success":
            raise RuntimeError(f"create tar.gz answered {kind}: {frame[:300]!r}")

    def plain():
        fresh()
        bench.tool([bench.bsdtar, "-c", "-z", *level, "-f", target] + items, cwd=tree)

    def worker_arguments():
        fresh()
        bench.tool([bench.bsdtar, "-c", "--no-mac-metadata", "-z", *level, "-f", target, "-s", ",^\\./,,S", "--"]
                   + ["./" + item for item in items], cwd=tree)

    mine, theirs, rule = bench.medians(ours, plain, worker_arguments)
    bench.report_goal("create-targz 10000 files vs bsdtar -czf", mine, theirs, 1.10)
    print(f"create-targz: bsdtar with the worker's arguments (-s rule, ./ prefixes) {rule:.3f} s against "
          f"{theirs:.3f} s plain, ratio {rule / theirs:.2f}", flush=True)
    fresh()
    shutil.rmtree(tree)


def app_program(bench, name):
    program = os.path.join(bench.bin_dir, name)
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the creation_app targets first")
    return program


def app_timed(bench, argv, key):
    """Runs the bench program once and returns the seconds it timed inside itself."""
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"))
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv[:3])} failed: {done.stderr[-400:]}")
    for line in done.stdout.splitlines():
        if line.startswith(key + " "):
            return line.split()[1:]
    raise RuntimeError(f"no {key} line from {argv[0]}")


def case_create_app(bench):
    """`CreationOutput.create` through the real worker (stage, creation, collection, lock,
    publish), timed inside CreationAppBench, against `7zz a` and `bsdtar -czf` at the same level
    as `bench/run create`, with the worker's "create" order alone beside each line: zip, 7z and
    tar.gz from 10,000 small files and one 512 MiB file (goal at most 1.25 times the tool); a
    count split of the 512 MiB zip into 5 against `7zz a` then `split -n 5` (goal 1.25); and
    compress-each of 100 small folders through the queue against `xargs -P 4` running `7zz a`
    per folder, with the worker's orders alone 4 at a time (goal 1.5)."""
    import concurrent.futures
    program = app_program(bench, "CreationAppBench")
    tree = bench.path("app-tree")
    make_tree(tree, 10_000, seed=10_001)
    big = bench.path("app-big")
    os.makedirs(big)
    big_file(os.path.join(big, "big.bin"), 512 << 20, seed=513)
    sources = [("10000 files", tree, sorted(os.listdir(tree))), ("one 512 MiB file", big, ["big.bin"])]
    out = bench.path("app-out")
    os.makedirs(out)

    def clear():
        for name in os.listdir(out):
            os.remove(os.path.join(out, name))

    for label, folder, items in sources:
        paths = [os.path.join(folder, item) for item in items]
        for fmt in ("zip", "7z", "tar.gz"):
            target = os.path.join(out, "made." + fmt)
            inside = []

            def ours():
                clear()
                inside.append(float(app_timed(bench, [program, "create", target, fmt, str(CREATE_LEVEL), "0",
                                                      *paths], "create")[0]))

            order = {"create": {"_0": [bench.file_url(p) for p in paths], "_1": bench.file_url(target), "_2": fmt,
                                "_3": CREATE_LEVEL, "_5": False}}

            def alone():
                clear()
                kind, frame = bench.order(order)
                if kind != "success":
                    raise RuntimeError(f"create {fmt} answered {kind}")

            if fmt == "tar.gz":
                name = "bsdtar -czf"
                args = [bench.bsdtar, "-c", "-z", "--options", f"gzip:compression-level={CREATE_LEVEL}", "-f",
                        target] + items
            else:
                name = "7zz a"
                args = [bench.seven, "a", "-t" + fmt, f"-mx={CREATE_LEVEL}", "-bd", "-y", target] + items

            def reference():
                clear()
                bench.tool(args, cwd=folder)

            _, theirs, worker = bench.medians(ours, reference, alone)
            mine = statistics.median(inside[1:])
            bench.report(f"create-app {fmt} {label} vs {name}", mine, theirs)
            bench.report(f"create-app {fmt} {label}: the worker's create order alone vs {name}", worker, theirs)
    clear()

    # A count split into 5 volumes.
    target = os.path.join(out, "split.zip")
    inside = []

    def split_ours():
        clear()
        inside.append(float(app_timed(bench, [program, "create", target, "zip", str(CREATE_LEVEL), "5",
                                              os.path.join(big, "big.bin")], "create")[0]))

    def split_reference():
        clear()
        bench.tool([bench.seven, "a", "-tzip", f"-mx={CREATE_LEVEL}", "-bd", "-y", target, "big.bin"], cwd=big)
        bench.tool(["split", "-n", "5", "-d", "-a", "3", target, target + "."], cwd=out)

    _, theirs = bench.medians(split_ours, split_reference)
    bench.report("create-app zip one 512 MiB file into 5 volumes vs 7zz a + split -n 5",
                 statistics.median(inside[1:]), theirs)
    clear()
    shutil.rmtree(tree)
    shutil.rmtree(big)

    # Compress-each of 100 folders of about 20 files.
    each = bench.path("app-each")
    rng = random.Random(100)
    folders = []
    for f in range(100):
        folder = os.path.join(each, f"folder-{f:03d}")
        os.makedirs(folder)
        for i in range(20):
            with open(os.path.join(folder, f"file-{i:02d}.txt"), "wb") as handle:
                handle.write(rng.randbytes(rng.randrange(200, 4000)))
        folders.append(folder)

    def clear_each():
        for name in os.listdir(each):
            if name.endswith(".zip"):
                os.remove(os.path.join(each, name))

    inside = []

    def each_ours():
        clear_each()
        inside.append(float(app_timed(bench, [program, "each", "zip", str(CREATE_LEVEL), *folders], "each")[0]))

    def each_reference():
        clear_each()
        lines = "\0".join(os.path.basename(f) for f in folders) + "\0"
        subprocess.run(["xargs", "-0", "-P", "4", "-I", "{}", bench.seven, "a", "-tzip", f"-mx={CREATE_LEVEL}",
                        "-bd", "-y", "{}.zip", "{}"], cwd=each, input=lines.encode(), env=bench.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def each_alone():
        clear_each()

        def one(folder):
            kind, _ = bench.order({"create": {"_0": [bench.file_url(folder)], "_1": bench.file_url(folder + ".zip"),
                                              "_2": "zip", "_3": CREATE_LEVEL, "_5": False}})
            if kind != "success":
                raise RuntimeError(f"create answered {kind}")

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            list(pool.map(one, folders))

    _, theirs, worker = bench.medians(each_ours, each_reference, each_alone)
    bench.report("create-app compress-each of 100 folders vs xargs -P 4 7zz a", statistics.median(inside[1:]),
                 theirs)
    bench.report("create-app compress-each: the worker's create orders alone, 4 at a time, vs xargs -P 4 7zz a",
                 worker, theirs)
    shutil.rmtree(each)


def audit_name(i):
    """A file name of the audit tree; some break Windows rules (a reserved base name, a "?",
    a final dot, a name that differs from a sibling only in case)."""
    if i % 500 == 7:
        return f"CON.{i:04d}.txt"
    if i % 333 == 5:
        return f"文件-{i - 1:04d}.TXT"
    name = f"文件-{i:04d}" + ("?" if i % 97 == 0 else "") + ".txt"
    return name + "." if i % 211 == 0 else name


def case_audit(bench):
    """`CompressionInputAudit.inspect` with the Windows rules on over a 100,000-entry tree,
    timed inside CreationAppBench, against `find` printing every entry's size over the same tree
    (goal at most 2 times); the same tree built in another order must give the same result."""
    program = app_program(bench, "CreationAppBench")
    results = []
    for seed, order in ((100_000, "forward"), (100_000, "reverse")):
        # The same name for both trees: the warnings start with it.
        root = bench.path("audit-" + order, "tree")
        os.makedirs(root)
        # The same 100 folders of 1,000 files (some with Windows problems), made in two orders.
        names = [(f"部分-{f:03d}", audit_name(i)) for f in range(100) for i in range(999)]
        rng = random.Random(seed)
        sizes = [rng.randrange(16, 200) for _ in names]
        indexes = list(range(len(names)))
        if order == "reverse":
            indexes.reverse()
        for k in indexes:
            folder, name = names[k]
            os.makedirs(os.path.join(root, folder), exist_ok=True)
            with open(os.path.join(root, folder, name), "wb") as out:
                out.write(b"x" * sizes[k])
        inside = []

        def ours():
            inside.append(app_timed(bench, [program, "audit", root], "audit"))

        def reference():
            bench.tool(["find", root, "-printf", "%s\\n"])

        _, theirs = bench.medians(ours, reference)
        mine = statistics.median(float(run[0]) for run in inside[1:])
        results.append(inside[-1][1:])
        bench.report(f"audit 100,000 entries ({order} creation order) vs find -printf %s", mine, theirs)
        shutil.rmtree(os.path.dirname(root))
    same = "the same" if results[0] == results[1] else "DIFFERENT"
    print(f"audit: both creation orders give {same} result (examined, size, warnings, digest): {results[0]}",
          flush=True)


CASES = {
    "create": case_create,
    "create-targz": case_create_targz,
    "create-app": case_create_app,
    "audit": case_audit,
}
