"""Member previews in a window model."""
import os
import random
import shutil
import statistics
import subprocess
import time


def case_previews(bench):
    """Member previews in a window model on the offscreen platform with the real worker: a zip of
    10,000 JPEG photos (640 x 480) asked for as the grid asks: one thumbnail against one `7zz e
    -so` of the same member (goal at most 2), the first screen of 30 within 1.5 s of the listing
    (beside 30 `7zz e -so` two at a time), scrolling one row every 50 ms to the end with the
    longest gap of a 10 ms GUI-thread timer under 50 ms in every run (beside the same scroll
    asking for nothing), at most two workers and the cache within its cost limit;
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

    # One thumbnail against `7zz e -so` of the same member, taken in turn in one process:
    # thumbnail, tool, thumbnail, tool...
    pairs = [run("each", bench.worker_path, photos, "20", bench.seven) for _ in range(bench.runs)]
    ours = statistics.median(float(words[1]) for words in pairs)
    reference = statistics.median(float(words[3]) for words in pairs)
    bench.report_goal("previews one thumbnail against 7zz e -so of the member", ours, reference, 2.0)

    # The first screen of 30 after the listing, against the tool extracting the same 30 members
    # two at a time (the cache's own limit), in turn.
    def tools_first_screen():
        names = ["p%05d.jpg" % i for i in range(30)]
        running = []
        for name in names:
            if len(running) == 2:
                running.pop(0).wait()
            running.append(subprocess.Popen([bench.seven, "e", "-so", photos, name], env=bench.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for process in running:
            process.wait()

    rows, screens, references = [], [], []
    for turn in range(bench.runs + 1):
        first = fields(run("grid", bench.worker_path, photos, "60", "6", "5", "50", "first"))
        start = time.perf_counter()
        tools_first_screen()
        if turn:  # the first turn warms both up
            rows.append(float(first["listing-to-first-row"]))
            screens.append(float(first["first-screen"]))
            references.append(time.perf_counter() - start)
    screen, reference = statistics.median(screens), statistics.median(references)
    print(f"previews grid 10000 jpeg first screen of 30 after the listing (goal at most 1.5 s): ours {screen:.3f} s, "
          f"reference {reference:.3f} s (30 x 7zz e -so, two at a time), ratio {screen / reference:.2f}; "
          f"first row {statistics.median(rows):.3f} s", flush=True)

    # Scrolling to the end, in turn with the same scroll asking for nothing (the gaps the load
    # alone makes). Each scroll takes about 80 s: three turns of each at most.
    gaps, bare_gaps, details = [], [], None
    for _ in range(min(bench.runs, 3)):
        scrolled = fields(run("grid", bench.worker_path, photos, str(count), "6", "5", "50"))
        bare = fields(run("grid", bench.worker_path, photos, str(count), "6", "5", "50", "bare"))
        gaps.append(int(scrolled["longest-gap-ms"]))
        bare_gaps.append(int(bare["longest-gap-ms"]))
        details = scrolled
    ours, reference = statistics.median(gaps), statistics.median(bare_gaps)
    print(f"previews grid 10000 jpeg scrolled to the end, longest 10 ms GUI-thread timer gap (goal under 50 ms in "
          f"every run): ours {ours} ms, reference {reference} ms (the same scroll asking for no thumbnail), "
          f"ratio {ours / max(reference, 1):.2f}; every run {gaps} against {bare_gaps} ms; last run "
          f"{details['gaps-over-50ms']} gaps of 50 ms or more, at most {details['max-workers']} workers "
          f"(goal at most 2), largest cost {details['largest-cost']} of {details['cost-limit']}, "
          f"{details['extractions']} extractions in {details['scroll-s']} s", flush=True)

    quick_previews(bench, program)

    huge = bench.path("huge.jpg")
    bench.tool([convert, "-size", "12000x9000", "gradient:red-blue", "-quality", "85", huge])
    f = [fields(run("inspector", huge, "460")) for _ in range(bench.runs)]
    print(f"previews inspector 12000x9000 jpeg at 460 px: {f[0]['size']}, "
          f"{statistics.median(float(x['seconds']) for x in f):.3f} s, peak memory growth "
          f"{statistics.median(int(x['peak-growth']) for x in f) / 1024:.1f} MB (goal under 64 MB)", flush=True)


def quick_previews(bench, program):
    """The quick preview of two 200 MiB members, a text and a video's worth of random bytes,
    each against `7zz e` of the same member: the text at most 1.3, the video at most 1.2."""
    def run(*args):
        return subprocess.run([program, *args], env=bench.env, capture_output=True, text=True,
                              check=True).stdout.split()

    def fields(words):
        return {words[i]: words[i + 1] for i in range(0, len(words) - 1, 2)}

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

        def ours():
            f = fields(run("quick", bench.worker_path, archive, name))
            times.append(float(f["seconds"]))
            growths.append(int(f["peak-growth"]))

        def reference():
            shutil.rmtree(out, ignore_errors=True)
            bench.tool([bench.seven, "e", "-y", "-o" + out, archive, name])
        # Taken in turn within every run, so that the machine's load weighs on both alike; ours is
        # the time the program measures around the preview's extraction.
        _, theirs = bench.medians(ours, reference)
        times, growths = times[1:], growths[1:]
        bench.report_goal(f"previews quick preview 200 MiB {name} against 7zz e", statistics.median(times), theirs,
                          1.20 if name == "movie.mp4" else 1.30)
        print(f"previews quick preview 200 MiB {name}: peak memory growth {statistics.median(growths) / 1024:.1f} MB "
              f"(goal under 64 MB)", flush=True)
    shutil.rmtree(big)
    shutil.rmtree(out, ignore_errors=True)
    os.remove(archive)


def case_previews_quick(bench):
    """The quick preview's extraction of a 200 MiB text and a 200 MiB video member alone (the
    last part of the `previews` case): each against `7zz e` of the same member."""
    program = os.path.join(bench.bin_dir, "PreviewsBench")
    quick_previews(bench, program)


CASES = {
    "previews": case_previews,
    "previews-quick": case_previews_quick,
}
