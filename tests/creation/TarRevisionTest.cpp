// TAR revision: a new pax archive copied member by member through libarchive.
#include <sys/stat.h>
#include <unistd.h>

#include "ArchiveFixtures.h"
#include "CreationSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/writing/ArchiveEditing.h"
#include "engine/writing/TarRevision.h"

namespace creation_test {
namespace {

namespace Engine = tessiva::ArchiveEngine;

// bsdtar's verbose lines, one per member, in stored order.
std::vector<std::string> verbose(const fs::path& archive) {
    // A non-zero exit is recorded with the tool's stderr but does not stop the helper, so a caller
    // still gets whatever lines were printed.
    const RunResult r = run({"bsdtar", "-tvf", archive.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Names come back exactly as bsdtar prints them, in stored order and with any "./" kept, so tests
// can check both position and spelling. The exit status is not looked at; a failed listing shows
// up as missing names in the caller.
std::vector<std::string> order(const fs::path& archive) {
    const RunResult r = run({"bsdtar", "-tf", archive.string()});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The stored hard link of the fixture: which of h1 and h2 holds the data depends on the
// order the folder was read in.
struct LinkPair {
    std::string link;    // "links/h1" or "links/h2"
    std::string target;  // the other one, which holds the data
};

// Takes the first verbose line that contains " link to ". A line ending in "links/h2 link to
// links/h1" gives link "links/h2" and target "links/h1". Symbolic links are listed with an arrow
// instead, so links/sym is passed over.
LinkPair linkPair(const fs::path& archive) {
    for (const std::string& line : verbose(archive)) {
        const size_t at = line.find(" link to ");
        if (at == std::string::npos) continue;
        // The search runs backwards from just before the marker to the space in front of the
        // member name, so this works only for names without spaces. The 9 added to at is the
        // length of " link to ".
        const size_t start = line.rfind(' ', at - 1) + 1;
        return {line.substr(start, at - start), line.substr(at + 9)};
    }
    // The failure is recorded without ending the test, and the caller receives two empty names.
    ADD_FAILURE() << "no hard link in " << archive;
    return {};
}

class TarRevisionTest : public CreationTest {
protected:
    // Builds two trees: src, which tarOf packs, and add, whose files the tests bring in later. The
    // base fixture must run first because the tree is built under dir_.
    void SetUp() override {
        CreationTest::SetUp();
        file("src/docs/readme.txt", "read me\n");
        // At 300000 bytes the data takes 586 tar blocks of 512 bytes, so copying it also covers a
        // member far larger than a single block.
        file("src/docs/deep/inner.txt", std::string(300000, 'i'));
        file("src/notes.txt", "notes\n");
        file("src/links/h1", "shared content\n");
        // Two names for one inode: bsdtar stores the content under the first name it meets and
        // writes the second as a link entry without data.
        ASSERT_EQ(::link((dir_ / "src/links/h1").c_str(), (dir_ / "src/links/h2").c_str()), 0);
        fs::create_symlink("../notes.txt", dir_ / "src/links/sym");
        ::chmod((dir_ / "src/notes.txt").c_str(), 0640);
        // The first value is the access time, the second the modification time. A fixed old time
        // and mode 0640 make a copy that falls back to the current time or a default mode visible
        // in the verbose listing.
        const struct timespec when[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
        ::utimensat(AT_FDCWD, (dir_ / "src/notes.txt").c_str(), when, 0);
        // This has the base name of a stored root member, so adding it at the root is a
        // replacement, while extra.txt is a plain addition.
        file("add/notes.txt", "new notes\n");
        file("add/h1", "new shared\n");
        file("add/extra.txt", "extra\n");
    }

    // An archive written by bsdtar itself in the given format, members as "./name" when dotted.
    fs::path tarOf(const std::string& name, const std::string& format, bool dotted = false,
                   const std::vector<std::string>& filter = {}) {
        const fs::path out = dir_ / "t" / name;
        fs::create_directories(out.parent_path());
        std::vector<std::string> args = {"bsdtar", "-c", "--format", format};
        // The compression switch comes in from the caller, because bsdtar -c does not derive it
        // from the file name here.
        args.insert(args.end(), filter.begin(), filter.end());
        args.insert(args.end(), {"-f", out.string()});
        // The fixed argument order puts the links folder last in the archive. Within a folder the
        // order is still up to the file system.
        for (const char* n : {"docs", "notes.txt", "links"})
            args.push_back(dotted ? std::string("./") + n : n);
        // Running inside src makes the stored names relative, such as "docs/readme.txt".
        EXPECT_EQ(run(args, dir_ / "src").status, 0);
        return out;
    }
};

TEST_F(TarRevisionTest, UntouchedMembersKeepEverything) {
    const fs::path a = tarOf("a.tar", "ustar");
    // The listing has to be taken before the update, which replaces the archive at the same path.
    const std::vector<std::string> before = verbose(a);
    Engine::update(a, {dir_ / "add/extra.txt"}, {"docs/readme.txt"}, std::nullopt);
    std::vector<std::string> after = verbose(a);
    // back() and pop_back() below are undefined on an empty vector, so the test must stop here if
    // nothing was listed.
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.back().find("extra.txt"), std::string::npos);  // additions come last
    after.pop_back();
    std::vector<std::string> expected;
    for (const std::string& line : before)
        if (line.find("docs/readme.txt") == std::string::npos) expected.push_back(line);
    EXPECT_EQ(after, expected);  // type, mode, owner, size, time, name and link targets as they were
    EXPECT_EQ(tarMemberText(a, "docs/deep/inner.txt"), std::string(300000, 'i'));
    EXPECT_EQ(tarMemberText(a, "links/h2"), "shared content\n");
}

// Paths given to the engine leave out the "./" that the archive stores. Only a renamed member
// loses the prefix; the untouched ones keep their stored spelling.
TEST_F(TarRevisionTest, StoredDotSlashNamesStay) {
    const fs::path a = tarOf("d.tar", "pax", true);
    Engine::update(a, {dir_ / "add/extra.txt"}, {}, std::nullopt);
    const auto names = order(a);
    EXPECT_NE(std::find(names.begin(), names.end(), "./notes.txt"), names.end());
    EXPECT_EQ(names.back(), "extra.txt");
    // "notes.txt" has to match the stored "./notes.txt", and the new name is written just as it
    // was passed.
    Engine::rename(a, "notes.txt", "renamed.txt", std::nullopt);
    const auto renamed = order(a);
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), "renamed.txt"), renamed.end());
    EXPECT_NE(std::find(renamed.begin(), renamed.end(), "./docs/readme.txt"), renamed.end());
}

TEST_F(TarRevisionTest, TheResultIsPaxWhateverTheOldFormat) {
    // With 120 characters the name does not fit the 100-byte name field of a tar header. GNU tar
    // then writes an extra "././@LongLink" member, while pax writes a "path=" record.
    const std::string longName(120, 'n');
    file("src/docs/" + longName, "long\n");
    const fs::path a = tarOf("gnu.tar", "gnutar");
    // Confirms the starting point; without a GNU long name in the old file, its absence after the
    // update would prove nothing. The tar is uncompressed, so its raw bytes can be searched.
    ASSERT_NE(readFile(a).find("././@LongLink"), std::string::npos);
    Engine::update(a, {dir_ / "add/extra.txt"}, {}, std::nullopt);
    const std::string bytes = readFile(a);
    EXPECT_EQ(bytes.find("././@LongLink"), std::string::npos);
    EXPECT_NE(bytes.find("path=docs/" + longName), std::string::npos);
    EXPECT_EQ(tarMemberText(a, "docs/" + longName), "long\n");
}

TEST_F(TarRevisionTest, FiltersFollowTheKind) {
    struct Case {
        std::string name;
        std::vector<std::string> filter;
        std::string magic;
        size_t at;
    };
    // Each case gives the signature expected after the edit and its offset: 257 is the magic field
    // of a tar header, and compressed files carry theirs at 0. The xz signature contains a NUL, so
    // its length of 6 is passed explicitly, and the literal is split so that the 7 is not read as
    // part of the hex escape.
    const std::vector<Case> cases = {
        {"a.tar", {}, "ustar", 257},
        {"a.tgz", {"-z"}, "\x1f\x8b", 0},
        {"a.tbz", {"-j"}, "BZh", 0},
        {"a.tar.bz2", {"-j"}, "BZh", 0},
        {"a.txz",
         {"-J"},
         std::string("\xfd"
                     "7zXZ\0",
                     6),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path a = tarOf(c.name, "ustar", false, c.filter);
        Engine::update(a, {}, {"notes.txt"}, std::nullopt);
        EXPECT_EQ(readFile(a).substr(c.at, c.magic.size()), c.magic);
        // The source tree gives nine members, folders included; removing notes.txt leaves eight.
        EXPECT_EQ(tarPaths(a).size(), 8u);
    }
}

TEST_F(TarRevisionTest, HardLinks) {
    const fs::path a = tarOf("h.tar", "ustar");
    const LinkPair pair = linkPair(a);
    const std::string before = readFile(a);
    // Removing only the name that holds the data would leave the other link without content, so
    // the engine must refuse and ask for both.
    EXPECT_EQ(outcome([&] { Engine::update(a, {}, {pair.target}, std::nullopt); }),
              "修改会破坏现有硬链接，请一并选择关联的条目。");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary archives.
    EXPECT_TRUE(readFile(a) == before);

    // Renaming the folder renames the link targets below it.
    Engine::rename(a, "links", "moved", std::nullopt);
    const LinkPair moved = linkPair(a);
    // substr(6) cuts off "links/", so "links/h2" is expected to become "moved/h2" whichever of the
    // two is the link.
    EXPECT_EQ(moved.link, "moved/" + pair.link.substr(6));
    EXPECT_EQ(moved.target, "moved/" + pair.target.substr(6));
    fs::create_directory(dir_ / "x");
    // Extracting with bsdtar shows that the renamed target really resolves; a link entry still
    // naming links/ would fail here.
    ASSERT_EQ(run({"bsdtar", "-xf", a.string(), "-C", (dir_ / "x").string()}).status, 0);
    EXPECT_EQ(readFile(dir_ / "x" / moved.link), "shared content\n");

    // Both removed together is fine.
    Engine::update(a, {}, {"moved/h1", "moved/h2"}, std::nullopt);
    EXPECT_EQ(tarPaths(a), (std::vector<std::string>{"docs", "docs/deep", "docs/deep/inner.txt",
                                                     "docs/readme.txt", "moved", "moved/sym", "notes.txt"}));
}

TEST_F(TarRevisionTest, ALinkToAReplacedFileFollowsTheReplacement) {
    const fs::path a = tarOf("r.tar", "ustar");
    const LinkPair pair = linkPair(a);
    // The replacement is named after whichever file holds the data in this archive, because that
    // is known only at run time.
    file("add2/" + pair.target.substr(6), "new shared\n");
    Engine::put({dir_ / "add2" / pair.target.substr(6)}, "links", a, std::nullopt);
    const auto names = order(a);
    ASSERT_GE(names.size(), 2u);
    // The replacement goes to the end and the link entry must follow it, because an extractor
    // reading front to back can link only to a file that already exists.
    EXPECT_EQ(names[names.size() - 2], pair.target);
    EXPECT_EQ(names.back(), pair.link);
    fs::create_directory(dir_ / "x");
    const RunResult r = run({"bsdtar", "-xf", a.string(), "-C", (dir_ / "x").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir_ / "x" / pair.link), "new shared\n");
}

TEST_F(TarRevisionTest, AReplacedFileMovesToTheEnd) {
    const fs::path a = tarOf("p.tar", "ustar");
    Engine::update(a, {dir_ / "add/notes.txt"}, {}, std::nullopt);
    const auto names = order(a);
    EXPECT_EQ(std::count(names.begin(), names.end(), "notes.txt"), 1);
    EXPECT_EQ(names.back(), "notes.txt");
    EXPECT_EQ(tarMemberText(a, "notes.txt"), "new notes\n");
}

// The four pairs cover a target below a plain file, a missing source, a target name already taken,
// and a folder moved into itself. Each must give the same message and leave the bytes as they
// were.
TEST_F(TarRevisionTest, RenameRefusals) {
    const fs::path a = tarOf("n.tar", "ustar");
    const std::string before = readFile(a);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"docs", "notes.txt/docs"}, {"missing", "x"}, {"docs", "notes.txt"}, {"docs", "docs/deep/x"}}) {
        SCOPED_TRACE(from + " -> " + to);
        EXPECT_EQ(outcome([&] { Engine::rename(a, from, to, std::nullopt); }),
                  "改名失败，源或目标路径无效。");
        EXPECT_TRUE(readFile(a) == before);
    }
}

TEST_F(TarRevisionTest, AnotherFormatUnderATarName) {
    const fs::path fake = dir_ / "t" / "fake.tar";
    // A valid ZIP under a .tar name: the content decides, so the update is refused before the file
    // or its folder changes.
    writeText(fake, makeZip(ZipLayout{.members = {{"a.txt", "a"}}}));
    const std::string before = readFile(fake);
    EXPECT_EQ(outcome([&] { Engine::update(fake, {dir_ / "add/extra.txt"}, {}, std::nullopt); }),
              "实际归档格式与 TAR 扩展名不符。");
    EXPECT_TRUE(readFile(fake) == before);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(TarRevisionTest, TheWriterOnItsOwn) {
    const fs::path a = tarOf("w.tar", "ustar");
    const fs::path out = dir_ / "t" / "w-out.tgz";
    {
        // The kind is passed on its own, next to the path. The enclosing block destroys the writer
        // before the output is read.
        tessiva::SystemTarWriter writer(out, "tgz");
        // The first callback gives a member's new path, or drops the member with nullopt. The
        // second rewrites link targets; without it the hard link would still name "links/..."
        // while its data moved to "copy/links/...".
        writer.append(
            a,
            [](const std::string& p) -> std::optional<std::string> {
                if (p.starts_with("docs")) return std::nullopt;
                return "copy/" + p;
            },
            [](const std::string& t) { return "copy/" + t; });
        writer.finish();
        writer.finish();  // a second finish does nothing
    }
    // The docs prefix drops four of the nine members: docs, docs/deep and the two files below
    // them.
    EXPECT_EQ(tarPaths(out), (std::vector<std::string>{"copy/links", "copy/links/h1", "copy/links/h2",
                                                       "copy/links/sym", "copy/notes.txt"}));
    EXPECT_EQ(readFile(out).substr(0, 2), "\x1f\x8b");
    // A folder that does not exist must already be reported by the constructor, so outcome() has
    // to return a message.
    EXPECT_EQ(outcome([&] { tessiva::SystemTarWriter(dir_ / "no-such-folder" / "x.tar", "tar"); }).empty(),
              false);
}

}  // namespace
}  // namespace creation_test
