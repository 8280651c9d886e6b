// The parser of `7zz l -slt`: on recorded output of the real tool (tests/listing/data,
// recorded with TZ=UTC from files dated 2023-11-14 22:13:20 UTC), on hand-made blocks for
// the rules the tool's output rarely shows, and live on archives the tests build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"

using namespace tessiva;
using namespace listing_test;
using Kind = EngineMember::Kind;

namespace {

fs::path dataFile(const std::string& name) { return fs::path(LISTING_DATA_DIR) / name; }

// Runs the body with the local time zone set to tz, restoring the previous one after.
class ZoneScope {
public:
    // The zone is changed for the whole process, so scopes must be nested and not used from
    // several threads at once. Tests put one scope in its own braces where the next needs a
    // different zone.
    explicit ZoneScope(const char* tz) {
        // The value is copied, since the pointer from getenv may no longer be valid after setenv.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Unsets TZ when it was not set before, because an empty TZ would not mean the same thing. The
    // closing tzset makes the C library pick up the restored zone.
    ~ZoneScope() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// For refusals only: the parsed members are dropped, and input that parses gives "no error".
std::string failureOf(const std::string& text) {
    return failureMessage([&] { ArchiveEngine::parseSeven(text); });
}

// Searches by cleaned path and returns the first match, or nullptr. The pointer refers into the
// caller's vector and is valid only while that vector is alive and unchanged.
const EngineMember* named(const std::vector<EngineMember>& members, const std::string& path) {
    for (const EngineMember& member : members)
        if (member.row.path == path) return &member;
    return nullptr;
}

}  // namespace

TEST(SevenParseRecorded, SevenZipArchive) {
    // The listing holds local times without a zone. They must be read in the zone they were
    // recorded in, or each date would be off by the machine's offset.
    ZoneScope utc("UTC");
    const auto members = ArchiveEngine::parseSeven(readFile(dataFile("seven-7z.slt")));
    std::vector<ArchiveEntry> rows;
    for (const auto& member : members) rows.push_back(member.row);
    const std::vector<ArchiveEntry> expected = {
        {"docs", true, 0, fixtureDate},
        {"empty", true, 0, fixtureDate},
        {"docs/link", false, 10, fixtureDate},
        {"docs/readme.txt", false, 6, fixtureDate},
        {"docs/中文名.txt", false, 13, fixtureDate},
        {"top.bin", false, 1000, fixtureDate},
    };
    EXPECT_EQ(sorted(rows), sorted(expected)) << describe(rows);

    const EngineMember* link = named(members, "docs/link");
    // Ends the test before the pointer is used if the member is missing.
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->kind, Kind::symbolic);  // "A lrwxrwxrwx": the mode word of the attributes
    EXPECT_EQ(link->link, std::nullopt);    // 7z keeps the target as the member's data
    const EngineMember* top = named(members, "top.bin");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->kind, Kind::file);
    EXPECT_EQ(top->mode, 0755);
    EXPECT_EQ(named(members, "docs/readme.txt")->mode, 0644);
    EXPECT_EQ(named(members, "docs")->kind, Kind::directory);
    for (const auto& member : members) {
        // Folders are included here: their size of 0 is one that the output stated, not a gap
        // filled in.
        EXPECT_TRUE(member.sizeKnown) << member.row.path;
        // The recorded names are already in clean form, so the stored name and the cleaned path
        // must be equal.
        EXPECT_EQ(member.rawPath, member.row.path);
    }
}

TEST(SevenParseRecorded, ZipArchiveUsesTheFolderField) {
    ZoneScope utc("UTC");
    const auto members = ArchiveEngine::parseSeven(readFile(dataFile("seven-zip.slt")));
    // Confirms the number of members before the lookups that follow, which use the returned
    // pointers directly.
    ASSERT_EQ(members.size(), 6u);
    EXPECT_EQ(named(members, "docs")->kind, Kind::directory);
    EXPECT_TRUE(named(members, "empty")->row.isDirectory);
    EXPECT_EQ(named(members, "docs/link")->kind, Kind::symbolic);
    EXPECT_EQ(named(members, "docs/中文名.txt")->row.size, 13);
    EXPECT_EQ(named(members, "top.bin")->row.modified, std::optional<double>(fixtureDate));
}

