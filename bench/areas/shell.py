"""The application's start and its menus."""
import json
import os
import shutil
import subprocess
import time

from .common import shell_session, name_owned


def case_app_start(bench):
    """Exec to the first window mapped under Xvfb (`xdotool search --sync --onlyvisible`), plain
    and with a 1,000-member a.zip (18 recent archives on the home page), against a minimal Qt Widgets program showing one window the
    same way. Goal: the plain start within 0.25 s of the reference (the 0.14 s wait included);
    with a.zip no empty window appears first."""
    folder = bench.path("start")
    os.makedirs(os.path.join(folder, "tree"))
    for i in range(1000):
        with open(os.path.join(folder, "tree", f"m{i:04d}.txt"), "w") as out:
            out.write(f"member {i}\n")
    bench.tool([bench.seven, "a", "-tzip", "-bd", "-mx=1", os.path.join(folder, "a.zip"), "."],
               cwd=os.path.join(folder, "tree"))
    env, close = shell_session(bench, "start")
    # The empty window's home page lists a full recent list of 18 archives.
    settings = os.path.join(env["XDG_CONFIG_HOME"], "OrvaneHalvern")
    os.makedirs(settings, exist_ok=True)
    recent = []
    for i in range(18):
        path = os.path.join(folder, f"recent-{i:02d}.zip")
        shutil.copyfile(os.path.join(folder, "a.zip"), path)
        recent.append(path)
    now = time.time() - 978307200  # seconds since 2001-01-01 UTC, the stored form
    with open(os.path.join(settings, "settings.json"), "w") as out:
        json.dump({"recentArchives": recent,
                   "recentArchiveDates": {p: now - 3600 * i for i, p in enumerate(recent)}}, out)
    empty_first = []

    def start(args, pattern, check_empty=False):
        def body():
            program = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", pattern], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            if check_empty:
                shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^QOLMA$"], env=env,
                                       capture_output=True, text=True)
                empty_first.append(bool(shown.stdout.strip()))
            program.terminate()
            program.wait()
            for _ in range(100):
                if not name_owned(env):
                    break
                time.sleep(0.02)
        return body
    try:
        app = os.path.join(bench.bin_dir, "OrvaneHalvern")
        reference = os.path.join(bench.bin_dir, "ShellMinimalWindow")
        ours, theirs = bench.medians(start([app], "^QOLMA$"), start([reference], "^QOLMA$"))
        bench.report("app-start plain (goal: within 0.25 s of the reference)", ours, theirs)
        print(f"app-start plain: {ours - theirs:+.3f} s against the reference", flush=True)
        ours, theirs = bench.medians(start([app, os.path.join(folder, "a.zip")], "^a\\.zip", True),
                                     start([reference], "^QOLMA$"))
        bench.report("app-start with a 1,000-member a.zip", ours, theirs)
        print(f"app-start with a.zip: an empty window was shown in {sum(empty_first)} of {len(empty_first)} "
              f"starts", flush=True)
    finally:
        close()


def case_menus(bench):
    """One pass of the main menu's validation (`updateCommandStates`) with every member of a
    100,000-member zip selected, against the same pass with nothing selected (goal: at most
    2 ms). The archive is listed by the real worker; the pass reads model state only."""
    program = os.path.join(bench.bin_dir, "shell_menus_bench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the shell targets first")
    import zipfile
    archive = bench.path("menus.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for i in range(100000):
            z.writestr(f"d{i // 1000:03d}/f{i:06d}.txt", b"")
    done = subprocess.run([program, archive, str(max(bench.runs, 5) * 4)],
                          env=dict(bench.env, QT_QPA_PLATFORM="offscreen"), capture_output=True, text=True,
                          check=True)
    values = dict(line.split() for line in done.stdout.splitlines() if len(line.split()) == 2)
    ours, theirs = float(values["selected"]), float(values["empty"])
    bench.report(f"menus validation, {values['members']} selected (goal <= 0.002 s)", ours, theirs)
    print(f"menus validation: {ours * 1000:.3f} ms with the selection, {theirs * 1000:.3f} ms without", flush=True)


CASES = {
    "app-start": case_app_start,
    "menus": case_menus,
}
