// The libarchive reader on archives the tests make with the real tools (and python3 for
// what the tools refuse to write): raw streams, kinds, data streaming under a budget,
// volumes read as one stream, passwords, progress and cancellation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Cancellation.h"

using namespace tessiva;
using namespace listing_test;
using Kind = EngineMember::Kind;

namespace {

// Walks the archive without asking for any data, so it shows what the headers alone give. The
// members are copied out of the callback, and a failure of the reader passes through to the
// caller.
std::vector<EngineMember> members(const fs::path& archive, const std::optional<std::string>& password = {}) {
    SystemArchiveReader reader(archive, password);
    std::vector<EngineMember> found;
    reader.visit([&](const EngineMember& member) { found.push_back(member); });
    return found;
}

// Each member's data read through the sink, keyed by path.
std::map<std::string, std::string> contents(const fs::path& archive,
                                            const std::optional<std::string>& password = {}) {
    // The transfer has to happen inside the visit callback, while the reader stands at that
    // member. A null budget means no limit on the output, and if two members share a path the
    // later one replaces the earlier.
    SystemArchiveReader reader(archive, password);
    std::map<std::string, std::string> found;
    reader.visit([&](const EngineMember& member) {
        std::string data;
        // The count returned must match the bytes that reached the sink, which the next check
        // holds for each member read through this helper.
        const int64_t count =
            reader.transfer([&](const char* bytes, size_t size) { data.append(bytes, size); }, nullptr);
        EXPECT_EQ(count, static_cast<int64_t>(data.size()));
        found[member.row.path] = data;
    });
    return found;
}

// Takes the output path and the kind of archive as arguments. Only regular files get a size;
// links, folders and devices are headers alone. The surrogateescape handler lets bytes that are
// not UTF-8 pass through tarfile into the stored name, and the fixed time is the one the tests
// compare with fixtureDate.
const char* const hostileTar = R"(
import sys, tarfile, io
kind = sys.argv[2]
with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT, encoding='utf-8', errors='surrogateescape') as t:
    def add(name, data=b'', type=tarfile.REGTYPE, link=''):
        info = tarfile.TarInfo(name)
        info.type = type
        info.linkname = link
        info.mtime = 1700000000
        info.size = len(data) if type == tarfile.REGTYPE else 0
        t.addfile(info, io.BytesIO(data) if info.size else None)
    if kind == 'special':
        add('pipe', type=tarfile.FIFOTYPE)
        add('null', type=tarfile.CHRTYPE)
        add('blk', type=tarfile.BLKTYPE)
    elif kind == 'links':
        add('./', type=tarfile.DIRTYPE)
        add('./target.txt', b'data')
        add('./hard', type=tarfile.LNKTYPE, link='target.txt')
        add('./soft', type=tarfile.SYMTYPE, link='target.txt')
    elif kind == 'undecodable':
        add(b'\xff\xfe.txt'.decode('utf-8', 'surrogateescape'), b'x')
)";

// 7z archives of a few bytes whose header claims tens of millions of items, each kind of count
// libarchive sizes a table from: files, folders, pack streams, coder streams, unpack streams;
// the header plain, stored as a packed header, and packed with LZMA.
const char* const overclaimingSevenZip = R"(
import lzma, struct, sys, zlib
def num(v):
    for extra in range(8):
        if v < 1 << (8 * extra + 7 - extra):
            return bytes([(0xFF << (8 - extra)) & 0xFF | v >> (8 * extra)]) + (v & ((1 << 8 * extra) - 1)).to_bytes(extra, 'little')
    return b'\xff' + struct.pack('<Q', v)
def archive(header, packed=b''):
    start = struct.pack('<QQI', len(packed), len(header), zlib.crc32(header))
    return b'7z\xbc\xaf\x27\x1c\x00\x04' + struct.pack('<I', zlib.crc32(start)) + start + packed + header
