"""The file managers' archive previewer `HalvernPreview`."""
import os
import shlex
import statistics
import subprocess
import tempfile
import time

from .common import display_session


def case_preview(bench):
    """The previewer `HalvernPreview`: the listing read of a 10,000-entry ZIP (to the finished,
    sorted tree, in a bench program) against bsdtar -tf (goal at most 1.5); the cached read of a
    9,999-entry ZIP against its first (goal at most 0.1); the start under Xvfb to the first rows
    painted against an empty Qt window's first paint plus bsdtar -tf (goal at most 1.5)."""
    import zipfile
    reader = os.path.join(bench.bin_dir, "preview_read_bench")

    def make(count):
        archive = bench.path("preview-%d.zip" % count)
        with zipfile.ZipFile(archive, "w") as z:
            for i in range(count):
                z.writestr("d%02d/f%05d.txt" % (i % 50, i), b"")
        return archive

    def read(archive, *more):
        lines = subprocess.run([reader, archive, *more], env=bench.env, check=True, capture_output=True,
                               text=True).stdout.splitlines()
        return [float(line.split()[1]) for line in lines]

    full = make(10000)
    ours_time, reference_time = bench.medians(lambda: read(full), lambda: bench.tool([bench.bsdtar, "-tf", full]))
    bench.report("preview list 10000 (process; goal at most 1.5)", ours_time, reference_time)
    complete = make(9999)
    firsts, cached = [], []
    for _ in range(bench.runs):
        first, second = read(complete, "again")
        firsts.append(first)
        cached.append(second)
    first, second = statistics.median(firsts), statistics.median(cached)
    print(f"preview cache 9999: first read {first:.4f} s, cached read {second:.6f} s, "
          f"ratio {second / first:.4f} (goal at most 0.1)", flush=True)

    # The whole start on a real X server: exec to the line the program prints once its
    # first rows are painted, against an empty window's first paint plus bsdtar -tf.
    env, close = display_session(bench, "preview")

    def until_line(args, line):
        def body():
            with tempfile.TemporaryFile("w+") as errors:
                program = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=errors, text=True)
                try:
                    for text in program.stdout:
                        if text.startswith(line):
                            break
                    else:
                        errors.seek(0)
                        raise RuntimeError(f"{args[0]} ended before printing {line}: {errors.read()[-2000:]}")
                finally:
                    program.terminate()
                    program.wait()
        return body
    try:
        start = until_line([os.path.join(bench.bin_dir, "HalvernPreview"), "--bench", full], "first-rows-painted")
        window = until_line([os.path.join(bench.bin_dir, "PreviewPaintReference")], "first-paint")
        ours_time, window_time, list_time = bench.medians(start, window,
                                                          lambda: bench.tool([bench.bsdtar, "-tf", full]))
    finally:
        close()
    bench.report("preview start to first rows, 10000 entries (goal at most 1.5)", ours_time,
                 window_time + list_time)
    print(f"preview start: empty window {window_time:.3f} s + bsdtar -tf {list_time:.3f} s", flush=True)

    case_preview_large(bench)
    case_preview_thumbnails(bench)


def run_peak(args, env, shell=False):
    """Runs a command to its end; its wall time in seconds and its peak resident memory in KiB
    (for a pipeline, the largest of its processes). GNU time reports the memory: a child of this
    process would count the memory of the bench itself, which it has before it runs the command."""
    with tempfile.NamedTemporaryFile("r") as report:
        command = ["/usr/bin/time", "-f", "%M", "-o", report.name]
        command += ["sh", "-c", args] if shell else args
        start = time.perf_counter()
        subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        return elapsed, int(report.read().split()[-1])


def peak_medians(bench, *commands):
    """Median time and median peak memory of each (args, shell) command, taking turns."""
    for args, shell in commands:
        run_peak(args, bench.env, shell)
    times, peaks = [[] for _ in commands], [[] for _ in commands]
    for _ in range(bench.runs):
        for (args, shell), t, p in zip(commands, times, peaks):
            elapsed, peak = run_peak(args, bench.env, shell)
            t.append(elapsed)
            p.append(peak)
    return [(statistics.median(t), statistics.median(p)) for t, p in zip(times, peaks)]


