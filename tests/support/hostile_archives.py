#!/usr/bin/env python3
"""Writes the hostile archives of the engine, worker and window tests: archives that
ordinary archivers refuse to make. Usage: hostile_archives.py CASE OUTPUT [ARGUMENT]"""

import bz2
import gzip
import io
import lzma
import os
import socket
import stat
import struct
import subprocess
import tempfile
import sys
import tarfile
import zipfile
import zlib


def tar_with(path, members):
    """members: (TarInfo fields, data or None)."""
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as archive:
        for fields, data in members:
            info = tarfile.TarInfo(fields.pop("name"))
            for key, value in fields.items():
                setattr(info, key, value)
            if data is not None:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)


def regular(name, data=b"data\n"):
    return ({"name": name, "mode": 0o644}, data)


def symlink(name, target):
    return ({"name": name, "type": tarfile.SYMTYPE, "linkname": target, "mode": 0o777}, None)


def hardlink(name, target):
    return ({"name": name, "type": tarfile.LNKTYPE, "linkname": target, "mode": 0o644}, None)


def folder(name):
    return ({"name": name, "type": tarfile.DIRTYPE, "mode": 0o755}, None)


def zip_shrunk(path, declared):
    """One deflated member that holds more bytes than its headers declare."""
    content = b"0123456789" * 100
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("grown.txt", content)
    data = bytearray(open(path, "rb").read())
    # Patch the uncompressed size in the local header (offset 22) and the central directory
    # entry (offset 24 from its signature).
    local = data.find(b"PK\x03\x04")
    struct.pack_into("<I", data, local + 22, declared)
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, central + 24, declared)
    open(path, "wb").write(bytes(data))


def zip_overlap(path, entries, megabytes):
    """An overlapping-entry bomb: one local file of zeros that every central directory entry
    points at, each under its own name."""
    zeros = b"\0" * (megabytes << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(zeros) + packer.flush()
    crc = zlib.crc32(zeros) & 0xFFFFFFFF
    name = b"kernel"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed), len(zeros),
                        len(name), 0) + name + packed
    central = b""
    for i in range(entries):
        entry = ("bomb/%04d.bin" % i).encode()
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(packed),
                               len(zeros), len(entry), 0, 0, 0, 0, 0, 0) + entry
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central), len(local), 0)
    open(path, "wb").write(local + central + end)


def zip_duplicate(path):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("dup.txt", "first")
        archive.writestr(zipfile.ZipInfo("dup.txt"), "second")