def encoded(coder, packed, size, crc):
    return (b'\x17\x06' + num(0) + num(1) + b'\x09' + num(len(packed)) + b'\x00'
            + b'\x07\x0b' + num(1) + b'\x00' + num(1) + coder + b'\x0c' + num(size)
            + b'\x0a\x01' + struct.pack('<I', crc) + b'\x00\x00')
many = 60_000_000
files = b'\x01\x05' + num(many) + b'\x00\x00'
kinds = {
    'files': archive(files),
    'folders': archive(b'\x01\x04\x07\x0b' + num(many) + b'\x00\x00\x00'),
    'packs': archive(b'\x01\x04\x06' + num(0) + num(many) + b'\x09\x00\x00\x00'),
    'coder-streams': archive(b'\x01\x04\x07\x0b' + num(1) + b'\x00' + num(1) + b'\x11\x00' + num(many) + num(1) + b'\x00\x00'),
    'unpack-streams': archive(b'\x01\x04\x07\x0b' + num(1) + b'\x00' + num(1) + b'\x01\x00\x0c' + num(5)
                              + b'\x00\x08\x0d' + num(many) + b'\x09\x00\x00\x00'),
    'properties-then-files': archive(b'\x01\x02\x00\x05' + num(many) + b'\x00\x00'),
    'stored-header': archive(encoded(b'\x01\x00', files, len(files), zlib.crc32(files)), files),
}
props = lzma._encode_filter_properties({'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16})
packed = lzma.compress(files, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}])
# The library parses the header before it checks a CRC: wrong ones change nothing.
kinds['files-wrong-crcs'] = kinds['files'][:8] + bytes(4) + kinds['files'][12:28] + bytes(4) + kinds['files'][32:]
# Nor does it need the whole header it was promised: it reads what the file holds.
kinds['header-cut-short'] = kinds['files'][:20] + struct.pack('<Q', 1 << 20) + kinds['files'][28:]
kinds['lzma-header'] = archive(encoded(b'\x23\x03\x01\x01\x05' + props, packed, len(files), zlib.crc32(files)), packed)
# A packed header whose properties name a 4 GiB dictionary: a decoder that reserves it holds more
# than the whole claim.
huge = props[:1] + struct.pack('<I', 0xFFFFFFFF)
kinds['lzma-huge-dictionary'] = archive(encoded(b'\x23\x03\x01\x01\x05' + huge, packed, len(files), zlib.crc32(files)), packed)
open(sys.argv[1], 'wb').write(kinds[sys.argv[2]])
)";

// The most address space this process has had (VmPeak), in bytes: a reservation shows there
// even where no page of it is ever touched.
int64_t peakAddressSpace() {
    // The kernel writes the line as "VmPeak:", blanks, a number and "kB". Cutting the seven
    // characters of the label leaves text that stoll can read, since it skips the blanks and stops
    // at the unit; times 1024 gives bytes. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    return -1;
}

}  // namespace

class ReaderTest : public TemporaryFolderTest {};

