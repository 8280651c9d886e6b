// The ZIP directory reader against libarchive's reader on the same files: the rows it gives
// where it answers, and the archives it leaves to the library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/listing/ZipDirectory.h"
#include "engine/tools/ArchiveEngineRunner.h"

using namespace tessiva;
using namespace listing_test;

namespace {

std::vector<ArchiveEntry> libraryRows(const fs::path& archive) {
    SystemArchiveReader reader(archive, std::nullopt);
    std::vector<ArchiveEntry> rows;
    reader.visit([&](EngineMember& member) { rows.push_back(member.row); });
    return rows;
}

// ZIP files written byte by byte, for the fields the tools never write.
const char* const craftedZip = R"(
import sys, struct, zlib, zipfile
path, kind = sys.argv[1], sys.argv[2]
def dos(y, mo, d, h, mi, s): return (h << 11) | (mi << 5) | (s // 2), ((y - 1980) << 9) | (mo << 5) | d
def ut(t): return struct.pack('<HHBi', 0x5455, 5, 1, t)
def ntfs(t):
    ft = (t + 11644473600) * 10**7
    return struct.pack('<HHIHHQQQ', 0x000a, 32, 0, 1, 24, ft, ft, ft)
def write(entries, before=b'', after=b''):
    out, cd = b'', b''
    for e in entries:
        name = e['name'].encode() if isinstance(e['name'], str) else e['name']
        lname = e.get('lname', name)
        lname = lname.encode() if isinstance(lname, str) else lname
        data = e.get('data', b'')
        crc = zlib.crc32(data)
        lt, ld = dos(*e.get('ldt', (2020, 1, 2, 3, 4, 6)))
        ct, cdd = dos(*e.get('cdt', (2019, 1, 2, 3, 4, 6)))
        flags = e.get('flags', 0x800)
        lsize = e.get('lsize', len(data))
        local = (0, 0, 0) if e.get('deferred') else (crc, len(data), lsize)
        offset = len(out)
        lx, cx = e.get('lextra', b''), e.get('cextra', b'')
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, 0, lt, ld, *local, len(lname), len(lx)) + lname + lx + data
        cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, (e.get('system', 3) << 8) | 20, 20, flags, 0, ct, cdd,
                          crc, len(data), len(data), len(name), len(cx), 0, 0, 0,
                          e.get('external', 0o100644 << 16), offset) + name + cx
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(cd), len(out), 0)
    open(path, 'wb').write(before + out + cd + end + after)
plain = [{'name': 'a.txt', 'data': b'abc'}]
if kind == 'times':
    write([{'name': 'dos.txt'}, {'name': 'local-ut.txt', 'lextra': ut(1500000000), 'cextra': ut(1600000000)},
           {'name': 'central-ut.txt', 'cextra': ut(1600000000)},
           {'name': 'ntfs.txt', 'lextra': ntfs(1600000000), 'cextra': ntfs(1600000000)}])
elif kind == 'folders':
    write([{'name': 'dos/', 'system': 0, 'external': 0x10}, {'name': 'dos/f', 'system': 0, 'external': 0x20},
           {'name': 'unix/', 'external': 0o40755 << 16}, {'name': 'slash/', 'external': 0o100644 << 16},
           {'name': 'other', 'system': 1, 'external': 0}, {'name': 'nomode', 'external': 0}])
elif kind == 'names':
    write([{'name': '无标记.txt', 'flags': 0}, {'name': './x//y.txt'}, {'name': './', 'external': 0o40755 << 16}])
elif kind == 'deferred':
    write([{'name': 'later.txt', 'data': b'0123456789', 'flags': 0x808, 'deferred': True}])
elif kind == 'zip64-end':
    zipfile.ZIP_FILECOUNT_LIMIT = 0
    with zipfile.ZipFile(path, 'w') as z:
        for i in range(3):
            z.writestr(zipfile.ZipInfo('d/%d.txt' % i, date_time=(2023, 11, 14, 22, 13, 20)), b'x' * i)
elif kind == 'streamed':
    import io
    class Stream(io.RawIOBase):
        def __init__(self): self.data = b''
        def writable(self): return True
        def write(self, b): self.data += bytes(b); return len(b)
    stream = Stream()
    with zipfile.ZipFile(stream, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo('s/one.txt', date_time=(2023, 11, 14, 22, 13, 20)), b'one' * 100)
        with z.open(zipfile.ZipInfo('s/two.txt', date_time=(2023, 11, 14, 22, 13, 20)), 'w') as member:
            member.write(b'two' * 100)
    open(path, 'wb').write(stream.data)
