#!/usr/bin/env python3
"""Writes the hostile and edge-case ZIP files the Java reader's tests open.

usage: hostile_jars.py OUTPUT_FOLDER

Every file is made by a small writer of our own (full control over each
header field) or by zipfile plus byte patches.
"""
import os
import struct
import sys
import zipfile
import zlib


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Member:
    def __init__(self, name, data=b"", method=8, flags=0, **kw):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.data = data
        self.method = method
        self.flags = flags
        self.payload = raw_deflate(data) if method == 8 else data
        self.crc = kw.get("crc", zlib.crc32(data) & 0xFFFFFFFF)
        self.size = kw.get("size", len(data))
        self.compressed = kw.get("compressed", len(self.payload))
        self.local_name = kw.get("local_name", self.name)
        self.local_method = kw.get("local_method", method)
        self.central_extra = kw.get("central_extra", b"")
        self.central_size = kw.get("central_size", self.size)
        self.central_compressed = kw.get("central_compressed", self.compressed)
        self.central_offset = kw.get("central_offset")  # None: the real one
        self.payload = kw.get("payload", self.payload)


def build(path, members, prefix=b"", comment=b"", trailing=b"", cut=None):
    out = bytearray()
    records = bytearray()
    for m in members:
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, m.flags, m.local_method, 0, 0,
                           m.crc, m.compressed, m.size, len(m.local_name), 0)
        out += m.local_name + m.payload
        central_offset = offset if m.central_offset is None else m.central_offset
        records += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, m.flags, m.method, 0, 0,
                               m.crc, m.central_compressed, m.central_size, len(m.name),
                               len(m.central_extra), 0, 0, 0, 0, central_offset)
        records += m.name + m.central_extra
    start = len(out)
    out += records
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(records), start,
                       len(comment)) + comment + trailing
    data = prefix + bytes(out)
    if cut is not None:
        data = data[:cut]
    with open(path, "wb") as f:
        f.write(data)
    return data