// A hostile 7z under any name the library route reads (a tar's here) is refused before the
// library reserves room for what its header claims, with the library's own words for a header
// it cannot read; an archive 7zz made still reads.
TEST_F(ReaderTest, ASevenZipHeaderClaimingMoreThanItHoldsIsRefusedBeforeTheLibraryReserves) {
    // The peak never falls, so it has to be read before the first archive is opened; the check
    // after the loop then covers the growth from all the kinds together.
    const int64_t before = peakAddressSpace();
    // Stops the test where the peak cannot be read, since the -1 would make the later difference
    // meaningless.
    ASSERT_GT(before, 0);
    for (const char* kind :
         {"files", "folders", "packs", "coder-streams", "unpack-streams", "properties-then-files",
          "files-wrong-crcs", "header-cut-short", "stored-header", "lzma-header", "lzma-huge-dictionary"}) {
        SCOPED_TRACE(kind);
        // The .tar name keeps the file on the route that ends in the library, so what is tested is
        // the check on the content and not a choice made by extension.
        const fs::path archive = dir_ / (std::string(kind) + ".tar");
        python(overclaimingSevenZip, {archive.string(), kind});
        // Under 200 bytes, no file can hold anything near the 60 million items its header claims.
        ASSERT_LT(fs::file_size(archive), 200u);
        // The refusal comes from the constructor; no visit is needed to reach it.
        EXPECT_EQ(failureMessage([&] { SystemArchiveReader reader(archive, std::nullopt); }),
                  "Damaged 7-Zip archive");
        // The listing call must fail with the same words, so a caller sees no difference between
        // the two ways in.
        EXPECT_EQ(failureMessage([&] { ArchiveEngine::list(archive, std::nullopt); }),
                  "Damaged 7-Zip archive");
    }
    // The limit is 1 GiB. A table for 60 million items passes it at 18 bytes an item, and the 4
    // GiB dictionary passes it alone, so one reservation for any such claim shows.
    EXPECT_LT(peakAddressSpace() - before, int64_t(1) << 30) << "the library reserved room for a claim";

    writeText(dir_ / "tree" / "a.txt", "a");
    writeText(dir_ / "tree" / "empty.txt", "");
    const fs::path made = dir_ / "made.7z";
    must({ArchiveEngine::seven().string(), "a", "-t7z", "-bd", made.string(), "a.txt", "empty.txt"},
         dir_ / "tree");
    // The same name trick with an honest archive: the refusal must depend on the claim and not on
    // finding 7z data under a .tar name. The empty file matters because it is an item without any
    // packed data.
    fs::copy_file(made, dir_ / "made.tar");
    std::vector<std::string> paths;
    for (const EngineMember& member : members(dir_ / "made.tar")) paths.push_back(member.row.path);
    // Sorted so that the check does not depend on the order in which 7zz stored the two files.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "empty.txt"}));
}

TEST_F(ReaderTest, LoneStreamsAreReadRawAndNamedAfterTheFile) {
    writeText(dir_ / "report.txt", "line one\nline two\n");
    // The time is set before gzip runs, because gzip copies it into the header, where the test
    // later expects to find it. The -k switch keeps the text file in place for the next two tools.
    setTime(dir_ / "report.txt");
    must({"gzip", "-k", (dir_ / "report.txt").string()});
    must({"xz", "-k", (dir_ / "report.txt").string()});
    must({"bzip2", "-k", (dir_ / "report.txt").string()});
    // gzip keeps the original name and time in its header; xz and bzip2 keep neither, and
    // libarchive calls such a bare stream "data".
    const std::vector<std::tuple<std::string, std::string, std::optional<double>>> cases = {
        {"report.txt.gz", "report.txt", fixtureDate},
        {"report.txt.xz", "data", std::nullopt},
        {"report.txt.bz2", "data", std::nullopt},
    };
    // The three cases share one expected path but differ in the stored name and time, which
    // separates what the reader derives from the file name from what it finds in the stream.
    for (const auto& [name, stored, modified] : cases) {
        SystemArchiveReader reader(dir_ / name, std::nullopt);
        EXPECT_TRUE(reader.raw()) << name;
        std::vector<EngineMember> found;
        std::string data;
        // The data is read in the same walk, since the member must still be current when transfer
        // is called.
        reader.visit([&](const EngineMember& member) {
            found.push_back(member);
            reader.transfer([&](const char* bytes, size_t size) { data.append(bytes, size); }, nullptr);
        });
        ASSERT_EQ(found.size(), 1u) << name;
        // For xz and bzip2 the stored name is only "data", so the path has to come from the
        // archive's name without its last extension: report.txt.xz gives report.txt.
        EXPECT_EQ(found[0].row.path, "report.txt") << name;
        EXPECT_EQ(found[0].kind, Kind::file) << name;
        // The raw path keeps the name as libarchive reports it, even where the row shows another.
        EXPECT_EQ(found[0].rawPath, stored) << name;
        // No recorded time stays absent; it is not filled in from the compressed file's own date.
        EXPECT_EQ(found[0].row.modified, modified) << name;
        EXPECT_EQ(found[0].row.size, 0) << name;  // a bare stream does not record its length
        EXPECT_EQ(data, "line one\nline two\n") << name;
    }
}