elif kind == 'unicode-path':
    write([{'name': 'a.txt', 'cextra': struct.pack('<HHBI', 0x7075, 5 + 5, 1, 0) + b'b.txt'}])
elif kind == 'local-name':
    write([{'name': 'central.txt', 'lname': 'locals.txt'}])
elif kind == 'sizes-disagree':
    write([{'name': 'a.txt', 'data': b'abc', 'lsize': 7}])
elif kind == 'prefixed':
    write(plain, before=b'#!/bin/sh\nexit 0\n')
elif kind == 'trailing':
    write(plain, after=b'junk')
elif kind == 'folder-without-slash':
    write([{'name': 'd', 'external': 0o40755 << 16}])
elif kind == 'link':
    write([{'name': 'l', 'data': b'target', 'external': 0o120777 << 16}])
elif kind == 'encrypted':
    write([{'name': 'a.txt', 'data': b'abc', 'flags': 0x801}])
elif kind == 'bad-extra':
    write([{'name': 'a.txt', 'lextra': struct.pack('<HH', 0x5455, 9) + b'\1'}])
elif kind == 'invalid-name':
    write([{'name': b'\xff\xfe.txt', 'flags': 0}])
elif kind == 'empty':
    write([])
elif kind == 'sparse':
    # Members far apart, as photos are, one with a local extra field longer than a usual header.
    import random
    rng = random.Random(5)
    entries = [{'name': 'p%02d.bin' % i, 'data': rng.randbytes(40000 + i)} for i in range(12)]
    entries[5]['lextra'] = struct.pack('<HH', 0xcafe, 3000) + bytes(3000)
    entries.insert(8, {'name': 'close.txt', 'data': b'near'})
    write(entries)
)";

class ZipDirectoryTest : public TemporaryFolderTest {
protected:
    fs::path crafted(const std::string& kind) {
        const fs::path path = dir_ / (kind + ".zip");
        python(craftedZip, {path.string(), kind});
        return path;
    }

    fs::path tree() {
        const fs::path root = dir_ / "tree";
        writeText(root / "文件夹" / "说明.txt", "说明\n");
        writeText(root / "文件夹" / "deep" / "inner.txt", std::string(5000, 'x'));
        writeText(root / "empty.txt", "");
        fs::create_directories(root / "empty-folder");
        stampTree(root);
        return root;
    }
};

}  // namespace

TEST_F(ZipDirectoryTest, AnswersAsTheLibraryDoes) {
    const fs::path root = tree();
    std::vector<fs::path> archives;
    const fs::path seven = dir_ / "seven.zip";
    must({ArchiveEngine::seven().string(), "a", "-tzip", "-bd", seven.string(), "文件夹", "empty.txt",
          "empty-folder"},
         root);
    archives.push_back(seven);
    const fs::path stored = dir_ / "stored.zip";
    must({ArchiveEngine::seven().string(), "a", "-tzip", "-mx=0", "-bd", stored.string(), "."}, root);
    archives.push_back(stored);
    const fs::path bsd = dir_ / "bsdtar.zip";
    must({"/usr/bin/bsdtar", "-c", "--format", "zip", "-f", bsd.string(), "文件夹", "empty.txt",
          "empty-folder"},
         root);
    archives.push_back(bsd);
    for (const char* kind : {"times", "folders", "names", "deferred", "zip64-end", "streamed", "sparse"})
        archives.push_back(crafted(kind));

    for (const fs::path& archive : archives) {
        SCOPED_TRACE(archive.filename().string());
        const auto rows = ArchiveEngine::zipDirectoryRows(archive);
        ASSERT_TRUE(rows.has_value());
        EXPECT_FALSE(rows->empty());
        EXPECT_EQ(*rows, libraryRows(archive));
        EXPECT_EQ(ArchiveEngine::list(archive, std::nullopt), ArchiveEngine::unique(*rows));
    }
}