TEST(SevenParseRecorded, TarArchiveKindsLinksAndTheRoot) {
    ZoneScope utc("UTC");
    const auto members = ArchiveEngine::parseSeven(readFile(dataFile("seven-tar.slt")));
    // "Path = ." is the archive root: a folder with an empty cleaned path, skipped.
    std::vector<std::string> paths;
    for (const auto& member : members) paths.push_back(member.row.path);
    // Compared without sorting, so this checks the tool's order as well as the absence of the
    // root.
    EXPECT_EQ(paths, (std::vector<std::string>{"f", "hard", "sym", "fifo", "dev", "sub"}));

    const EngineMember* hard = named(members, "hard");
    // Unlike in the 7z recording, TAR links have their target in the listing itself, so link is
    // filled in here. A hard link has its own kind and is not reported as a plain file.
    EXPECT_EQ(hard->kind, Kind::hard);
    EXPECT_EQ(hard->link, std::optional<std::string>("f"));
    const EngineMember* sym = named(members, "sym");
    EXPECT_EQ(sym->kind, Kind::symbolic);
    EXPECT_EQ(sym->link, std::optional<std::string>("f"));
    // A FIFO and a device share one kind; the parser does not tell them apart.
    EXPECT_EQ(named(members, "fifo")->kind, Kind::special);
    EXPECT_EQ(named(members, "dev")->kind, Kind::special);
    EXPECT_EQ(named(members, "sub")->kind, Kind::directory);
    EXPECT_TRUE(named(members, "sub")->row.isDirectory);
    EXPECT_EQ(named(members, "f")->kind, Kind::file);
    EXPECT_EQ(named(members, "f")->row.size, 2);
    EXPECT_EQ(named(members, "f")->row.modified, std::optional<double>(fixtureDate));
}

TEST(SevenParseRecorded, PasswordPromptIsSkipped) {
    ZoneScope utc("UTC");
    const std::string text = readFile(dataFile("seven-prompt.slt"));
    // Makes sure the recording still contains the prompt. Without it the test would pass while
    // checking nothing about skipping.
    ASSERT_NE(text.find("Enter password (will not be echoed):"), std::string::npos);
    const auto members = ArchiveEngine::parseSeven(text);
    std::vector<std::string> paths;
    for (const auto& member : members) paths.push_back(member.row.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"docs", "docs/link", "docs/readme.txt", "docs/中文名.txt",
                                               "top.bin"}));
}