TEST_F(ReaderTest, GzipHeaderNameIsCleanedLikeAnyMemberPath) {
    // gzip's header name is outside input like any stored name.
    python(R"(
import sys, zlib, struct
data = b'x'
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
body = packer.compress(data) + packer.flush()
header = b'\x1f\x8b\x08\x08' + struct.pack('<I', 1700000000) + b'\x00\x03' + b'../../escape.txt\x00'
open(sys.argv[1], 'wb').write(header + body + struct.pack('<II', zlib.crc32(data), len(data)))
)",
           {(dir_ / "evil.gz").string()});
    // The header is built by hand because gzip itself stores a bare file name. The name climbs two
    // folders up, so the member is refused, and the message quotes the stored name rather than
    // evil.gz.
    EXPECT_EQ(failureMessage([&] { members(dir_ / "evil.gz"); }), "归档路径超出目标目录：../../escape.txt");
}

TEST_F(ReaderTest, EveryCompressionLayerLosesItsExtension) {
    writeText(dir_ / "notes.txt", "twice compressed\n");
    // Read before compressing, as the value the data must have after both layers are undone.
    const std::string once = readFile(dir_ / "notes.txt");
    must({"gzip", "-k", (dir_ / "notes.txt").string()});
    must({"xz", "-k", (dir_ / "notes.txt.gz").string()});  // notes.txt.gz.xz: xz over gzip
    const auto found = members(dir_ / "notes.txt.gz.xz");
    ASSERT_EQ(found.size(), 1u);
    // The extensions come off from the outside in: .xz first, then .gz, which leaves notes.txt.
    // Removing just one would leave notes.txt.gz.
    EXPECT_EQ(found[0].row.path, "notes.txt");
    // libarchive undoes both compressions in one pass, so the data is the original text and not a
    // gzip stream.
    EXPECT_EQ(contents(dir_ / "notes.txt.gz.xz").at("notes.txt"), once);
}

TEST_F(ReaderTest, CompressedTarIsNotRaw) {
    const fs::path src = makeTree(dir_ / "src");
    must({"bsdtar", "-czf", (dir_ / "logs.tar.gz").string(), "docs", "empty", "top.bin"}, src);
    SystemArchiveReader reader(dir_ / "logs.tar.gz", std::nullopt);
    // A .tar.gz name promises members, so it is opened as an ordinary archive although gzip is its
    // outer layer.
    EXPECT_FALSE(reader.raw());
    std::vector<ArchiveEntry> rows;
    reader.visit([&](const EngineMember& member) { rows.push_back(member.row); });
    // Both sides are sorted, so the rows are compared without regard to the order of the walk.
    EXPECT_EQ(sorted(rows), sorted(treeRows())) << describe(rows);
}

TEST_F(ReaderTest, TarInsideALoneGzipNameIsReadAsTar) {
    // Raw mode keeps the tar format: a tar compressed under a plain .gz name lists its members.
    const fs::path src = makeTree(dir_ / "src");
    must({"bsdtar", "-czf", (dir_ / "bundle.gz").string(), "docs/readme.txt"}, src);
    SystemArchiveReader reader(dir_ / "bundle.gz", std::nullopt);
    // The flag follows the name: bundle.gz looks like a lone stream, so raw mode is on even though
    // the content turns out to be a tar.
    EXPECT_TRUE(reader.raw());
    std::vector<std::string> paths;
    reader.visit([&](const EngineMember& member) { paths.push_back(member.row.path); });
    // The member keeps its own path; the name "bundle" is used for a bare stream, not for a tar
    // found inside.
    EXPECT_EQ(paths, std::vector<std::string>{"docs/readme.txt"});
}

TEST_F(ReaderTest, UncompressedFileUnderACompressedNameIsRefused) {
    writeText(dir_ / "x.gz", "plain text, not gzip\n");
    // libarchive's raw format accepts any bytes at all, so without a check for a compression layer
    // this text would be listed as a member called x.
    EXPECT_EQ(failureMessage([&] { members(dir_ / "x.gz"); }), "文件没有有效的压缩流。");
}

