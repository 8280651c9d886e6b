#!/usr/bin/env python3
"""Two windows of one application at work at once, checked for what they leave: a window opens
the 400,000-member zip, searches it and extracts it whole while a second window adds 200 files
to another archive and saves, round after round (the same program and archives as
`bench/run load`). Then: the search found exactly the members whose names hold the text, the
extraction's tree is the archive's members, the first archive is unchanged, and the second
window's saved archive holds its 1,000 files unchanged and every file of every round, listed
and tested by 7zz, with nothing else.
usage: load_torture.py BIN_DIR"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
from areas.load import QUERY, make_archives, run_two_windows  # noqa: E402

SEVEN = shutil.which("7zz") or "/usr/bin/7zz"
problems = []


def check(condition, message):
    if not condition:
        problems.append(message)
    return condition


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def folders_of(paths):
    out = set()
    for p in paths:
        parts = p.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            out.add("/".join(parts[:i]))
    return out


def seven_listing(archive):
    """path -> (is folder, size, CRC) of 7zz's technical listing."""
    done = subprocess.run([SEVEN, "l", "-ba", "-slt", "--", archive], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=True)
    entries, record = {}, {}
    for line in done.stdout.splitlines() + [""]:
        if not line.strip():
            if "Path" in record:
                entries[record["Path"]] = (record.get("Folder") == "+", int(record.get("Size") or 0),
                                           record.get("CRC", ""))
            record = {}
            continue
        key, sep, value = line.partition(" = ")
        if sep:
            record[key] = value
    return entries


def show(items, limit=5):
    items = sorted(items)
    return ", ".join(items[:limit]) + (f" and {len(items) - limit} more" if len(items) > limit else "")


def main():
    bin_dir = pathlib.Path(sys.argv[1])
    program, worker = str(bin_dir / "WorkspaceLoadBench"), str(bin_dir / "TessivaArchiveWorker")
    base_folder = tempfile.mkdtemp(prefix="orvane-load-torture-")  # 0700, as the worker wants it
    try:
        folder = pathlib.Path(base_folder)
        env = dict(os.environ, HOME=str(folder / "home"), XDG_CONFIG_HOME=str(folder / "config"),
                   XDG_CACHE_HOME=str(folder / "cache"), XDG_DATA_HOME=str(folder / "data"),
                   XDG_STATE_HOME=str(folder / "state"), XDG_RUNTIME_DIR=str(folder / "runtime"),
                   TMPDIR=str(folder), QT_QPA_PLATFORM="offscreen", ORVANE_ENGINE_PATH=SEVEN,
                   TZ=os.environ.get("TZ") or ":/etc/localtime")
        for name in ("home", "config", "cache", "data", "state", "runtime"):
            (folder / name).mkdir(mode=0o700)
        big, base = make_archives(str(folder), SEVEN)
        other = str(folder / "load-other.zip")
        shutil.copyfile(base, other)
        destination, scratch, found_file = folder / "out", folder / "scratch", folder / "found.txt"
        destination.mkdir()
        scratch.mkdir()
        with zipfile.ZipFile(big) as z:
            members = set(z.namelist())
        big_digest = digest(big)
        base_entries = seven_listing(base)

        report = run_two_windows(program, "busy", env, worker, big, str(destination), other, str(scratch),
                                 str(found_file))

        # The search: every file and folder whose name holds the text, and nothing else.
        nodes = members | folders_of(members)
        expected = {p for p in nodes if QUERY.lower() in p.rsplit("/", 1)[-1].lower()}
        found = set(found_file.read_text(encoding="utf-8").splitlines())
        check(bool(expected), "the query matches no member: the archive is not the one expected")
        check(found == expected, f"the search found {len(found)} rows, expected {len(expected)}; "
              f"missing {show(expected - found)}; extra {show(found - expected)}")
        check(int(report["search"][1]) == len(expected),
              f"the program counted {report['search'][1]} results, expected {len(expected)}")

        # The extraction: the members' tree, each file empty as in the archive, in the one folder
        # named after the archive that an archive of several top-level folders is extracted into.
        top = sorted(p.name for p in destination.iterdir())
        root = destination / pathlib.Path(big).stem
        check(top == [root.name], f"the destination holds {show(top)}, expected only {root.name}")
        files, dirs = set(), set()
        for path in root.rglob("*"):
            relative = path.relative_to(root).as_posix()
            if path.is_dir() and not path.is_symlink():
                dirs.add(relative)
            else:
                files.add(relative)
                check(path.is_file() and not path.is_symlink() and path.stat().st_size == 0,
                      f"extracted {relative} is not the empty file the archive holds")
        check(files == members, f"the extraction wrote {len(files)} files of {len(members)}; "
              f"missing {show(members - files)}; extra {show(files - members)}")
        check(dirs == folders_of(members), f"the extraction made folders {show(dirs ^ folders_of(members))}")
        check(digest(big) == big_digest, "the first window's archive changed")

        # The second window: every round's 200 files saved, its own 1,000 files unchanged.
        rounds = int(report["cycles"][0])
        check(rounds > 0, "the second window saved no round")
        added = {}
        for round_folder in sorted(scratch.iterdir()):
            written = sorted(round_folder.iterdir())
            check(len(written) == 200, f"{round_folder.name} holds {len(written)} files, expected 200")
            for f in written:
                data = f.read_bytes()
                added[f.name] = (False, len(data), "%08X" % (zlib.crc32(data) & 0xFFFFFFFF))
        check(len(added) == 200 * rounds, f"{len(added)} files written for {rounds} rounds of 200")
        saved = seven_listing(other)
        saved_files = {p for p, (is_folder, _, _) in saved.items() if not is_folder}
        wanted = {p for p, (is_folder, _, _) in base_entries.items() if not is_folder} | set(added)
        check(saved_files == wanted, f"the saved archive lists {len(saved_files)} files, expected {len(wanted)}; "
              f"missing {show(wanted - saved_files)}; extra {show(saved_files - wanted)}")
        for path, entry in list(base_entries.items()) + list(added.items()):
            if path in saved and not entry[0]:
                check(saved[path][1:] == entry[1:], f"{path} saved as size/CRC {saved[path][1:]}, expected {entry[1:]}")
        tested = subprocess.run([SEVEN, "t", "--", other], stdin=subprocess.DEVNULL, capture_output=True,
                                text=True)
        check(tested.returncode == 0 and "Everything is Ok" in tested.stdout,
              f"7zz t on the saved archive failed: {tested.stdout[-800:]}{tested.stderr[-800:]}")
        for line in problems[:40]:
            print("FAILED:", line, flush=True)
        print(f"load torture: {len(members)} members opened, {len(found)} search results, {len(files)} files "
              f"extracted; the second window saved {rounds} rounds of 200 files", flush=True)
        return 1 if problems else 0
    finally:
        shutil.rmtree(base_folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