// The cases fix an order of precedence: a hard link wins over a symbolic one, and both win over
// the folder field and the mode's type letter. A link field with an empty value counts as absent.
// The permission result is reduced to 0755 or 0644, so "lrwxrwxrwx" gives 0755 and not 0777.
TEST(SevenParse, KindAndModeRules) {
    struct Case {
        std::string block;
        Kind kind;
        bool folder;
        int mode;
        std::optional<std::string> link;
    };
    const std::vector<Case> cases = {
        {"Path = a\nAttributes = A\n", Kind::file, false, 0644, {}},
        {"Path = a\nAttributes = D\n", Kind::directory, true, 0644, {}},
        {"Path = a\nMode = -rwxr-xr-x\n", Kind::file, false, 0755, {}},
        {"Path = a\nMode = -rw-r--r--\n", Kind::file, false, 0644, {}},
        {"Path = a\nMode = lrwxrwxrwx\n", Kind::symbolic, false, 0755, {}},
        {"Path = a\nMode = crw-r--r--\n", Kind::special, false, 0644, {}},
        {"Path = a\nMode = brw-r--r--\n", Kind::special, false, 0644, {}},
        {"Path = a\nMode = srwxr-xr-x\n", Kind::special, false, 0755, {}},
        {"Path = a\nMode = prw-r--r--\n", Kind::special, false, 0644, {}},
        {"Path = a\nMode = drwxr-xr-x\n", Kind::directory, true, 0755, {}},
        {"Path = a\nFolder = +\n", Kind::directory, true, 0644, {}},
        {"Path = a/\n", Kind::directory, true, 0644, {}},
        {"Path = a\nMode = crw\n", Kind::file, false, 0644, {}},  // too short to tell a type
        {"Path = a\nHard Link = b\nMode = -rw-r--r--\n", Kind::hard, false, 0644, "b"},
        {"Path = a\nSymbolic Link = t\nHard Link = \n", Kind::symbolic, false, 0644, "t"},
        {"Path = a\nSymbolic Link = \nFolder = +\n", Kind::directory, true, 0644, {}},
        {"Path = a\nSymbolic Link = \nMode = prw-r--r--\n", Kind::special, false, 0644, {}},
        {"Path = a\nHard Link = h\nSymbolic Link = s\n", Kind::hard, false, 0644, "h"},
        // The mode text is the Mode field when present, even empty; else the attributes' last word.
        {"Path = a\nMode = \nAttributes = A -rwxr-xr-x\n", Kind::file, false, 0644, {}},
        {"Path = a\nAttributes =  lrwxrwxrwx\n", Kind::symbolic, false, 0755, {}},
    };
    // Each block ends with the text and not with a blank line, so this also shows that the last
    // block is not lost.
    for (const Case& c : cases) {
        const auto members = ArchiveEngine::parseSeven(c.block);
        ASSERT_EQ(members.size(), 1u) << c.block;
        EXPECT_EQ(members[0].kind, c.kind) << c.block;
        EXPECT_EQ(members[0].row.isDirectory, c.folder) << c.block;
        EXPECT_EQ(members[0].mode, c.mode) << c.block;
        EXPECT_EQ(members[0].link, c.link) << c.block;
        // Holds for the "a/" block too: the slash makes it a folder and is then removed from the
        // path.
        EXPECT_EQ(members[0].row.path, "a") << c.block;
    }
}

// An unusable size does not refuse the member. It becomes 0 with sizeKnown false, which keeps it
// apart from a real "Size = 0". The largest accepted value is that of a signed 64-bit integer; one
// more is treated as unknown and does not wrap around.
TEST(SevenParse, SizesAndMissingSizes) {
    struct Case {
        std::string size;  // the Size line, or "" for none
        int64_t expected;
        bool known;
    };
    const std::vector<Case> cases = {
        {"Size = 42\n", 42, true},
        {"Size = 0\n", 0, true},
        {"Size = \n", 0, false},
        {"", 0, false},
        {"Size = 12x\n", 0, false},
        {"Size = -3\n", 0, false},
        {"Size = 9223372036854775807\n", INT64_MAX, true},
        {"Size = 9223372036854775808\n", 0, false},
    };
    for (const Case& c : cases) {
        const auto members = ArchiveEngine::parseSeven("Path = x\n" + c.size);
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].row.size, c.expected) << c.size;
        EXPECT_EQ(members[0].sizeKnown, c.known) << c.size;
    }
}

TEST(SevenParse, ModifiedIsLocalTimeWithTheFractionIgnored) {
    {
        ZoneScope utc("UTC");
        const auto members = ArchiveEngine::parseSeven(
            "Path = a\nModified = 2023-11-14 22:13:20.9876543\n\nPath = b\nModified = 2023-11-14 22:13:21\n");
        EXPECT_EQ(members[0].row.modified, std::optional<double>(fixtureDate));
        // One second more than the first member, so a parser that ignored the seconds would fail.
        EXPECT_EQ(members[1].row.modified, std::optional<double>(fixtureDate + 1));
    }
    {
        ZoneScope tokyo("Asia/Tokyo");  // UTC+9, no daylight saving time
        // 07:13:20 on the 15th in Tokyo is nine hours ahead of 22:13:20 on the 14th in UTC, so
        // both texts mean the same moment.
        const auto members = ArchiveEngine::parseSeven("Path = a\nModified = 2023-11-15 07:13:20\n");
        EXPECT_EQ(members[0].row.modified, std::optional<double>(fixtureDate));
    }
    ZoneScope utc("UTC");
    // Impossible dates are not rolled over: mktime alone would turn February 30 into a day in
    // March. The member is kept and only its date is left out.
    for (const char* bad : {"", "2023-11-14", "2023-13-01 00:00:00", "2023-02-30 00:00:00",
                            "2023/11/14 22:13:20", "2023-11-14 25:00:00", "x023-11-14 22:13:20"}) {
        const auto members = ArchiveEngine::parseSeven(std::string("Path = a\nModified = ") + bad + "\n");
        EXPECT_EQ(members[0].row.modified, std::nullopt) << bad;
    }
}

