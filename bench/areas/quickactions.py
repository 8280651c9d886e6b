"""The quick actions and application installation."""
import os
import random
import shutil
import statistics
import subprocess
import time


def case_quick_actions(bench):
    """The quick actions offered for a selection of 100,000 members of a zip, in a window model
    on the offscreen platform with the real worker: one `candidates` call against a plain loop
    over the same selection (goal under 1 ms)."""
    import zipfile
    program = os.path.join(bench.bin_dir, "QuickActionsBench")
    archive = bench.path("many.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for i in range(100_000):
            z.writestr("part-%03d/member-%06d.txt" % (i // 1000, i), b"x")
    out = subprocess.run([program, "candidates", bench.worker_path, archive, str(max(bench.runs, 5))],
                         env=bench.env, capture_output=True, text=True, check=True).stdout.split()
    values = {out[i]: out[i + 1] for i in range(0, len(out) - 1, 2)}
    ours, loop = float(values["candidates"]), float(values["loop"])
    print(f"quick-actions candidates with {values['selected']} members selected: {ours * 1000:.3f} ms "
          f"(goal under 1 ms), plain loop over the selection {loop * 1000:.3f} ms, ratio {ours / loop:.2f}",
          flush=True)


def case_quick_install(bench):
    """"安装应用" of a Demo.app of 10,000 files (1 to 16 KiB) from a zip, from the click to the
    installed folder in ~/Applications of a private home, against `bsdtar -xf` of the same folder
    plus `cp -a` of it into ~/Applications (goal at most 1.3)."""
    program = os.path.join(bench.bin_dir, "QuickActionsBench")
    rng = random.Random(34)
    source = bench.path("app-src")
    for i in range(10_000):
        folder = os.path.join(source, "Demo.app", "Contents", "Resources", "r%02d" % (i // 500))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
            f.write(rng.randbytes(rng.randrange(1024, 16 * 1024 + 1)))
    archive = bench.path("tools.zip")
    bench.tool([bench.seven, "a", "-tzip", "-mx=1", "-bd", archive, "Demo.app"], cwd=source)
    shutil.rmtree(source)

    def ours():
        out = subprocess.run([program, "install", bench.worker_path, archive, "Demo.app"], env=bench.env,
                             capture_output=True, text=True, check=True).stdout.split()
        return float(out[1])

    times = [ours() for _ in range(bench.runs + 1)][1:]
    home = bench.path("reference-home")
    theirs_times = []
    for run in range(bench.runs + 1):
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(os.path.join(home, "scratch"))
        os.makedirs(os.path.join(home, "Applications"))
        start = time.perf_counter()
        bench.tool([bench.bsdtar, "-xf", archive, "-C", os.path.join(home, "scratch"), "Demo.app"])
        bench.tool(["cp", "-a", os.path.join(home, "scratch", "Demo.app"), os.path.join(home, "Applications")])
        if run:
            theirs_times.append(time.perf_counter() - start)
    theirs = statistics.median(theirs_times)
    bench.report("quick-install Demo.app of 10000 files against bsdtar -xf plus cp -a (goal at most 1.3)",
                 statistics.median(times), theirs)


CASES = {
    "quick-actions": case_quick_actions,
    "quick-install": case_quick_install,
}
