// ArchiveEngine::list end to end in process: every format built with the real tools,
// volume sets, passwords, hostile member paths, and the choice between libarchive and 7zz.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Cancellation.h"

using namespace tessiva;
using namespace listing_test;

namespace {

// The rows are dropped; only the outcome matters here. A listing that succeeds gives "no error",
// so tests can compare one string for both results. An exception type failureMessage does not
// catch leaves this helper and fails the test.
std::string failure(const fs::path& archive, const std::optional<std::string>& password = {}) {
    return failureMessage([&] { ArchiveEngine::list(archive, password); });
}

// Run as a script with the archive path and a kind that picks the member names. Python's zipfile
// stores names such as "../evil.txt" as given, and the warnings filter hides its complaint about a
// repeated name. The kind "deep" has 256 separators, one more than the 255 that the directory
// budget still accepts.
const char* const hostileZip = R"(
import sys, zipfile, warnings
warnings.simplefilter('ignore')
path, kind = sys.argv[1], sys.argv[2]
names = {
    'parent': ['ok.txt', '../evil.txt'],
    'absolute': ['/etc/abs.txt'],
    'duplicate': ['dup.txt', 'dup.txt'],
    'clash': ['a', 'a/b'],
    'deep': ['d/' * 256 + 'f'],
    'drive': ['C:/drive.txt'],
    'folders': ['f/', 'f/x.txt', 'f/'],
    'empty': [],
}[kind]
with zipfile.ZipFile(path, 'w') as z:
    for name in names:
        info = zipfile.ZipInfo(name, date_time=(2023, 11, 14, 22, 13, 20))
        z.writestr(info, '' if name.endswith('/') else 'data')
)";

// Members are header only: a TarInfo starts with size 0, so addfile needs no data. GNU_FORMAT is
// needed for the kind "long", because it can store a name of 4097 bytes, one over the accepted
// 4096. In "folders", "d/" and "./d" are different stored names that clean to the same path.
const char* const hostileTar = R"(
import sys, tarfile, io
path, kind = sys.argv[1], sys.argv[2]
def member(name, type=tarfile.REGTYPE):
    info = tarfile.TarInfo(name)
    info.type = type
    info.mtime = 1700000000
    return info
with tarfile.open(path, 'w', format=tarfile.GNU_FORMAT) as t:
    if kind == 'parent':
        t.addfile(member('../evil.txt'))
    elif kind == 'absolute':
        t.addfile(member('/etc/abs.txt'))
    elif kind == 'long':
        t.addfile(member('n' * 4097))
    elif kind == 'duplicate':
        t.addfile(member('dup.txt'))
        t.addfile(member('dup.txt'))
    elif kind == 'folders':
        t.addfile(member('d/', tarfile.DIRTYPE))
        t.addfile(member('d/x'))
        t.addfile(member('./d', tarfile.DIRTYPE))
)";

// A stored RAR 4 archive (the format's documented block layout): a folder and one file.
const char* const rarFour = R"(
import sys, zlib, struct
def block(htype, flags, body, add=b''):
    head = struct.pack('<BHH', htype, flags, 7 + len(body)) + body
    return struct.pack('<H', zlib.crc32(head) & 0xffff) + head + add
def entry(name, data, directory=False):
    n = name.encode('utf-8')
    when = ((2023 - 1980) << 25) | (11 << 21) | (14 << 16) | (22 << 11) | (13 << 5) | (20 // 2)
    attr = 0o40755 if directory else 0o100644
    body = struct.pack('<IIBIIBBHI', len(data), len(data), 3, zlib.crc32(data) & 0xffffffff,
                       when, 29, 0x30, len(n), attr) + n
    return block(0x74, 0x8000 | (0x00E0 if directory else 0), body, data)
out = b'Rar!\x1a\x07\x00' + block(0x73, 0, b'\x00' * 6)
out += entry('folder', b'', True) + entry('folder/说明.txt', b'rar data\n')
out += block(0x7b, 0x4000, b'')
open(sys.argv[1], 'wb').write(out)
)";

// Local 2023-11-14 22:13:20 as a listing date (the DOS times of ZIP and RAR are local).
double localFixtureDate() {
    // tm_year counts from 1900 and tm_mon from 0, so 123 and 10 mean November 2023.
    std::tm parts{};
    parts.tm_year = 123;
    parts.tm_mon = 10;
    parts.tm_mday = 14;
    parts.tm_hour = 22;
    parts.tm_min = 13;
    parts.tm_sec = 20;
    // A negative value lets mktime decide whether daylight saving time applies on that day in the
    // process's zone.
    parts.tm_isdst = -1;
    return referenceDateFromUnix(static_cast<double>(std::mktime(&parts)));
}

}  // namespace

class ListingTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        src_ = makeTree(dir_ / "src");
        // Read before a test body can call fakeSeven. The value stays empty when the variable was
        // not set, which TearDown needs to choose between setting and unsetting it.
        if (const char* old = std::getenv("ORVANE_ENGINE_PATH")) savedEngine_ = old;
    }
    void TearDown() override {
        if (savedEngine_)
            ::setenv("ORVANE_ENGINE_PATH", savedEngine_->c_str(), 1);
        else
            ::unsetenv("ORVANE_ENGINE_PATH");
        TemporaryFolderTest::TearDown();
    }

    // Puts a stand-in for 7zz in place that records each run and fails; returns the record.
    fs::path fakeSeven(const std::string& stderrText = "ERROR: stand-in") {
        // The record is created by the script's first run, so its mere existence tells a test that
        // 7zz was started. Nothing here deletes it between calls within one test.
        const fs::path record = dir_ / "seven-runs";
        const fs::path script = dir_ / "fake7zz";
        // The path and stderrText are placed inside single quotes in the shell script, so neither
        // may contain a single quote. Exit status 2 makes each run a failure, with stderrText as
        // its only output on stderr.
        writeText(script, "#!/bin/sh\necho run >> '" + record.string() + "'\necho '" + stderrText +
                              "' >&2\nexit 2\n");
        ::chmod(script.c_str(), 0755);
        ::setenv("ORVANE_ENGINE_PATH", script.c_str(), 1);
        return record;
    }

    // Tools run with this as their working folder, so member names come out relative, such as
    // "docs/readme.txt".
    fs::path src_;
    std::optional<std::string> savedEngine_;
};

// All nine archives must give the same five rows, including sizes, folder flags and times. Rows
// are sorted by path first, because the tools store members in different orders.
TEST_F(ListingTest, EveryFormatListsTheSameTree) {
    struct Case {
        std::string name;
        std::vector<std::string> command;  // run in the source tree; the archive path is appended
        bool tarRoot = false;              // made from "." (a "./" root entry and "./" prefixes)
    };
    const std::vector<Case> cases = {
        {"t.zip", {"7zz", "a", "-bd", "-tzip"}},
        {"bsd.zip", {"bsdtar", "--format", "zip", "-cf"}},
        {"solid.7z", {"7zz", "a", "-bd", "-ms=on"}},
        {"plain.7z", {"7zz", "a", "-bd", "-ms=off"}},
        {"t.tar", {"bsdtar", "-cf"}, true},
        {"t.tar.gz", {"bsdtar", "-czf"}, true},
        {"t.tgz", {"bsdtar", "-czf"}},
        {"t.tar.bz2", {"bsdtar", "-cjf"}, true},
        {"t.tar.xz", {"bsdtar", "-cJf"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = c.command;
        command.push_back((dir_ / c.name).string());
        // Archiving "." stores the root itself and names such as "./docs/readme.txt". The listing
        // must drop the root row and the prefix to match the same expected rows as the other
        // cases.
        if (c.tarRoot) {
            command.push_back(".");
        } else {
            // Three names are enough for five rows, since the tools descend into docs by
            // themselves.
            for (const char* item : {"docs", "empty", "top.bin"}) command.push_back(item);
        }
        // The archive is written to dir_, outside the source folder, so archiving "." cannot pick
        // up the archive itself.
        must(command, src_);
        const auto rows = ArchiveEngine::list(dir_ / c.name, std::nullopt);
        EXPECT_EQ(sorted(rows), sorted(treeRows())) << c.name << "\n" << describe(rows);
    }
    EXPECT_TRUE(leftovers().empty());
}

// The names are given in an order that is not alphabetical, so a sort inside the listing would
// show. The exact comparison also proves that no row is made up for docs, which is only implied by
// docs/readme.txt.
TEST_F(ListingTest, ArchiveOrderIsKept) {
    must({"bsdtar", "-cf", (dir_ / "order.tar").string(), "top.bin", "docs/readme.txt", "empty"}, src_);
    const auto rows = ArchiveEngine::list(dir_ / "order.tar", std::nullopt);
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"top.bin", "docs/readme.txt", "empty"}));
}