def zip_with(path, members):
    """members: (name, data); names are written as given, backslashes included."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in members:
            info = zipfile.ZipInfo("placeholder")
            info.filename = name  # ZipInfo would turn "\\" into "/" on some hosts
            info.external_attr = 0o100644 << 16
            archive.writestr(info, data)


def socket_cpio(path):
    """A newc cpio made by bsdtar from a real socket, next to a plain file."""
    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, "ok.txt"), "w").write("ok\n")
        server = socket.socket(socket.AF_UNIX)
        server.bind(os.path.join(folder, "sock"))
        try:
            subprocess.run(["bsdtar", "--format", "newc", "-cf", os.path.abspath(path), "-C", folder,
                            "ok.txt", "sock"], check=True)
        finally:
            server.close()


def zero_led_image():
    """A disk image: 64 KiB of zeros, then text, then zeros again."""
    return bytes(65536) + b"image data after the zeros\n" * 100 + bytes(4096)


def compressed(kind, data):
    if kind == "gz":
        return gzip.compress(data, mtime=0)
    if kind == "bz2":
        return bz2.compress(data, 9)
    if kind == "xz":
        return lzma.compress(data)
    raise SystemExit("unknown compression " + kind)


def bzip2_zeros(path, megabytes):
    """Zeros as bzip2 streams of 64 MiB each, one after the other (the form bzip2 itself
    writes for parallel compression): a few kilobytes that expand to megabytes MiB."""
    piece = bz2.compress(bytes(64 << 20), 9)
    with open(path, "wb") as out:
        out.write(piece * (megabytes // 64))


def main():
    case, output = sys.argv[1], sys.argv[2]
    argument = sys.argv[3] if len(sys.argv) > 3 else ""
    if case == "parent":
        tar_with(output, [regular("fine.txt"), regular("../escaped.txt")])
    elif case == "parent-zip":
        with zipfile.ZipFile(output, "w") as archive:
            archive.writestr("fine.txt", "fine")
            archive.writestr("../escaped.txt", "escaped")
    elif case == "absolute":
        tar_with(output, [regular(argument + "/absolute.txt")])
    elif case == "symlink-out":
        tar_with(output, [symlink("escape", argument), regular("escape/pwned.txt", b"pwned\n")])
    elif case == "symlink-up":
        tar_with(output, [folder("d"), symlink("d/escape", "../../outside"), regular("d/escape/pwned.txt")])
    elif case == "hardlink-out":
        tar_with(output, [hardlink("stolen", argument)])
    elif case == "hardlink-up":
        tar_with(output, [regular("d/own.txt"), hardlink("d/stolen", "../outside/secret.txt")])
    elif case == "hardlink-folder":
        tar_with(output, [folder("d"), hardlink("h", "d")])
    elif case == "loop":
        tar_with(output, [folder("d"), symlink("d/a", "b"), symlink("d/b", "a")])
    elif case == "chain":
        # d/l0 -> l1 -> ... -> l<n> -> target.txt: n + 1 links on the way from d/l0.
        count = int(argument)
        members = [folder("d"), regular("d/target.txt", b"end of chain\n")]
        for i in range(count):
            members.append(symlink("d/l%d" % i, "l%d" % (i + 1)))
        members.append(symlink("d/l%d" % count, "target.txt"))
        tar_with(output, members)
    elif case == "chain-escape":
        # Each link stays inside on its own; followed together they climb out of the root.
        tar_with(output, [folder("d1/d2"), folder("d3"), symlink("d1/d2/up", "../../d3"),
                          symlink("d1/d2/esc", "up/../..")])
    elif case == "link-root":
        tar_with(output, [folder("d"), symlink("d/root", "..")])
    elif case == "link-forms":
        tar_with(output, [folder("d"), symlink("d/l", argument)])
    elif case == "shrunk":
        zip_shrunk(output, int(argument))
    elif case == "overlap":
        entries, megabytes = argument.split(",")
        zip_overlap(output, int(entries), int(megabytes))
    elif case == "device":
        tar_with(output, [regular("ok.txt"), ({"name": "dev/null0", "type": tarfile.CHRTYPE, "devmajor": 1,
                                               "devminor": 3, "mode": 0o666}, None)])
    elif case == "fifo":
        tar_with(output, [({"name": "pipe", "type": tarfile.FIFOTYPE, "mode": 0o644}, None)])
    elif case == "duplicate":
        tar_with(output, [regular("dup.txt", b"first"), regular("dup.txt", b"second")])
    elif case == "duplicate-zip":
        zip_duplicate(output)
    elif case == "not-utf8":
        with tarfile.open(output, "w", format=tarfile.GNU_FORMAT, encoding="latin-1") as archive:
            info = tarfile.TarInfo("caf\xe9.txt")
            data = b"latin-1 name\n"
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    elif case == "not-utf8-zip":
        with zipfile.ZipFile(output, "w") as archive:
            archive.writestr("plain.txt", "plain")
        data = bytearray(open(output, "rb").read())
        # Rewrite the name bytes (both headers) as Latin-1 "café.txt" without the UTF-8 flag.
        open(output, "wb").write(bytes(data).replace(b"plain.txt", b"plai\xe9.txt"))
    elif case == "backslash-zip":
        zip_with(output, [("fine.txt", b"fine"), ("..\\..\\x", b"escaped")])
    elif case == "long-name":
        tar_with(output, [regular("fine.txt"), regular("d/" + "n" * 256 + ".txt")])
    elif case == "case-pair":
        tar_with(output, [regular("Readme.txt", b"upper\n"), regular("readme.txt", b"lower\n")])
    elif case == "file-then-folder":
        tar_with(output, [regular("a", b"file\n"), regular("a/b.txt", b"member\n")])
    elif case == "folder-then-file":
        tar_with(output, [folder("a"), regular("a/in.txt"), regular("a", b"file\n")])
    elif case == "socket":
        socket_cpio(output)
    elif case == "mode-bits":
        tar_with(output, [({"name": "setuid", "mode": 0o4755}, b"u\n"),
                          ({"name": "setgid", "mode": 0o2755}, b"g\n"),
                          ({"name": "sticky", "mode": 0o1644}, b"t\n"),
                          ({"name": "sticky-folder", "type": tarfile.DIRTYPE, "mode": 0o1777}, None)])
    elif case == "odd-names":
        tar_with(output, [regular("esc\x1b[31mred.txt"), regular("line\nbreak.txt"), regular("tab\there.txt"),
                          regular('<a href="https:example.invalid">click</a><img src="/etc/hostname">.txt')])
    elif case == "odd-names-zip":
        zip_with(output, [("esc\x1b[31mred.txt", b"data\n"), ("line\nbreak.txt", b"data\n"),
                          ("tab\there.txt", b"data\n")])
    elif case == "markup-duplicate-zip":
        name = '<a href="https:example.invalid">click</a><img src="/etc/hostname">.txt'
        zip_with(output, [(name, b"first"), (name, b"second")])
    elif case == "zero-led":
        # ARGUMENT: gz, bz2 or xz; the stream is the image alone, without tar.
        open(output, "wb").write(compressed(argument, zero_led_image()))
    elif case == "zero-led-image":
        open(output, "wb").write(zero_led_image())
    elif case == "zero-bomb":
        # ARGUMENT: megabytes of zeros in one bzip2 stream.
        bzip2_zeros(output, int(argument))
    else:
        raise SystemExit("unknown case " + case)


if __name__ == "__main__":
    main()