TEST(SevenParse, MalformedOutputIsRefused) {
    EXPECT_EQ(failureOf("Path = a\nnot a field\n"), "无法可靠识别这个归档的文件名。");
    // A key may occur once in a block. A second one means that a name or the block structure was
    // broken up, so the parser gives up and does not pick one of the values.
    EXPECT_EQ(failureOf("Path = a\nSize = 1\nSize = 2\n"), "归档条目不完整或文件名含有不支持的换行。");
    // A block with fields but no Path is an error, unlike a block with no lines at all, which is
    // skipped.
    EXPECT_EQ(failureOf("Size = 1\nPacked Size = 1\n"), "归档条目缺少名称。");
    // "." cleans to an empty path. That is allowed for a folder, where it is the archive root, but
    // a file must have a name.
    EXPECT_EQ(failureOf("Path = .\nFolder = -\n"), "归档含有空文件名。");
    EXPECT_EQ(failureOf("Path = ./\nFolder = -\n"), "no error");  // the trailing "/" makes it a folder
    // The paths go through the same rules as in the cleaner's own tests, with the same messages.
    EXPECT_EQ(failureOf("Path = ../x\n"), "归档路径超出目标目录：../x");
    EXPECT_EQ(failureOf("Path = /etc/x\n"), "归档包含不安全的路径：/etc/x");
    // A member name holding a line feed splits into a line without " = " ...
    EXPECT_EQ(failureOf("Path = first\nline\nSize = 1\n"), "无法可靠识别这个归档的文件名。");
    // ... or into a repeated key; it is never read as two members.
    EXPECT_EQ(failureOf("Path = a\nPath = b\n"), "归档条目不完整或文件名含有不支持的换行。");
    std::string deep = "Path = ";
    // 256 separators are one more than the budget allows. The result is a safety error, not an
    // ordinary refusal.
    for (int i = 0; i < 256; ++i) deep += "d/";
    EXPECT_EQ(failureOf(deep + "f\n"), "safety: 归档的条目数、路径长度或目录层数超出安全范围。");
}

// Blank lines separate blocks, and several in a row create no empty members. Only "a" is left,
// since the root folder gives no row. Empty text is an archive without members and not an error.
TEST(SevenParse, EmptyBlocksAndRootFoldersAreSkipped) {
    const auto members = ArchiveEngine::parseSeven("\n\n\nPath = ./\nFolder = +\n\n\n\nPath = a\n\n");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].row.path, "a");
    EXPECT_TRUE(ArchiveEngine::parseSeven("").empty());
}

// row.path is the cleaned form, while rawPath keeps the text after "Path = " unchanged, including
// "./" and the double slash.
TEST(SevenParse, StoredNameIsKeptBesideTheCleanedPath) {
    const auto members = ArchiveEngine::parseSeven("Path = ./a//b/./c\nSize = 1\n");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].row.path, "a/b/c");
    EXPECT_EQ(members[0].rawPath, "./a//b/./c");
}