TEST_F(ReaderTest, UnknownFormatFailsAsNoArchive) {
    writeText(dir_ / "x.bin", std::string(100, '\x01'));
    // libarchive's "Unrecognized archive format", in the project's words; the operation around
    // the reader names the archive.
    EXPECT_EQ(failureMessage([&] { SystemArchiveReader reader(dir_ / "x.bin", std::nullopt); }),
              "这不是压缩包文件：");
}

TEST_F(ReaderTest, RootFolderSkippedLinksAndKinds) {
    python(hostileTar, {(dir_ / "links.tar").string(), "links"});
    const auto found = members(dir_ / "links.tar");
    // The script writes four entries, so three members also show that the root entry is passed
    // over without ending the walk.
    ASSERT_EQ(found.size(), 3u);  // "./" itself yields no member
    EXPECT_EQ(found[0].row.path, "target.txt");
    // The row has the cleaned path while the raw path keeps the leading "./", so the stored
    // spelling is still at hand when it is needed.
    EXPECT_EQ(found[0].rawPath, "./target.txt");
    EXPECT_EQ(found[0].kind, Kind::file);
    EXPECT_EQ(found[0].row.size, 4);
    EXPECT_EQ(found[0].row.modified, std::optional<double>(fixtureDate));
    // A hard link is "hard" although libarchive gives it the regular-file type.
    EXPECT_EQ(found[1].kind, Kind::hard);
    // The target is given as the archive stores it. For a hard link it names another member, which
    // is why the kind must differ from a plain file: the entry itself carries no data.
    EXPECT_EQ(found[1].link, std::optional<std::string>("target.txt"));
    EXPECT_FALSE(found[1].row.isDirectory);
    EXPECT_EQ(found[2].kind, Kind::symbolic);
    EXPECT_EQ(found[2].link, std::optional<std::string>("target.txt"));
}

TEST_F(ReaderTest, DevicesAndPipesAreSpecial) {
    // The script writes a pipe, a character device and a block device, and none of them may pass
    // for a file.
    python(hostileTar, {(dir_ / "special.tar").string(), "special"});
    const auto found = members(dir_ / "special.tar");
    ASSERT_EQ(found.size(), 3u);
    // All three share one kind, so code that handles members needs a single case for them. The
    // path in the message tells which one failed.
    for (const auto& member : found) EXPECT_EQ(member.kind, Kind::special) << member.row.path;
}

TEST_F(ReaderTest, UndecodableNameIsRefused) {
    python(hostileTar, {(dir_ / "bytes.tar").string(), "undecodable"});
    // The name starts with the bytes FF FE, which cannot occur in UTF-8. The whole walk fails
    // instead of showing the member under a changed name.
    EXPECT_EQ(failureMessage([&] { members(dir_ / "bytes.tar"); }),
              "归档条目使用了当前无法识别的文件名编码。");
}

TEST_F(ReaderTest, ModesAndTimesOfRealMembers) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    writeText(src / "run.sh", "#!/bin/sh\n");
    fs::permissions(src / "run.sh", fs::perms(0750));
    // Stamped after the file is written, because writing would set a new modification time.
    stampTree(src);
    must({"bsdtar", "-cf", (dir_ / "t.tar").string(), "run.sh"}, src);
    const auto found = members(dir_ / "t.tar");
    ASSERT_EQ(found.size(), 1u);
    // Only the permission bits are given. A regular file's full mode would be 0100750, with the
    // file type in the upper bits.
    EXPECT_EQ(found[0].mode, 0750);
    EXPECT_EQ(found[0].row.modified, std::optional<double>(fixtureDate));
}

