"""Member previews in a window model."""
import os
import random
import shutil
import statistics
import subprocess


def case_previews(bench):
    """Member previews in a window model on the offscreen platform with the real worker: a zip of
    10,000 JPEG photos (640 x 480) asked for as the grid asks: the first row within 1 s and the
    first screen within 3 s of the listing, one thumbnail against one `7zz e -so` of the same
    member (goal at most 2), scrolling one row every 50 ms to the end with the longest gap of a
    10 ms GUI-thread timer under 50 ms, at most two workers and the cache within its cost limit;
    the quick preview's extraction of a 200 MiB text and a 200 MiB video member against `7zz e`
    of the same member (goal at most 1.3) with the peak memory growing by less than 64 MiB; the
    inspector's decoding of a 12,000 x 9,000 JPEG at 460 px growing it by less than 64 MiB."""
    import zipfile
    program = os.path.join(bench.bin_dir, "PreviewsBench")
    convert = "/usr/bin/convert"
    count = 10000
    # Forty distinct photos, each stored 250 times under its own name (a JPEG does not compress).
    folder = bench.path("photos")
    os.makedirs(folder)
    bases = []
    for i in range(40):
        base = os.path.join(folder, "b%02d.jpg" % i)
        bench.tool([convert, "-seed", str(i), "-size", "640x480", "plasma:fractal", "-quality", "85", base])
        with open(base, "rb") as f:
            bases.append(f.read())
    photos = bench.path("photos.zip")
    with zipfile.ZipFile(photos, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr("p%05d.jpg" % i, bases[i % len(bases)])

    def run(*args):
        return subprocess.run([program, *args], env=bench.env, capture_output=True, text=True,
                              check=True).stdout.split()

    def fields(words):
        return {words[i]: words[i + 1] for i in range(0, len(words) - 1, 2)}

    firsts = [fields(run("grid", bench.worker_path, photos, "60", "6", "5", "50")) for _ in range(bench.runs)]
    row = statistics.median(float(f["listing-to-first-row"]) for f in firsts)
    screen = statistics.median(float(f["first-screen"]) for f in firsts)
    print(f"previews grid 10000 jpeg: first row {row:.3f} s (goal at most 1 s), first screen of 30 "
          f"{screen:.3f} s (goal at most 3 s) after the listing", flush=True)
    scrolled = fields(run("grid", bench.worker_path, photos, str(count), "6", "5", "50"))
    print(f"previews grid 10000 jpeg scrolled to the end in {scrolled['scroll-s']} s: longest 10 ms timer gap "
          f"{scrolled['longest-gap-ms']} ms (goal under 50 ms; {scrolled['gaps-over-50ms']} gaps of 50 ms or more), at most {scrolled['max-workers']} workers "
          f"(goal at most 2), largest cost {scrolled['largest-cost']} of {scrolled['cost-limit']}, "
          f"{scrolled['extractions']} extractions", flush=True)
    ours = statistics.median(float(run("each", bench.worker_path, photos, "20")[1]) for _ in range(bench.runs))
    (reference,) = bench.medians(lambda: bench.tool([bench.seven, "e", "-so", photos, "p00000.jpg"]))
    bench.report("previews one thumbnail against 7zz e -so of the member (goal at most 2)", ours, reference)

    # The quick preview of two 200 MiB members: a text and a video's worth of random bytes.
    big = bench.path("big")
    os.makedirs(big)
    rng = random.Random(26)
    line = b"".join(b"%06d the quick preview reads no more than it shows\n" % i for i in range(4096))
    with open(os.path.join(big, "log.txt"), "wb") as f:
        for _ in range(200 * 1024 * 1024 // len(line) + 1):
            f.write(line)
        f.truncate(200 * 1024 * 1024)
    with open(os.path.join(big, "movie.mp4"), "wb") as f:
        for _ in range(200):
            f.write(rng.randbytes(1024 * 1024))
    archive = bench.path("big.zip")
    bench.tool([bench.seven, "a", "-tzip", "-mx=1", "-bd", archive, "log.txt", "movie.mp4"], cwd=big)
    out = bench.path("big-out")
    for name in ("log.txt", "movie.mp4"):
        times, growths = [], []
        for _ in range(bench.runs):
            f = fields(run("quick", bench.worker_path, archive, name))
            times.append(float(f["seconds"]))
            growths.append(int(f["peak-growth"]))

        def reference():
            shutil.rmtree(out, ignore_errors=True)
            bench.tool([bench.seven, "e", "-y", "-o" + out, archive, name])
        (theirs,) = bench.medians(reference)
        bench.report(f"previews quick preview 200 MiB {name} against 7zz e (goal at most 1.3)",
                     statistics.median(times), theirs)
        print(f"previews quick preview 200 MiB {name}: peak memory growth {statistics.median(growths) / 1024:.1f} MB "
              f"(goal under 64 MB)", flush=True)

    huge = bench.path("huge.jpg")
    bench.tool([convert, "-size", "12000x9000", "gradient:red-blue", "-quality", "85", huge])
    f = [fields(run("inspector", huge, "460")) for _ in range(bench.runs)]
    print(f"previews inspector 12000x9000 jpeg at 460 px: {f[0]['size']}, "
          f"{statistics.median(float(x['seconds']) for x in f):.3f} s, peak memory growth "
          f"{statistics.median(int(x['peak-growth']) for x in f) / 1024:.1f} MB (goal under 64 MB)", flush=True)


CASES = {
    "previews": case_previews,
}