TEST(SevenParse, EntryLimitIsExactlyFourHundredThousand) {
    std::string text;
    text.reserve(400'001 * 12);
    // Each blank line closes a block, so this makes 400,000 members with different one-component
    // names.
    for (int i = 0; i < 400'000; ++i) text += "Path = " + std::to_string(i) + "\n\n";
    EXPECT_EQ(ArchiveEngine::parseSeven(text).size(), 400'000u);
    text += "Path = extra\n";
    // One member more turns the accepted text into a refusal; the list is not cut off at the
    // limit.
    EXPECT_EQ(failureOf(text), "safety: 归档的条目数、路径长度或目录层数超出安全范围。");
}

// ---- live runs -------------------------------------------------------------------------

class SevenListLive : public TemporaryFolderTest {};

// Unlike the recorded cases this needs no ZoneScope. 7zz prints local times and the parser reads
// them in this process's zone, so the two agree as long as both use the same one.
TEST_F(SevenListLive, ListsWhatSevenZipWrote) {
    const fs::path src = makeTree(dir_ / "src");
    must({"7zz", "a", "-bd", "-snl", (dir_ / "t.7z").string(), "docs", "empty", "top.bin"}, src);
    const auto members = ArchiveEngine::sevenList(dir_ / "t.7z", std::nullopt);
    std::vector<ArchiveEntry> rows;
    for (const auto& member : members) rows.push_back(member.row);
    EXPECT_EQ(sorted(rows), sorted(treeRows())) << describe(rows);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SevenListLive, TarThroughSevenZipHasLinksAndModes) {
    const fs::path src = dir_ / "src";
    fs::create_directories(src);
    writeText(src / "run.sh", "#!/bin/sh\n");
    fs::permissions(src / "run.sh", fs::perms(0755));
    fs::create_symlink("run.sh", src / "link");
    fs::create_hard_link(src / "run.sh", src / "hard");
    stampTree(src);
    // The order matters: run.sh comes first and is stored with its data, so "hard" becomes a link
    // to it. With "hard" first, the two would swap roles and the expectations below would fail.
    must({"bsdtar", "-cf", (dir_ / "t.tar").string(), "run.sh", "link", "hard"}, src);
    const auto members = ArchiveEngine::sevenList(dir_ / "t.tar", std::nullopt);
    // Protects the lookups below, which use the returned pointers without a check.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(named(members, "run.sh")->mode, 0755);
    EXPECT_EQ(named(members, "link")->kind, Kind::symbolic);
    EXPECT_EQ(named(members, "link")->link, std::optional<std::string>("run.sh"));
    EXPECT_EQ(named(members, "hard")->kind, Kind::hard);
    EXPECT_EQ(named(members, "hard")->link, std::optional<std::string>("run.sh"));
}

TEST_F(SevenListLive, RarIsRefusedWithThisBuildsMessage) {
    // 7zz here has no RAR handler; a RAR signature is enough for it to give up.
    writeText(dir_ / "x.rar", std::string("Rar!\x1a\x07\x00", 7) + std::string(64, '\0'));
    // Any exception type other than EngineFailure passes this handler and fails the test, so the
    // type is checked along with the text.
    try {
        ArchiveEngine::sevenList(dir_ / "x.rar", std::nullopt);
        FAIL() << "listed a RAR through 7zz";
    } catch (const EngineFailure& error) {
        // Compares the characters, not the pointers, and the whole message: nothing may follow it
        // here.
        EXPECT_STREQ(error.what(), ArchiveEngine::rarUnsupportedMessage);
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST(LooksLikeRar, SignaturesOfBothGenerations) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/listing-rar-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    writeText(dir / "four", std::string("Rar!\x1a\x07\x00", 7));
    // The lengths 7 and 8 are given because both signatures contain a NUL, at which a plain C
    // string would end.
    writeText(dir / "five", std::string("Rar!\x1a\x07\x01\x00", 8));
    writeText(dir / "zip", "PK\x03\x04....");
    writeText(dir / "short", "Rar!");
    EXPECT_TRUE(ArchiveEngine::looksLikeRar(dir / "four"));
    EXPECT_TRUE(ArchiveEngine::looksLikeRar(dir / "five"));
    EXPECT_FALSE(ArchiveEngine::looksLikeRar(dir / "zip"));
    // Four matching bytes are not enough; a file shorter than the signature is not taken for a
    // RAR.
    EXPECT_FALSE(ArchiveEngine::looksLikeRar(dir / "short"));
    // A file that cannot be found gives false and no exception.
    EXPECT_FALSE(ArchiveEngine::looksLikeRar(dir / "missing"));
    // This test has no fixture to clean up after it. The checks above are EXPECTs, which do not
    // end the test when they fail, so this line is still reached.
    fs::remove_all(dir);
}
