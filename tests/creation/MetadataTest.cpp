// Archive details (format, encryption, comment, whether the comment can be set) and the
// ZIP comment rewrite.
#include <sys/file.h>
#include <sys/stat.h>

#include <thread>

#include "ArchiveFixtures.h"
#include "CreationSupport.h"
#include "engine/details/ArchiveMetadata.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"

namespace creation_test {
namespace {

using tessiva::ArchiveDetails;
using tessiva::ArchiveIPCError;
namespace Metadata = tessiva::ArchiveMetadata;

// Runs the metadata reader and the comment rewrite against archives built in dir_, some assembled
// byte by byte through makeZip and makeRar5, others written by real tools. Reading tests compare
// the returned details with expected values. Rewriting tests also compare the archive's bytes
// before and after, so a refused, cancelled or outrun rewrite has to leave the file exactly as it
// was. Failures are checked through message(), which turns whatever a call throws into one string.
class MetadataTest : public CreationTest {
protected:
    fs::path zip(const std::string& name, const ZipLayout& layout) {
        const fs::path p = dir_ / name;
        writeText(p, makeZip(layout));
        return p;
    }
    // A real ZIP made by 7zz from two small files.
    fs::path sevenZip(const std::string& name, const std::vector<std::string>& extra = {}) {
        file("src/a.txt", "alpha\n");
        file("src/b.txt", "bravo\n");
        std::vector<std::string> args = {sevenPath(), "a", "-tzip", "-bd", "-y"};
        // Extra switches have to go in before the "--" added next, because 7zz takes what follows
        // that marker as file names.
        args.insert(args.end(), extra.begin(), extra.end());
        // The inputs are named relative to src, the working folder of the run, so the members are
        // stored as a.txt and b.txt with no folder part. The round trip test relies on those exact
        // paths.
        args.insert(args.end(), {"--", (dir_ / name).string(), "a.txt", "b.txt"});
        // This is EXPECT and not ASSERT because a fatal assertion returns without a value and does
        // not compile in a function that returns a path.
        EXPECT_EQ(run(args, dir_ / "src").status, 0);
        return dir_ / name;
    }
    // An ArchiveIPCError gives its bare message, another standard exception gets the prefix
    // "other: ", and a normal return gives "no error". One string comparison therefore checks the
    // kind of failure as well as its text.
    static std::string message(const std::function<void()>& body) {
        try {
            body();
        } catch (const ArchiveIPCError& e) {
            return e.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        return "no error";
    }
};

TEST_F(MetadataTest, ZipLayoutsTable) {
    struct Case {
        const char* label;
        std::string name;
        ZipLayout layout;
        // Three states: true, false, and nullopt for an archive whose directory gives no
        // dependable answer, as in the short directory walk and the saturated record.
        std::optional<bool> encrypted;
        std::optional<std::string> comment;
        std::string format;
        bool canSet;
    };
    const ZipMember plain{"a.txt", "alpha\n"};
    // Most rows change one feature of a small ZIP, so a failing label points at the rule that
    // broke. A comment can be readable and still not settable: the ZIP64, saturated and .jar rows
    // all return their comment with canSet false. The code page 437 row uses bytes that are not
    // valid UTF-8, so 0x80 0x9c 0xe1 has to come back as Ç£ß.
    const std::vector<Case> cases = {
        {"empty archive", "e.zip", ZipLayout{}, false, std::nullopt, "ZIP", true},
        {"extension in capitals", "E.ZIP", ZipLayout{}, false, std::nullopt, "ZIP", true},
        {"comment", "c.zip", ZipLayout{.members = {plain}, .comment = "hello zip"}, false, "hello zip", "ZIP",
         true},
        {"UTF-8 comment", "u.zip", ZipLayout{.members = {plain}, .comment = "注释"}, false, "注释", "ZIP",
         true},
        {"code page 437 comment", "d.zip", ZipLayout{.members = {plain}, .comment = "\x80\x9c\xe1 ok"}, false,
         "Ç£ß ok", "ZIP", true},
        {"encrypted bit 0", "x.zip", ZipLayout{.members = {{"a", "1", 0x0001}}}, true, std::nullopt, "ZIP",
         true},
        {"strong encryption bit 6", "y.zip", ZipLayout{.members = {{"a", "1", 0x0040}}}, true, std::nullopt,
         "ZIP", true},
        {"signed jar entry", "j.zip", ZipLayout{.members = {plain, {"META-INF/CERT.RSA", "sig"}}}, false,
         std::nullopt, "ZIP", false},
        {"signature file in lower case", "k.zip", ZipLayout{.members = {{"meta-inf/x.sf", "s"}}}, false,
         std::nullopt, "ZIP", false},
        {"android manifest", "m.zip", ZipLayout{.members = {{"AndroidManifest.xml", "<m/>"}}}, false,
         std::nullopt, "ZIP", false},
        {"bundle code signature", "s.zip",
         ZipLayout{.members = {{"Tool.app/_CodeSignature/CodeResources", "r"}}}, false, std::nullopt, "ZIP",
         false},
        {"APK signing block", "apk.zip",
         ZipLayout{.members = {plain}, .beforeDirectory = "....APK Sig Block 42"}, false, std::nullopt, "ZIP",
         false},
        {"prepended data", "p.zip", ZipLayout{.members = {plain}, .prefix = "#!/bin/sh\nexit 0\n"}, false,
         std::nullopt, "ZIP", false},
        {"multi-disk member", "md.zip", ZipLayout{.members = {{"a", "1", 0, 1}}}, false, std::nullopt, "ZIP",
         false},
        {"directory walk ends short", "w.zip", ZipLayout{.members = {plain}, .directoryPadding = "JUNK"},
         std::nullopt, std::nullopt, "ZIP", false},
        {"ZIP64", "z64.zip", ZipLayout{.members = {plain}, .comment = "c64", .zip64 = true}, false, "c64",
         "ZIP64", false},
        {"saturated without locator", "sat.zip",
         ZipLayout{.members = {plain}, .comment = "sat", .saturatedWithoutLocator = true}, std::nullopt,
         "sat", "ZIP", false},
        {"not named .zip", "a.jar", ZipLayout{.members = {plain}, .comment = "jar"}, false, "jar", "ZIP",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ArchiveDetails d = Metadata::read(zip(c.name, c.layout), std::nullopt);
        // Comparing the optionals themselves keeps "unknown" apart from "not encrypted"; a test
        // for truth would treat nullopt and false alike.
        EXPECT_EQ(d.encrypted, c.encrypted);
        EXPECT_EQ(d.comment, c.comment);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.canSetComment, c.canSet);
    }
}

TEST_F(MetadataTest, EndRecordInsideCommentIsNotTaken) {
    // The comment holds a fake end record whose comment length does not reach the end.
    const std::string fake = std::string("PK\x05\x06", 4) + std::string(16, '\0') + le(3, 2) + "tail";
    // The fake is 4 signature bytes, 16 zeros, a length of 3 and then the 4 bytes "tail", 26 bytes
    // in all. Its record would end one byte before the end of the file, while the real record's
    // length of 26 fits exactly.
    const auto d =
        Metadata::read(zip("f.zip", ZipLayout{.members = {{"a", "1"}}, .comment = fake}), std::nullopt);
    // Getting all 26 bytes back proves that the real record was used, since the fake one could
    // offer no more than the few bytes behind it.
    EXPECT_EQ(d.comment, fake);
    EXPECT_TRUE(d.canSetComment);
}

TEST_F(MetadataTest, ShortFilesAndSaturatedRecordsUnderOtherNames) {
    // A ZIP end record takes at least 22 bytes, so 21 is the largest size that cannot hold one.
    writeText(dir_ / "tiny.zip", std::string(21, 'x'));
    const auto tiny = Metadata::read(dir_ / "tiny.zip", std::nullopt);
    // A file too short to be a ZIP is reported as default details and not as an error, even though
    // its name ends in .zip.
    EXPECT_EQ(tiny, ArchiveDetails{});

    // A saturated record is only taken for ZIP-family names; elsewhere libarchive decides.
    const ZipLayout sat{.members = {{"a.txt", "alpha\n"}}, .comment = "sat", .saturatedWithoutLocator = true};
    // The table above reads the same layout as "ZIP" when it is called sat.zip, so the name alone
    // makes the difference here.
    const auto other = Metadata::read(zip("sat.bin", sat), std::nullopt);
    // This also holds when format is nullopt, so the test does not depend on what libarchive makes
    // of the bytes.
    EXPECT_NE(other.format, std::optional<std::string>("ZIP"));
    EXPECT_FALSE(other.canSetComment);
}

TEST_F(MetadataTest, RealArchivesFromTheTools) {
    const fs::path plain = sevenZip("plain.zip");
    auto d = Metadata::read(plain, std::nullopt);
    EXPECT_EQ(d.format, "ZIP");
    EXPECT_EQ(d.encrypted, false);
    EXPECT_EQ(d.comment, std::nullopt);
    EXPECT_TRUE(d.canSetComment);

    const fs::path locked = sevenZip("locked.zip", {"-psecret", "-mem=AES256"});
    d = Metadata::read(locked, std::nullopt);
    EXPECT_EQ(d.encrypted, true);

    // The a.txt packed here, and the b.txt used for the TAR below, were written into src by the
    // sevenZip calls above, so those have to run first.
    ASSERT_EQ(
        run({sevenPath(), "a", "-t7z", "-bd", "-y", "--", (dir_ / "s.7z").string(), "a.txt"}, dir_ / "src")
            .status,
        0);
    d = Metadata::read(dir_ / "s.7z", std::nullopt);
    EXPECT_EQ(d.format, "7-Zip");
    EXPECT_EQ(d.encrypted, false);
    EXPECT_FALSE(d.canSetComment);

    ASSERT_EQ(run({"bsdtar", "-cf", (dir_ / "t.tar").string(), "a.txt", "b.txt"}, dir_ / "src").status, 0);
    d = Metadata::read(dir_ / "t.tar", std::nullopt);
    // Fatal, because the next line dereferences format.
    ASSERT_TRUE(d.format.has_value());
    // Only the word is looked for, as libarchive's format names also tell which TAR variant it
    // found.
    EXPECT_NE(d.format->find("tar"), std::string::npos) << *d.format;
    EXPECT_EQ(d.encrypted, std::nullopt);  // TAR has no encryption to ask about
    EXPECT_FALSE(d.canSetComment);
    EXPECT_EQ(d.comment, std::nullopt);
}

TEST_F(MetadataTest, VolumeSetsAreReadFromTheFirstVolume) {
    // Stored without compression, 300000 bytes do not fit in two volumes of 100k (2 × 102400 =
    // 204800), so 7zz has to write a third.
    file("src/big.bin", std::string(300000, 'q'));
    ASSERT_EQ(run({sevenPath(), "a", "-tzip", "-mx=0", "-v100k", "-bd", "-y", "--", (dir_ / "v.zip").string(),
                   "big.bin"},
                  dir_ / "src")
                  .status,
              0);
    // Fatal, because the read below opens this volume and would otherwise fail for a reason that
    // has nothing to do with the test.
    ASSERT_TRUE(fs::exists(dir_ / "v.zip.003"));
    const auto d = Metadata::read(dir_ / "v.zip.003", std::nullopt);
    EXPECT_FALSE(d.canSetComment);  // a split volume's comment is not rewritten
}

TEST_F(MetadataTest, RarFiveComments) {
    struct Case {
        const char* label;
        std::optional<RarComment> comment;
        std::optional<std::string> expected;
    };
    // Only the first row yields a comment. The others are compressed, split, damaged, misplaced or
    // not UTF-8, and each must give nullopt without an exception, which would end the test.
    const std::vector<Case> cases = {
        {"stored comment", RarComment{.text = "RAR 注释\n"}, "RAR 注释\n"},
        {"no comment", std::nullopt, std::nullopt},
        {"compressed comment", RarComment{.text = "x", .compression = 0x0080}, std::nullopt},
        {"split comment", RarComment{.text = "x", .extraFlags = 0x0010}, std::nullopt},
        {"bad data CRC", RarComment{.text = "x", .breakDataCrc = true}, std::nullopt},
        {"bad header CRC", RarComment{.text = "x", .breakHeaderCrc = true}, std::nullopt},
        {"comment after a file", RarComment{.text = "late", .afterFile = true}, std::nullopt},
        {"comment not UTF-8", RarComment{.text = "\xff\xfe"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path p = dir_ / "c.rar";
        writeText(p, makeRar5(c.comment));
        const auto d = Metadata::read(p, std::nullopt);
        EXPECT_EQ(d.comment, c.expected);
        EXPECT_FALSE(d.canSetComment);
        // The label is a plain character pointer, so one side is made a std::string; comparing two
        // pointers would compare addresses and not text.
        if (c.label == std::string("stored comment")) {
            EXPECT_EQ(d.format, "RAR5");
        }
    }
}

// Checks the fixture builder with an independent reader. If makeRar5 wrote a broken archive, the
// rows above that expect no comment could pass for the wrong reason. The exact listing also shows
// that the comment does not appear as a member.
TEST_F(MetadataTest, RarFiveFixtureIsReadableByLibarchive) {
    writeText(dir_ / "r.rar", makeRar5(RarComment{.text = "hello"}));
    const RunResult r = run({"bsdtar", "-tf", (dir_ / "r.rar").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a.txt\n");
}

TEST_F(MetadataTest, OpenRefusals) {
    EXPECT_EQ(message([&] { Metadata::read(dir_ / "missing.zip", std::nullopt); }), "无法打开归档获取详情。");
    fs::create_directory(dir_ / "folder.zip");
    EXPECT_EQ(message([&] { Metadata::read(dir_ / "folder.zip", std::nullopt); }), "无法打开归档获取详情。");
    const fs::path real = zip("real.zip", ZipLayout{});
    // The link points to a valid ZIP, so the refusals below can only come from the link itself and
    // not from its target.
    fs::create_symlink(real, dir_ / "link.zip");
    EXPECT_EQ(message([&] { Metadata::read(dir_ / "link.zip", std::nullopt); }), "无法打开归档获取详情。");
    EXPECT_EQ(message([&] { Metadata::setComment(dir_ / "link.zip", "x"); }), "无法打开归档获取详情。");
}

TEST_F(MetadataTest, SetCommentRoundTrip) {
    const fs::path p = sevenZip("round.zip");
    ::chmod(p.c_str(), 0640);
    const std::string before = readFile(p);
    Metadata::setComment(p, "新的注释 with ASCII");
    auto d = Metadata::read(p, std::nullopt);
    EXPECT_EQ(d.comment, "新的注释 with ASCII");
    EXPECT_TRUE(d.canSetComment);
    EXPECT_TRUE(sevenTests(p));
    EXPECT_EQ(tarPaths(p), (std::vector<std::string>{"a.txt", "b.txt"}));
    const RunResult listing = run({sevenPath(), "l", "--", p.string()});
    EXPECT_NE(listing.out.find("新的注释 with ASCII"), std::string::npos) << listing.out;
    // Only the end record changed.
    const std::string after = readFile(p);
    // 7zz wrote no comment, so the end record is the last 22 bytes of the file and begins here.
    const size_t end = before.size() - 22;
    // The comparison stops at end + 20 because the record's last two bytes hold the comment
    // length, which has to change. Everything before them, members and directory included, must
    // stay the same.
    EXPECT_EQ(after.substr(0, end + 20), before.substr(0, end + 20));

    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    // The mode was set to 0640 beforehand, so a replacement file that kept its own default
    // permissions would be noticed.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);  // the work folder's receipt goes with the folder

    // An empty comment truncates the file right after the 22-byte end record.
    Metadata::setComment(p, "");
    // With the length field back at zero and the text gone, the file must equal the snapshot taken
    // before the first rewrite.
    EXPECT_TRUE(readFile(p) == before);  // byte for byte
    EXPECT_EQ(Metadata::read(p, std::nullopt).comment, std::nullopt);
}

TEST_F(MetadataTest, SetCommentLimitsAndRefusals) {
    const fs::path p = zip("limit.zip", ZipLayout{.members = {{"a", "1"}}});
    // The end record stores the comment length in 16 bits, so 65535 is the largest value; 65536
    // would wrap to 0.
    Metadata::setComment(p, std::string(65535, 'c'));
    EXPECT_EQ(Metadata::read(p, std::nullopt).comment->size(), 65535u);
    const std::string limitMessage = "可为单卷 ZIP 保存最多 65535 个 UTF-8 字节的注释。";
    const std::string kept = readFile(p);
    EXPECT_EQ(message([&] { Metadata::setComment(p, std::string(65536, 'c')); }), limitMessage);
    EXPECT_TRUE(readFile(p) == kept);  // byte for byte

    const fs::path jar = zip("a.jar", ZipLayout{.members = {{"a", "1"}}});
    // The content is a plain ZIP, so it is the .jar name that leads to this message, the same one
    // as for an overlong comment and not the refusal used below.
    EXPECT_EQ(message([&] { Metadata::setComment(jar, "x"); }), limitMessage);

    const std::string refusal = "当前归档不支持安全修改注释。";
    for (const auto& [name, layout] : std::vector<std::pair<std::string, ZipLayout>>{
             {"signed.zip", ZipLayout{.members = {{"META-INF/A.RSA", "s"}}}},
             {"prefixed.zip", ZipLayout{.members = {{"a", "1"}}, .prefix = "MZ-stub"}},
             {"z64.zip", ZipLayout{.members = {{"a", "1"}}, .zip64 = true}},
         }) {
        SCOPED_TRACE(name);
        const fs::path q = zip(name, layout);
        const std::string original = readFile(q);
        EXPECT_EQ(message([&] { Metadata::setComment(q, "x"); }), refusal);
        EXPECT_TRUE(readFile(q) == original);  // byte for byte
    }
    // At 32 bytes this is long enough to hold an end record but has none, so it reaches the
    // refusal by content and not by name.
    writeText(dir_ / "text.zip", "this is no zip at all, just text");
    EXPECT_EQ(message([&] { Metadata::setComment(dir_ / "text.zip", "x"); }), refusal);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(MetadataTest, SetCommentWaitsForTheLockAndCanBeCancelled) {
    const fs::path p = zip("busy.zip", ZipLayout{.members = {{"a", "1"}}});
    const std::string original = readFile(p);
    // An flock belongs to the open file description, so this separate open conflicts with the one
    // setComment makes, even within one process. That lets the test play the other program itself.
    const int holder = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    tessiva::CancellationToken token;
    // Written by the worker threads and read only after their join, so it needs no lock of its
    // own.
    std::string outcome;
    std::thread worker([&] {
        outcome = message([&] {
            tessiva::Task::cancellationContext().withValue(token, [&] { Metadata::setComment(p, "late"); });
        });
    });
    // Gives the worker time to reach the lock. On a slow machine the check below merely proves
    // less; it does not fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(readFile(p) == original);  // byte for byte
    // The holder keeps its lock until after the join, so the token is what ends the worker's wait.
    token.cancel();
    worker.join();
    // The prefix shows that cancellation arrives as its own exception and not as an
    // ArchiveIPCError with a message for the user.
    EXPECT_EQ(outcome, "other: cancelled");
    EXPECT_TRUE(readFile(p) == original);  // byte for byte

    // Released, the same rewrite goes through after waiting.
    std::thread second([&] { outcome = message([&] { Metadata::setComment(p, "after"); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::flock(holder, LOCK_UN);
    second.join();
    ::close(holder);
    EXPECT_EQ(outcome, "no error");
    EXPECT_EQ(Metadata::read(p, std::nullopt).comment, "after");
}

TEST_F(MetadataTest, SetCommentLeavesAReplacedArchiveAlone) {
    const fs::path p = zip("swap.zip", ZipLayout{.members = {{"a", "1"}}});
    const std::string other = makeZip(ZipLayout{.members = {{"other", "2"}}});
    // The work folder is announced after the checks and before the rename: another program
    // replaces the archive at that moment.
    tessiva::ArchiveEngine::TemporaryCallback swap = [&](const fs::path&) {
        // Writing beside the archive and renaming over it swaps the whole file in one step, so the
        // path now leads to a different file and not to the old one with new content.
        writeText(dir_ / "other.tmp", other);
        fs::rename(dir_ / "other.tmp", p);
    };
    const std::string outcome = message([&] {
        tessiva::ArchiveEngine::temporaryContext().withValue(swap, [&] { Metadata::setComment(p, "mine"); });
    });
    EXPECT_EQ(outcome, "原归档已变化或无法替换，请重新打开后再试。");
    // The newcomer must survive: finishing the rename would have destroyed the other program's
    // archive.
    EXPECT_TRUE(readFile(p) == other);  // byte for byte
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace creation_test