TEST_F(ZipDirectoryTest, MembersForSevenZipCarryTheRowsTheirChecksAndTheNames7zzReads) {
    const fs::path root = tree();
    const fs::path seven = dir_ / "seven.zip";
    must({ArchiveEngine::seven().string(), "a", "-tzip", "-bd", seven.string(), "文件夹", "empty.txt",
          "empty-folder"},
         root);
    for (const fs::path& archive : {seven, crafted("sparse"), crafted("folders")}) {
        SCOPED_TRACE(archive.filename().string());
        const auto members = ArchiveEngine::zipDirectoryMembers(archive);
        ASSERT_TRUE(members.has_value());
        std::vector<ArchiveEntry> rows;
        for (const EngineMember& member : *members) rows.push_back(member.row);
        EXPECT_EQ(rows, *ArchiveEngine::zipDirectoryRows(archive));
        // Each CRC and stored name as 7zz lists them (a folder's name without its final "/").
        std::map<std::string, EngineMember> listed;
        for (EngineMember& member : ArchiveEngine::sevenList(archive, std::nullopt))
            listed[member.row.path] = member;
        for (const EngineMember& member : *members) {
            SCOPED_TRACE(member.row.path);
            ASSERT_TRUE(listed.count(member.row.path));
            const EngineMember& theirs = listed.at(member.row.path);
            EXPECT_EQ(member.kind == EngineMember::Kind::directory,
                      theirs.kind == EngineMember::Kind::directory);
            EXPECT_EQ(member.crc, theirs.crc);
            std::string stored = member.rawPath;
            if (!stored.empty() && stored.back() == '/') stored.pop_back();
            EXPECT_EQ(stored, theirs.rawPath);
        }
    }
    // An unmarked name that is not ASCII is read through another code page by 7zz: no name.
    const auto names = ArchiveEngine::zipDirectoryMembers(crafted("names"));
    ASSERT_TRUE(names.has_value());
    ASSERT_EQ(names->at(0).row.path, "无标记.txt");
    EXPECT_EQ(names->at(0).rawPath, "");
    EXPECT_EQ(names->at(1).rawPath, "./x//y.txt");
}

TEST_F(ZipDirectoryTest, LeavesEverythingElseToTheLibrary) {
    const fs::path root = tree();
    fs::create_symlink("empty.txt", root / "link");
    const fs::path linked = dir_ / "linked.zip";
    must({ArchiveEngine::seven().string(), "a", "-tzip", "-snl", "-bd", linked.string(), "link", "empty.txt"},
         root);
    const fs::path secret = dir_ / "secret.zip";
    must({ArchiveEngine::seven().string(), "a", "-tzip", "-psecret", "-bd", secret.string(), "文件夹"}, root);
    const fs::path tar = dir_ / "tar.zip";
    must({"/usr/bin/bsdtar", "-c", "-f", tar.string(), "empty.txt"}, root);

    std::vector<fs::path> archives = {linked, secret, tar};
    for (const char* kind :
         {"unicode-path", "local-name", "sizes-disagree", "prefixed", "trailing", "folder-without-slash",
          "link", "encrypted", "bad-extra", "invalid-name", "empty"})
        archives.push_back(crafted(kind));
    for (const fs::path& archive : archives) {
        SCOPED_TRACE(archive.filename().string());
        EXPECT_FALSE(ArchiveEngine::zipDirectoryRows(archive).has_value());
    }
    // Those the library reads list as before.
    EXPECT_EQ(ArchiveEngine::list(crafted("local-name"), std::nullopt).at(0).path, "locals.txt");
    EXPECT_EQ(ArchiveEngine::list(linked, std::nullopt), ArchiveEngine::unique(libraryRows(linked)));
}

TEST_F(ZipDirectoryTest, TheLibrarysLimitsAndRefusals) {
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in sys.argv[2:]:
        z.writestr(zipfile.ZipInfo(name, date_time=(2023, 11, 14, 22, 13, 20)), b'')
)",
           {(dir_ / "hostile.zip").string(), "ok.txt", "../evil.txt"});
    EXPECT_EQ(failureMessage([&] { ArchiveEngine::zipDirectoryRows(dir_ / "hostile.zip"); }),
              "归档路径超出目标目录：../evil.txt");
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('d/' * 256 + 'f', date_time=(2023, 11, 14, 22, 13, 20)), b'')
)",
           {(dir_ / "deep.zip").string()});
    EXPECT_EQ(failureMessage([&] { ArchiveEngine::zipDirectoryRows(dir_ / "deep.zip"); }),
              "safety: 归档的条目数、路径长度或目录层数超出安全范围。");
}