TEST_F(ReaderTest, TransferWritesToADescriptor) {
    const fs::path src = makeTree(dir_ / "src");
    must({"7zz", "a", "-bd", "-tzip", (dir_ / "t.zip").string(), "docs"}, src);
    SystemArchiveReader reader(dir_ / "t.zip", std::nullopt);
    reader.visit([&](const EngineMember& member) {
        // Leaving the callback without a transfer is allowed: the walk goes on to the next member
        // and the unread data is skipped.
        if (member.row.path != "docs/中文名.txt") return;
        FileHandle out = ArchiveEngine::freshHandle(dir_ / "out.txt");
        // Four Chinese characters of three UTF-8 bytes each and a line feed make 13 bytes; the
        // count is in bytes, not characters.
        EXPECT_EQ(reader.transfer(out.fd(), nullptr), 13);
    });
    EXPECT_EQ(readFile(dir_ / "out.txt"), "中文内容\n");
}

TEST_F(ReaderTest, BudgetStopsBeforeTheBlockThatWouldExceedIt) {
    writeText(dir_ / "src" / "big.bin", std::string(200'000, 'b'));
    must({"bsdtar", "-cf", (dir_ / "big.tar").string(), "big.bin"}, dir_ / "src");
    // The limit of 150,000 lies below the member's 200,000 bytes, so it must be hit part of the
    // way through. The callback returns no value, so it adds no figure of its own to the limit.
    ArchiveOutputBudget budget(150'000, [] { return std::optional<int64_t>(); });
    SystemArchiveReader reader(dir_ / "big.tar", std::nullopt);
    // Opened outside the walk, so that what was written before the failure can be measured
    // afterwards.
    FileHandle out = ArchiveEngine::freshHandle(dir_ / "out.bin");
    const std::string message = failureMessage(
        [&] { reader.visit([&](const EngineMember&) { reader.transfer(out.fd(), &budget); }); });
    EXPECT_EQ(message, std::string("safety: ") + ArchiveOutputBudget::expansionMessage);
    // The first block fitted and was written; the second was refused before any of it was.
    EXPECT_EQ(fs::file_size(dir_ / "out.bin"), SystemArchiveReader::blockSize);
}

TEST_F(ReaderTest, VolumesAreReadAsOneStream) {
    writeText(dir_ / "src" / "big.bin", std::string(250'000, 'v'));
    writeText(dir_ / "src" / "small.txt", "small\n");
    // Stored, so the volumes split the data itself: a 7z set and a ZIP set in zip's own naming.
    must({"7zz", "a", "-bd", "-mx=0", "-v100k", (dir_ / "set.7z").string(), "big.bin", "small.txt"},
         dir_ / "src");
    must({"zip", "-q", "-0", "-s", "100k", (dir_ / "set.zip").string(), "big.bin", "small.txt"},
         dir_ / "src");
    // The paths stand in the order of the data. That puts set.zip last, although it is the file a
    // user opens, and makes set.z01 the first volume handed to the reader.
    const std::vector<std::vector<fs::path>> sets = {
        {dir_ / "set.7z.001", dir_ / "set.7z.002", dir_ / "set.7z.003"},
        {dir_ / "set.z01", dir_ / "set.z02", dir_ / "set.zip"},
    };
    for (const auto& volumes : sets) {
        // Progress is measured against the volume files on disk, not the unpacked members, so the
        // expected total is the sum of the file sizes.
        int64_t sum = 0;
        for (const auto& volume : volumes) sum += static_cast<int64_t>(fs::file_size(volume));

        std::vector<std::tuple<std::string, int64_t, int64_t>> reports;
        ArchiveEngine::ProgressCallback collect = [&](const std::string& label, int64_t done, int64_t total) {
            reports.emplace_back(label, done, total);
        };
        // The reader has no callback parameter; it finds the callback in this context. It is
        // therefore created, walked and asked for its last report inside the call.
        ArchiveEngine::progressContext().withValue(collect, [&] {
            SystemArchiveReader reader(volumes[0], std::nullopt, volumes);
            EXPECT_EQ(reader.total(), sum);
            std::map<std::string, int64_t> read;
            reader.visit([&](const EngineMember& member) {
                // Without a descriptor the data is still read and counted but written nowhere,
                // which is enough to show that big.bin comes through whole across the volume
                // borders.
                read[member.row.path] = reader.transfer(std::nullopt, nullptr);
            });
            EXPECT_EQ(read, (std::map<std::string, int64_t>{{"big.bin", 250'000}, {"small.txt", 6}}))
                << volumes[0];
            // Setting the last report back to the clock's start makes the interval look long past,
            // so the "end" report cannot be held back by the throttle.
            reader.lastReport = SystemArchiveReader::Clock::time_point{};
            reader.report("end");
        });
        ASSERT_FALSE(reports.empty());
        // The total must be the same in each report, and the amount done must not pass it, or a
        // progress bar would jump or overrun.
        for (const auto& [label, done, total] : reports) {
            EXPECT_EQ(total, sum);
            EXPECT_LE(done, total);
        }
        // By the end the reader has consumed input from the last volume (what it read there
        // by seeking, such as a directory at the end, is not counted as consumed).
        EXPECT_EQ(std::get<0>(reports.back()), "end");
        // The sum less the last file is where the last volume begins. For the 7z set that is 2 x
        // 102400 = 204800 bytes, so a larger figure means that input from the third part was used.
        EXPECT_GT(std::get<1>(reports.back()), sum - static_cast<int64_t>(fs::file_size(volumes.back())))
            << volumes[0];
    }
}

TEST_F(ReaderTest, ProgressIsThrottled) {
    const fs::path src = makeTree(dir_ / "src");
    must({"bsdtar", "-cf", (dir_ / "t.tar").string(), "docs", "empty", "top.bin"}, src);
    int calls = 0;
    ArchiveEngine::ProgressCallback count = [&](const std::string&, int64_t, int64_t) { ++calls; };
    // Nothing but the headers is read, which keeps the walk short enough to fall inside one
    // reporting interval.
    ArchiveEngine::progressContext().withValue(count, [&] { members(dir_ / "t.tar"); });
    // The first report goes out and the following ones come too soon after it. Zero would mean
    // that the first was throttled as well.
    EXPECT_EQ(calls, 1);  // five members read well within 0.12 s
}

TEST_F(ReaderTest, ZipPasswordsInTheLibrarysWords) {
    const fs::path src = makeTree(dir_ / "src");
    must({"7zz", "a", "-bd", "-tzip", "-mem=AES256", "-psecret", (dir_ / "aes.zip").string(), "docs"}, src);
    // The headers are not encrypted: members are visible without the password ...
    EXPECT_EQ(members(dir_ / "aes.zip").size(), 3u);
    // ... their data is not.
    EXPECT_EQ(failureMessage([&] { contents(dir_ / "aes.zip"); }), ArchiveEngine::passwordFailureMessage);
    // A wrong password and a missing one give the same message, so callers can treat both as a
    // request for another password.
    EXPECT_EQ(failureMessage([&] { contents(dir_ / "aes.zip", "wrong"); }),
              ArchiveEngine::passwordFailureMessage);
    // The right password on the same archive shows that the failures above came from the password
    // and not from the data.
    EXPECT_EQ(contents(dir_ / "aes.zip", "secret").at("docs/readme.txt"), "hello\n");
}

TEST_F(ReaderTest, CancellationStopsTheWalk) {
    const fs::path src = makeTree(dir_ / "src");
    must({"bsdtar", "-cf", (dir_ / "t.tar").string(), "docs", "empty", "top.bin"}, src);
    // The token handed to the context and this one share their state, so cancelling here reaches
    // the reader that looks in the context.
    CancellationToken token;
    int seen = 0;
    const std::string message = failureMessage([&] {
        // The reader takes no token as an argument, so the walk has to run inside this call to
        // notice the cancellation.
        Task::cancellationContext().withValue(token, [&] {
            SystemArchiveReader reader(dir_ / "t.tar", std::nullopt);
            reader.visit([&](const EngineMember&) {
                ++seen;
                // Cancelled from within the first member's callback, with four of the tree's five
                // members still to come.
                token.cancel();
            });
        });
    });
    EXPECT_EQ(message, "cancelled");
    // The callback that cancels still finishes; the walk stops before it hands over a second
    // member.
    EXPECT_EQ(seen, 1);
}