// The single row is named after the archive without its last suffix. A .bz2 file does not record
// its uncompressed size, so 300'000 there has to come from decompressing the data.
TEST_F(ListingTest, LoneCompressedFilesListWithTheirMeasuredSize) {
    writeText(dir_ / "report.txt", std::string(300'000, 'r'));
    // This must come before gzip runs, because gzip copies the file's modification time into its
    // header. The -k option then keeps the source file for the next tool.
    setTime(dir_ / "report.txt");
    must({"gzip", "-k", (dir_ / "report.txt").string()});
    must({"xz", "-k", (dir_ / "report.txt").string()});
    must({"bzip2", "-k", (dir_ / "report.txt").string()});
    // gzip's header keeps the time; xz and bzip2 keep none.
    for (const auto& [name, modified] :
         std::vector<std::pair<std::string, std::optional<double>>>{{"report.txt.gz", fixtureDate},
                                                                    {"report.txt.xz", std::nullopt},
                                                                    {"report.txt.bz2", std::nullopt}}) {
        const auto rows = ArchiveEngine::list(dir_ / name, std::nullopt);
        EXPECT_EQ(rows, (std::vector<ArchiveEntry>{{"report.txt", false, 300'000, modified}})) << name;
    }
}

// With no names, zipfile writes only the end record of a ZIP. That is a valid archive, so the
// result is an empty list and not a failure.
TEST_F(ListingTest, EmptyArchiveListsNothing) {
    python(hostileZip, {(dir_ / "empty.zip").string(), "empty"});
    EXPECT_TRUE(ArchiveEngine::list(dir_ / "empty.zip", std::nullopt).empty());
}

TEST_F(ListingTest, SplitSevenZipListsFromAnyPart) {
    // With -mx=0 the data is stored uncompressed, so about 251,000 bytes go into volumes of
    // 102,400 bytes: two full parts and a third of about 46,000.
    writeText(src_ / "big.bin", std::string(250'000, 'v'));
    // big.bin was just written with the current time; stamping again gives it the time that the
    // expected row carries.
    stampTree(src_);
    must({"7zz", "a", "-bd", "-mx=0", "-v100k", (dir_ / "set.7z").string(), "docs", "empty", "top.bin",
          "big.bin"},
         src_);
    ASSERT_TRUE(fs::exists(dir_ / "set.7z.003"));
    auto expected = treeRows();
    expected.push_back({"big.bin", false, 250'000, fixtureDate});
    // Parts 002 and 003 hold no archive header at their start, so listing from them works only by
    // going back to part 001.
    for (const char* part : {"set.7z.001", "set.7z.002", "set.7z.003"}) {
        const auto rows = ArchiveEngine::list(dir_ / part, std::nullopt);
        EXPECT_EQ(sorted(rows), sorted(expected)) << part << "\n" << describe(rows);
    }
    fs::remove(dir_ / "set.7z.001");
    // The message names the missing first part, not the part that was given.
    EXPECT_EQ(failure(dir_ / "set.7z.002"), "缺少分卷入口文件：set.7z.001");
    EXPECT_TRUE(leftovers().empty());
}

// The last volume of a split ZIP is the one called .zip, while .z01 and .z02 come before it. Any
// of the three names must lead to the whole set.
TEST_F(ListingTest, SplitZipListsFromItsFirstVolumeThroughSevenZip) {
    writeText(src_ / "big.bin", std::string(250'000, 'z'));
    stampTree(src_);
    must({"zip", "-q", "-0", "-s", "100k", "-r", (dir_ / "set.zip").string(), "docs", "big.bin"}, src_);
    // Checks that the tool really split the archive; with fewer volumes the loop would not test
    // what it is meant to.
    ASSERT_TRUE(fs::exists(dir_ / "set.z02"));
    for (const char* part : {"set.z01", "set.z02", "set.zip"}) {
        const auto rows = ArchiveEngine::list(dir_ / part, std::nullopt);
        std::vector<std::string> paths;
        // The added slash puts the folder flag into the compared text, so one comparison covers
        // both path and kind. Sizes and times are not compared here.
        for (const auto& row : rows) paths.push_back(row.path + (row.isDirectory ? "/" : ""));
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"big.bin", "docs/", "docs/readme.txt", "docs/中文名.txt"}))
            << part;
    }
}

// ZIP encryption of this kind covers member data, while names, sizes and times stay readable in
// the directory. A missing or wrong password therefore changes nothing in a listing.
TEST_F(ListingTest, AesZipListsWithOrWithoutThePassword) {
    must({"7zz", "a", "-bd", "-tzip", "-mem=AES256", "-psecret", (dir_ / "aes.zip").string(), "docs", "empty",
          "top.bin"},
         src_);
    for (const std::optional<std::string>& password :
         {std::optional<std::string>(), std::optional<std::string>("wrong"),
          std::optional<std::string>("secret")}) {
        const auto rows = ArchiveEngine::list(dir_ / "aes.zip", password);
        EXPECT_EQ(sorted(rows), sorted(treeRows())) << password.value_or("(none)") << "\n" << describe(rows);
    }
}

// The switch -mhe=on encrypts the names too, so nothing can be listed without the password. No
// password, a wrong one and an empty one must all end in the same message.
TEST_F(ListingTest, HeaderEncryptedSevenZipNeedsTheRightPassword) {
    must({"7zz", "a", "-bd", "-mhe=on", "-psecret", (dir_ / "enc.7z").string(), "docs", "empty", "top.bin"},
         src_);
    EXPECT_EQ(failure(dir_ / "enc.7z"), "归档需要口令或口令不正确。");
    EXPECT_EQ(failure(dir_ / "enc.7z", "wrong"), "归档需要口令或口令不正确。");
    EXPECT_EQ(failure(dir_ / "enc.7z", ""), "归档需要口令或口令不正确。");
    const auto rows = ArchiveEngine::list(dir_ / "enc.7z", "secret");
    EXPECT_EQ(sorted(rows), sorted(treeRows())) << describe(rows);
    EXPECT_TRUE(leftovers().empty());
}

// The counterpart of the header-encrypted case: without -mhe=on only the data is encrypted, so the
// rows are complete with no password given.
TEST_F(ListingTest, EncryptedSevenZipDataWithPlainHeadersLists) {
    must({"7zz", "a", "-bd", "-psecret", (dir_ / "data.7z").string(), "docs", "empty", "top.bin"}, src_);
    const auto rows = ArchiveEngine::list(dir_ / "data.7z", std::nullopt);
    EXPECT_EQ(sorted(rows), sorted(treeRows())) << describe(rows);
}

// One bad member refuses the whole archive: parent.zip also holds a harmless ok.txt, yet no rows
// come back. ZIP and TAR must give the same message for the same kind of path. The prefix "safety:
// " comes from failureMessage and shows that the limit was reported as an ArchiveSafetyError.
TEST_F(ListingTest, HostileMemberPathsAreRefused) {
    struct Case {
        std::string script;
        std::string name;
        // Selects the member names inside the script; the archive's file name plays no part in
        // that.
        std::string kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {hostileZip, "parent.zip", "parent", "归档路径超出目标目录：../evil.txt"},
        {hostileTar, "parent.tar", "parent", "归档路径超出目标目录：../evil.txt"},
        {hostileZip, "absolute.zip", "absolute", "归档包含不安全的路径：/etc/abs.txt"},
        {hostileTar, "absolute.tar", "absolute", "归档包含不安全的路径：/etc/abs.txt"},
        {hostileZip, "drive.zip", "drive", "归档包含不安全的路径：C:/drive.txt"},
        {hostileZip, "duplicate.zip", "duplicate", "归档有重名条目：dup.txt"},
        {hostileTar, "duplicate.tar", "duplicate", "归档有重名条目：dup.txt"},
        {hostileZip, "clash.zip", "clash", "目标路径中有同名文件：a"},
        {hostileZip, "deep.zip", "deep", "safety: 归档的条目数、路径长度或目录层数超出安全范围。"},
        {hostileTar, "long.tar", "long", "safety: 归档的条目数、路径长度或目录层数超出安全范围。"},
    };
    for (const Case& c : cases) {
        python(c.script, {(dir_ / c.name).string(), c.kind});
        EXPECT_EQ(failure(dir_ / c.name), c.message) << c.name;
    }
    EXPECT_TRUE(leftovers().empty());
}

// Both archives name a folder twice with a file in between. The TAR spells the second one "./d",
// so repeats must be found on cleaned paths. Two rows remain, with the folder first because its
// first occurrence is the one kept.
TEST_F(ListingTest, RepeatedFoldersListOnce) {
    python(hostileZip, {(dir_ / "folders.zip").string(), "folders"});
    python(hostileTar, {(dir_ / "folders.tar").string(), "folders"});
    for (const char* name : {"folders.zip", "folders.tar"}) {
        const auto rows = ArchiveEngine::list(dir_ / name, std::nullopt);
        std::vector<std::string> paths;
        for (const auto& row : rows) paths.push_back(row.path + (row.isDirectory ? "/" : ""));
        EXPECT_EQ(paths.size(), 2u) << name;
        EXPECT_EQ(paths[0].back(), '/') << name;
    }
}

TEST_F(ListingTest, SafetyLimitIsFinalAndNeverRetriedWithSevenZip) {
    python(hostileZip, {(dir_ / "deep.zip").string(), "deep"});
    const fs::path runs = fakeSeven();
    EXPECT_EQ(failure(dir_ / "deep.zip"), "safety: 归档的条目数、路径长度或目录层数超出安全范围。");
    EXPECT_FALSE(fs::exists(runs));
}

TEST_F(ListingTest, TarFamilyFailureIsTheLibrarysAnswer) {
    // A truncated .tgz must not list as one fake member "t.tar" through 7zz.
    must({"bsdtar", "-czf", (dir_ / "full.tgz").string(), "docs", "top.bin"}, src_);
    const std::string whole = readFile(dir_ / "full.tgz");
    for (const char* name : {"cut.tgz", "cut.tar.gz", "cut.tar.gz.part"}) {
        // Sixty bytes keep the gzip header, so the format is still recognised, but cut the
        // compressed data short.
        writeText(dir_ / name, whole.substr(0, 60));
        const fs::path runs = fakeSeven();
        const std::string message = failure(dir_ / name);
        // Guards against an answer about an invented inner member such as "cut.tar", which is how
        // 7zz sees a compressed TAR.
        EXPECT_EQ(message.find("cut.tar"), std::string::npos) << name << ": " << message;
        EXPECT_NE(message, "no error") << name;
        EXPECT_FALSE(fs::exists(runs)) << name << " was retried with 7zz";
    }
    // And with the real 7zz the answer is the same: libarchive's "truncated gzip input", in the
    // project's words.
    ::unsetenv("ORVANE_ENGINE_PATH");
    EXPECT_EQ(failure(dir_ / "cut.tgz"), "文件不完整或格式无法识别。");
}

TEST_F(ListingTest, OtherLibraryFailuresFallBackToSevenZip) {
    // The text starts with the ZIP local header signature, but no usable header follows it.
    writeText(dir_ / "broken.zip", "PK\x03\x04 this is not really a zip archive at all");
    const fs::path runs = fakeSeven("ERROR: Data Error : password.txt");
    // The stand-in's own words come back; a member named password.txt is no password failure.
    EXPECT_EQ(failure(dir_ / "broken.zip"), "fake7zz l：ERROR: Data Error : password.txt");
    EXPECT_TRUE(fs::exists(runs));
    ::unsetenv("ORVANE_ENGINE_PATH");
    // The real 7zz cannot open it as a zip: that is told in the project's words (the operation
    // around the listing names the archive).
    EXPECT_EQ(failure(dir_ / "broken.zip"), "这不是压缩包文件：");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ListingTest, RarIsReadByTheLibraryOnly) {
    python(rarFour, {(dir_ / "notes.rar").string()});
    const auto rows = ArchiveEngine::list(dir_ / "notes.rar", std::nullopt);
    // DOS times carry no zone, so the expected date depends on the process's zone and cannot be
    // the fixed fixtureDate.
    const double when = localFixtureDate();
    EXPECT_EQ(rows,
              (std::vector<ArchiveEntry>{{"folder", true, 0, when}, {"folder/说明.txt", false, 9, when}}))
        << describe(rows);

    // Where only 7zz could help, this build says it cannot read RAR that way.
    fs::copy_file(dir_ / "notes.rar", dir_ / "split.rar.001");
    // The content is the same archive that was just listed. Only the name differs: a suffix of
    // three digits sends it to 7zz, so the failure comes from the route and not from the data.
    EXPECT_EQ(failure(dir_ / "split.rar.001"), ArchiveEngine::rarUnsupportedMessage);
    // The explicit length 7 keeps the final NUL of the signature, which a plain C string would
    // lose.
    writeText(dir_ / "damaged.rar", std::string("Rar!\x1a\x07\x00", 7) + std::string(40, '\x55'));
    // rfind with position 0 tests for a prefix, so more text may follow the message.
    EXPECT_EQ(failure(dir_ / "damaged.rar").rfind(ArchiveEngine::rarUnsupportedMessage, 0), 0u);
}

TEST_F(ListingTest, CancellationIsNeverAFallback) {
    must({"7zz", "a", "-bd", "-tzip", (dir_ / "t.zip").string(), "docs"}, src_);
    // Installed only after the archive was built; its record would show a run started in spite of
    // the cancellation.
    const fs::path runs = fakeSeven();
    CancellationToken token;
    token.cancel();
    // The token is already cancelled, and withValue makes it the current one while the listing
    // runs. The listing takes no token argument, so it can learn of the cancellation only through
    // this context.
    const std::string message =
        Task::cancellationContext().withValue(token, [&] { return failure(dir_ / "t.zip"); });
    EXPECT_EQ(message, "cancelled");
    EXPECT_FALSE(fs::exists(runs));
}