def case_preview_large(bench):
    """The previewer's listing read of a 400,001-entry ZIP and tar, which stops at its limits: the
    ZIP against bsdtar -tf of it (goal at most 1.2), the tar against bsdtar -tf piped into
    head -n 10000 (goal at most 1.2), the peak memory at most bsdtar's plus 80 MB."""
    import tarfile
    import zipfile
    reader = os.path.join(bench.bin_dir, "preview_read_bench")
    count = 400001
    big_zip = bench.path("preview-400001.zip")
    with zipfile.ZipFile(big_zip, "w") as z:
        for i in range(count):
            z.writestr("d%03d/f%06d.txt" % (i % 400, i), b"")
    big_tar = bench.path("preview-400001.tar")
    with tarfile.open(big_tar, "w", format=tarfile.GNU_FORMAT) as t:
        info = tarfile.TarInfo()
        for i in range(count):
            info.name = "d%03d/f%06d.txt" % (i % 400, i)
            t.addfile(info)
    summary = subprocess.run([reader, big_zip], env=bench.env, capture_output=True, text=True,
                             check=True).stdout.split(None, 2)[2].strip()
    print(f"preview 400001: the read stops at its limits: {summary}", flush=True)
    quoted = shlex.quote(bench.bsdtar) + " -tf " + shlex.quote(big_tar) + " | head -n 10000"
    (ours_zip, ours_zip_peak), (bsdtar_zip, bsdtar_zip_peak), (ours_tar, ours_tar_peak), \
        (bsdtar_tar, bsdtar_tar_peak) = peak_medians(
            bench, ([reader, big_zip], False), ([bench.bsdtar, "-tf", big_zip], False), ([reader, big_tar], False),
            (quoted, True))
    bench.report("preview list 400001 zip (goal at most 1.2)", ours_zip, bsdtar_zip)
    # bsdtar ignores SIGPIPE, so it lists the whole tar after head has ended.
    bench.report("preview list 400001 tar against bsdtar -tf | head -n 10000 (goal at most 1.2)", ours_tar,
                 bsdtar_tar)
    for name, ours, theirs in (("zip", ours_zip_peak, bsdtar_zip_peak), ("tar", ours_tar_peak, bsdtar_tar_peak)):
        print(f"preview 400001 {name} peak memory: ours {ours / 1024:.1f} MB, bsdtar {theirs / 1024:.1f} MB, "
              f"difference {(ours - theirs) / 1024:+.1f} MB (goal at most +80 MB)", flush=True)
    # A partial listing is never cached: the second preview reads again.
    first, second = (float(line.split()[1]) for line in subprocess.run(
        [reader, big_zip, "again"], env=bench.env, capture_output=True, text=True, check=True).stdout.splitlines())
    print(f"preview 400001 zip: first read {first:.4f} s, second read {second:.4f} s "
          f"(a partial listing is not cached)", flush=True)


def case_preview_thumbnails(bench):
    """The previewer's member pictures: one batch of 32 JPEG members (640 x 480) against 32 runs of
    convert -thumbnail 64x64 on the same files (goal at most 1.5, all 32 within 2 s); a batch of 32
    PNGs of 8,000 x 6,000, whose peak memory growth stays within one such decode plus 64 MB."""
    import zipfile
    pictures = os.path.join(bench.bin_dir, "preview_bench")
    convert = "/usr/bin/convert"
    folder = bench.path("thumbs")
    os.makedirs(folder)
    members = []
    for i in range(32):
        member = os.path.join(folder, "p%02d.jpg" % i)
        bench.tool([convert, "-seed", str(i), "-size", "640x480", "plasma:fractal", "-quality", "85", member])
        members.append(member)
    photos = bench.path("photos.zip")
    with zipfile.ZipFile(photos, "w") as z:
        for member in members:
            z.write(member, "photos/" + os.path.basename(member))
    made = subprocess.run([pictures, "thumbs", photos], env=bench.env, capture_output=True, text=True,
                          check=True).stdout.strip()
    print(f"preview thumbnails 32 jpeg: {made}", flush=True)
    thumb = os.path.join(folder, "t.png")

    def reference():
        for member in members:
            bench.tool([convert, member, "-thumbnail", "64x64", thumb])
    ours, theirs = bench.medians(lambda: bench.tool([pictures, "thumbs", photos]), reference)
    bench.report("preview thumbnails 32 jpeg (process; goal at most 1.5)", ours, theirs)

    huge = os.path.join(folder, "huge.png")
    bench.tool([convert, "-size", "8000x6000", "gradient:red-blue", "-depth", "8", huge])
    huge_zip = bench.path("huge.zip")
    with zipfile.ZipFile(huge_zip, "w") as z:
        for i in range(32):
            z.write(huge, "h%02d.png" % i)
    one = subprocess.run([pictures, "render", huge], env=bench.env, capture_output=True, text=True,
                         check=True).stdout
    batch = subprocess.run([pictures, "thumbs", huge_zip], env=bench.env, capture_output=True, text=True,
                           check=True).stdout
    one_growth = int(one.split("peak growth ")[1].split()[0])
    batch_growth = int(batch.split("peak growth ")[1].split()[0])
    print(f"preview thumbnails 32 png 8000x6000: {batch.strip()}; one decode: {one.strip()}; "
          f"difference {(batch_growth - one_growth) / 1024:+.1f} MB (goal at most +64 MB)", flush=True)


CASES = {
    "preview": case_preview,
}