def ok():
    return Member("ok.txt", b"fine\n")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)

    with open(p("short21.zip"), "wb") as f:
        f.write(b"PK\x05\x06" + b"\0" * 17)

    plain = build(p("plain.zip"), [ok(), Member("b.bin", bytes(range(256)) * 40, method=0)])
    # Cut inside the central directory: no end record is left.
    directory_at = plain.rfind(b"PK\x01\x02")
    with open(p("cut_directory.zip"), "wb") as f:
        f.write(plain[:directory_at + 20])
    # An end record whose directory size reaches past the file's start.
    patched = bytearray(plain)
    end = patched.rfind(b"PK\x05\x06")
    struct.pack_into("<I", patched, end + 12, end + 100)
    with open(p("directory_past_start.zip"), "wb") as f:
        f.write(patched)

    build(p("comment_max.zip"), [ok()], comment=b"c" * 65535)
    build(p("comment_over.zip"), [ok()], comment=b"c" * 65535, trailing=b"x")
    build(p("trailing_byte.zip"), [ok()], trailing=b"x")
    build(p("prefixed.zip"), [ok(), Member("b.bin", bytes(range(256)) * 40, method=0),
                              Member("c.txt", b"deflated " * 500)], prefix=os.urandom(4096))

    names = [Member("../up.txt", b"x"), Member("a/../b.txt", b"x"), Member("/abs.txt", b"x"),
             Member("folder/", b""), Member(b"nul\0.txt", b"x"), Member(b"bad\xff.txt", b"x"),
             Member("n" * 4097, b"x"), Member("", b"x"), Member("dup.txt", b"1"), Member("dup.txt", b"2"), ok()]
    build(p("names.zip"), names)

    build(p("encrypted.zip"), [Member("e.txt", b"secret", method=0, flags=1), ok()])
    build(p("method12.zip"), [Member("m.txt", b"bzip", method=12), ok()])
    flipped = Member("f.bin", b"0123456789" * 10, method=0)
    flipped.payload = b"0123456789" * 9 + b"012345678X"
    build(p("crc.zip"), [flipped, ok()])
    build(p("local_name.zip"), [Member("real.txt", b"x", local_name=b"fake.txt"), ok()])
    build(p("stored_limit.zip"), [Member("exact.bin", b"a" * 1000, method=0), Member("over.bin", b"a" * 1001, method=0), ok()])
    more = Member("more.txt", b"abcdef", size=5)  # the stream gives one byte more
    mismatch = Member("mismatch.bin", b"abcdef", method=0, size=5, crc=zlib.crc32(b"abcde"))
    build(p("lengths.zip"), [more, mismatch, ok()])
    beyond = Member("beyond.txt", b"x")
    beyond.central_offset = 0x7FFF0000
    build(p("offset_beyond.zip"), [beyond, ok()])

    # Zip64 sizes in the central record's extra field.
    z = Member("z64.txt", b"zip64 sizes " * 20)
    z.central_size = z.central_compressed = 0xFFFFFFFF
    z.central_extra = struct.pack("<HHQQ", 1, 16, z.size, z.compressed)
    build(p("zip64_extra.zip"), [z, ok()])
    # A zip64 block that says it is longer than the extra field.
    bad = Member("z64bad.txt", b"x")
    bad.central_size = 0xFFFFFFFF
    bad.central_extra = struct.pack("<HHQ", 1, 24, bad.size)
    build(p("zip64_overrun.zip"), [bad, ok()])
    # A zip64 value whose upper half is out of range.
    big = Member("z64big.txt", b"x")
    big.central_size = 0xFFFFFFFF
    big.central_extra = struct.pack("<HHII", 1, 8, 1, 0x7FFFFFFF)
    build(p("zip64_range.zip"), [big, ok()])

    # Two records of one name whose first starts past the directory: the second is the member.
    late = Member("dup.txt", b"first")
    late.central_offset = 0x7FFF0000
    build(p("dup_first_beyond.zip"), [late, Member("dup.txt", b"second"), ok()])
    # A record after the member of its name drops the name without being read, so its
    # malformed zip64 block fails nothing.
    after = Member("dup.txt", b"x")
    after.central_size = 0xFFFFFFFF
    after.central_extra = struct.pack("<HHQ", 1, 24, after.size)
    build(p("dup_then_broken.zip"), [Member("dup.txt", b"1"), after, ok()])

    # Two failing records: the first in the directory decides the failure, whatever the
    # order of their names.
    def overrun(name):
        m = Member(name, b"x")
        m.central_size = 0xFFFFFFFF
        m.central_extra = struct.pack("<HHQ", 1, 24, m.size)
        return m

    def out_of_range(name):
        m = Member(name, b"x")
        m.central_size = 0xFFFFFFFF
        m.central_extra = struct.pack("<HHII", 1, 8, 1, 0x7FFFFFFF)
        return m

    build(p("first_fails_size.zip"), [out_of_range("z.txt"), overrun("a.txt"), ok()])
    build(p("first_fails_invalid.zip"), [overrun("y.txt"), out_of_range("b.txt"), ok()])

    # Bombs: 100 MiB of zeros declared as 1 KiB, and a member declaring 1 GiB.
    zeros = raw_deflate(b"\0" * (100 * 1024 * 1024))
    bomb = Member("bomb.bin", b"", method=8, size=1024, crc=0, payload=zeros, compressed=len(zeros))
    bomb.central_size = 1024
    bomb.central_compressed = len(zeros)
    huge = Member("huge.bin", b"", method=8, size=1 << 30, crc=0, payload=zeros, compressed=len(zeros))
    huge.central_size = 1 << 30
    huge.central_compressed = len(zeros)
    build(p("bomb.zip"), [bomb, huge, ok()])

    # Zip64 end records: the most entries allowed, and one more.
    for count, name in ((150000, "zip64_150000.zip"), (150001, "zip64_150001.zip")):
        with zipfile.ZipFile(p(name), "w", zipfile.ZIP_STORED) as zf:
            for i in range(count):
                zf.writestr("e/%06d" % i, b"")


if __name__ == "__main__":
    main()
