// In-place editing: update, rename, put and importItems on every editable kind, the lock,
// the identity checks and the original left alone when anything fails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <thread>

#include "ArchiveFixtures.h"
#include "CreationSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/writing/ArchiveCreation.h"
#include "engine/writing/ArchiveEditing.h"
#include "protocol/Cancellation.h"

namespace creation_test {
namespace {

namespace Engine = tessiva::ArchiveEngine;
using tessiva::ArchiveImport;

// Reads through the engine's own listing, so paths come back in their clean form: a member stored
// as "./a//b/./c" appears as "a/b/c". Tests that care about the raw stored names use sevenPaths or
// tarPaths instead.
std::vector<std::string> listed(const fs::path& archive, const std::optional<std::string>& password = {}) {
    std::vector<std::string> paths;
    for (const auto& e : Engine::list(archive, password)) paths.push_back(e.path);
    return sorted(paths);
}

// The two fields are separate because format is what Engine::create is told, while the edits get
// only the path: "tbz2" goes with "a.tbz", "tgz" with "a.tar.gz".
struct Kind {
    std::string format;  // creation format
    std::string name;    // archive file name
};

// The order matters. Some tests pick entries by index: 0 and 3 for zip and tgz, 1 and 5 for 7z and
// txz. Add new kinds at the end.
const std::vector<Kind> kinds = {
    {"zip", "a.zip"},    {"7z", "a.7z"},    {"tar", "a.tar"},
    {"tgz", "a.tar.gz"}, {"tbz2", "a.tbz"}, {"txz", "a.txz"},
};

// Whatever is not zip or 7z counts as tar, so a new kind of another family would need a change
// here, as content() and the expected messages depend on it.
bool isTarKind(const Kind& k) { return k.format != "zip" && k.format != "7z"; }

class EditTest : public CreationTest {
protected:
    // src becomes the archive and new supplies the edits. Two names clash on purpose:
    // new/notes.txt with a file of the archive, and new/docs, a file, with the archive's folder
    // docs.
    void SetUp() override {
        CreationTest::SetUp();
        file("src/docs/readme.txt", "read me\n");
        file("src/docs/deep/inner.txt", "inner\n");
        file("src/notes.txt", "some notes\n");
        file("new/added.txt", "added\n");
        file("new/notes.txt", "replacement notes\n");
        file("new/extra/e.txt", "e\n");
        file("new/docs", "a file called docs\n");
    }

    // Each format gets its own folder, so the archive's parent differs from dir_ and a work folder
    // made beside the archive can be told from others. Two archives of one format in the same test
    // share that folder and need different names.
    fs::path make(const Kind& k, const std::optional<std::string>& password = {}) {
        const fs::path folder = dir_ / ("arch-" + k.format);
        fs::create_directories(folder);
        const fs::path archive = folder / k.name;
        Engine::create({dir_ / "src/docs", dir_ / "src/notes.txt"}, archive, k.format, 5, password,
                       std::nullopt, false);
        return archive;
    }

    // A compressed tar has two layers, the compression and the tar within, so tar kinds go through
    // their own reader.
    std::string content(const Kind& k, const fs::path& archive, const std::string& member) {
        return isTarKind(k) ? tarMemberText(archive, member) : memberText(archive, member);
    }

    const std::vector<std::string> original = {"docs", "docs/deep", "docs/deep/inner.txt", "docs/readme.txt",
                                               "notes.txt"};
};

TEST_F(EditTest, UpdateAddsAndRemovesOnEveryKind) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        // Adds and removes in a single call. Adding the folder extra must bring extra/e.txt with
        // it, and removing docs/readme.txt must leave its siblings in docs.
        Engine::update(a, {dir_ / "new/added.txt", dir_ / "new/extra"}, {"docs/readme.txt"}, std::nullopt);
        EXPECT_EQ(listed(a),
                  (std::vector<std::string>{"added.txt", "docs", "docs/deep", "docs/deep/inner.txt", "extra",
                                            "extra/e.txt", "notes.txt"}));
        EXPECT_EQ(content(k, a, "added.txt"), "added\n");
        EXPECT_EQ(content(k, a, "docs/deep/inner.txt"), "inner\n");
        // Five entries, less one removed, plus added.txt, extra and extra/e.txt make seven.
        // Counting the tar's own entries would show a removed or doubled record that the engine's
        // listing might hide.
        if (isTarKind(k))
            EXPECT_EQ(tarPaths(a).size(), 7u);
        else
            EXPECT_TRUE(sevenTests(a));
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(EditTest, RenameMovesAFolderWithEverythingBelowIt) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        // The trailing slash of the new name is accepted and dropped; the entries below docs move
        // along although only the folder is named.
        Engine::rename(a, "docs", "manuals/", std::nullopt);
        EXPECT_EQ(listed(a), (std::vector<std::string>{"manuals", "manuals/deep", "manuals/deep/inner.txt",
                                                       "manuals/readme.txt", "notes.txt"}));
        EXPECT_EQ(content(k, a, "manuals/deep/inner.txt"), "inner\n");
        // Works on the result of the first rename: a file moves into a folder that exists only
        // since then, which also proves that the archive can be edited again.
        Engine::rename(a, "notes.txt", "manuals/deep/notes.txt", std::nullopt);
        EXPECT_EQ(content(k, a, "manuals/deep/notes.txt"), "some notes\n");
    }
}

TEST_F(EditTest, PutReplacesSilentlyAndImportAsksPerItem) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        // An empty destination means the top level of the archive. notes.txt exists there already
        // and is replaced without a question, unlike in importItems below.
        Engine::put({dir_ / "new/notes.txt", dir_ / "new/added.txt"}, "", a, std::nullopt);
        EXPECT_EQ(content(k, a, "notes.txt"), "replacement notes\n");
        Engine::put({dir_ / "new/added.txt"}, "docs/deep", a, std::nullopt);
        EXPECT_EQ(content(k, a, "docs/deep/added.txt"), "added\n");

        // Taken after the two puts, so the refusal is compared with the archive's present state
        // and not with the one make() produced.
        const std::string before = readFile(a);
        // The last field is the permission to replace. The middle one is the name inside the
        // archive: added.txt would arrive as docs/readme.txt, which exists, so the item is
        // refused.
        const std::vector<ArchiveImport> refused = {{dir_ / "new/added.txt", "readme.txt", false}};
        EXPECT_EQ(outcome([&] { Engine::importItems(refused, "docs", a, std::nullopt); }),
                  "压缩包中已有同名项目：docs/readme.txt。请重新选择。");
        EXPECT_TRUE(readFile(a) == before);  // byte for byte

        // One batch holds a permitted replacement and a new name. Replacement is decided per item,
        // so the false on fresh.txt does no harm as docs/fresh.txt is still free.
        const std::vector<ArchiveImport> replacing = {{dir_ / "new/added.txt", "readme.txt", true},
                                                      {dir_ / "new/notes.txt", "fresh.txt", false}};
        Engine::importItems(replacing, "docs", a, std::nullopt);
        EXPECT_EQ(content(k, a, "docs/readme.txt"), "added\n");
        EXPECT_EQ(content(k, a, "docs/fresh.txt"), "replacement notes\n");

        // The permission to replace does not cover folders: docs/deep exists as a folder, and
        // importing a folder over it is refused even with true.
        const std::vector<ArchiveImport> folder = {{dir_ / "new/extra", "deep", true}};
        EXPECT_EQ(outcome([&] { Engine::importItems(folder, "docs", a, std::nullopt); }),
                  "压缩包中已有同名项目：docs/deep。请重新选择。");
    }
}

// The stored form of every member of a ZIP archive, read through its central directory:
// method, CRC-32, sizes and the compressed bytes, by name.
std::map<std::string, std::string> zipMembersAsStored(const std::string& zip) {
    // ZIP numbers are little-endian: the bytes 0x10 0x02 give 0x10 | 0x02 << 8 = 528. The cast to
    // uint8_t comes first because a plain char may be negative and would spread its sign over the
    // upper bits.
    const auto u16 = [&](size_t at) { return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The end record closes the file, so the search runs backwards. The length 4 is given
    // explicitly for the signature's four bytes.
    const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    // Without an end record the map is empty. Callers must check that a known member is present,
    // or a loop over the map would pass without comparing anything.
    if (end == std::string::npos) return {};
    std::map<std::string, std::string> members;
    // The end record holds the start of the central directory at offset 16 and the number of
    // entries at offset 10.
    size_t at = u32(end + 16);
    for (size_t i = 0, count = u16(end + 10); i < count; ++i) {
        const size_t nameLength = u16(at + 28);
        const std::string name = zip.substr(at + 46, nameLength);
        const size_t local = u32(at + 42);
        // The name and extra lengths are read again from the local header, because its extra field
        // may differ from the central one. For notes.txt with no local extra field the data starts
        // 30 + 9 + 0 = 39 bytes after the header.
        const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
        // method (10..11), CRC and both sizes (16..27) of the central record, then the data.
        members[name] = zip.substr(at + 10, 2) + zip.substr(at + 16, 12) + zip.substr(data, u32(at + 20));
        // A central record is 46 fixed bytes followed by name, extra field and comment, and all
        // three lengths must be added to reach the next one. With neither extra field nor comment,
        // docs/readme.txt takes 46 + 15 = 61 bytes.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    return members;
}

TEST_F(EditTest, AddingCarriesUnchangedZipMembersOverAsStored) {
    // Level 0 stores members without compressing them and level 5 compresses. With both, a member
    // that was unpacked and packed again at some default level would differ from its earlier form
    // in at least one round.
    for (const int level : {0, 5}) {
        SCOPED_TRACE(level);
        const fs::path a = dir_ / ("level-" + std::to_string(level) + ".zip");
        Engine::create({dir_ / "src/docs", dir_ / "src/notes.txt"}, a, "zip", level, std::nullopt,
                       std::nullopt, false);
        const std::map<std::string, std::string> before = zipMembersAsStored(readFile(a));
        // Guards the loop below: with an empty map it would compare nothing and still pass.
        ASSERT_EQ(before.count("docs/readme.txt"), 1u);
        Engine::put({dir_ / "new/notes.txt", dir_ / "new/added.txt"}, "", a, std::nullopt);
        const std::map<std::string, std::string> after = zipMembersAsStored(readFile(a));
        EXPECT_EQ(memberText(a, "notes.txt"), "replacement notes\n");
        EXPECT_EQ(memberText(a, "added.txt"), "added\n");
        for (const auto& [name, stored] : before) {
            SCOPED_TRACE(name);
            // notes.txt was replaced by the put, so its stored form is expected to change.
            if (name == "notes.txt") continue;
            ASSERT_EQ(after.count(name), 1u);
            EXPECT_TRUE(after.at(name) == stored);  // byte for byte
        }
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

// An edit that only adds reads the archive in place: a member damaged in it fails the edit
// (carried over or repacked alike) and the archive stays as it was.
TEST_F(EditTest, AddingToADamagedArchiveFailsAndLeavesIt) {
    // Written before make() runs, so every archive of this test contains it. Its 200004 bytes give
    // the damage below a definite place to land in the ZIP.
    file("src/docs/long.txt", std::string(200000, 'q') + "end\n");
    struct Case {
        Kind kind;
        fs::path input;  // replaces a member (a solid 7z block repacked) or is new (carried over)
    };
    // The names starting with d get a new member, those starting with r replace an existing one,
    // so each format goes through both ways of adding.
    const std::vector<Case> cases = {
        {{"zip", "d.zip"}, dir_ / "new/added.txt"},
        {{"zip", "r.zip"}, dir_ / "new/notes.txt"},
        {{"7z", "d.7z"}, dir_ / "new/added.txt"},
        {{"7z", "r.7z"}, dir_ / "new/notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.name);
        const fs::path a = make(c.kind);
        std::string bytes = readFile(a);
        // The signature header of a 7z takes 32 bytes, so offset 40 lies 8 bytes into what follows
        // it.
        size_t at = 40;  // inside the 7z's packed streams, right after its signature header
        if (c.kind.format == "zip") {
            const std::map<std::string, std::string> members = zipMembersAsStored(bytes);
            const std::string& stored = members.at("docs/long.txt");
            // The first 14 bytes of a stored form are the method (2) and the CRC with both sizes
            // (12), copied from the central record; the compressed data starts after them. Finding
            // that data in the file and adding half its length hits the middle: data of 300 bytes
            // at offset 1000 gives 1150.
            at = bytes.find(stored.substr(14)) + (stored.size() - 14) / 2;
        }
        // XOR with a nonzero value changes the byte whatever it was, so the damage is certain.
        bytes[at] = char(bytes[at] ^ 0x5a);
        writeText(a, bytes);
        EXPECT_NE(outcome([&] { Engine::put({c.input}, "", a, std::nullopt); }), "ok");
        // bytes already contains the damage, so this asks that the failed edit neither repairs nor
        // worsens the file.
        EXPECT_TRUE(readFile(a) == bytes);  // byte for byte
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(EditTest, RemovingAFolderFreesItsNameForAFile) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        // The removal must count before names are checked for clashes. Putting the same file
        // without removing the folder is refused, as the "file onto a folder name" case of the
        // next test shows.
        Engine::update(a, {dir_ / "new/docs"}, {"docs"}, std::nullopt);
        EXPECT_EQ(listed(a), (std::vector<std::string>{"docs", "notes.txt"}));
        EXPECT_EQ(content(k, a, "docs"), "a file called docs\n");
    }
}

TEST_F(EditTest, FailedEditsLeaveTheArchiveUntouched) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        const std::string before = readFile(a);
        // Tar kinds and the other two report a refused rename with different texts, although the
        // three causes tested are the same.
        const std::string renameRefusal =
            isTarKind(k) ? "改名失败，源或目标路径无效。" : "原条目不存在、目标已存在，或者目标在原目录内。";
        struct Case {
            const char* label;
            std::function<void()> body;
            std::string message;
        };
        // The bodies capture the archive path by reference, so they must run within this round of
        // the loop. All of them use one archive, which works because each case is followed by a
        // check that the file has not changed.
        const std::vector<Case> cases = {
            {"remove missing", [&] { Engine::update(a, {}, {"docs/nothing"}, std::nullopt); },
             "待删除的条目已不存在。"},
            {"remove empty path", [&] { Engine::update(a, {}, {"./"}, std::nullopt); },
             "待删除的条目已不存在。"},
            {"rename missing", [&] { Engine::rename(a, "ghost", "spirit", std::nullopt); }, renameRefusal},
            {"rename onto existing", [&] { Engine::rename(a, "notes.txt", "docs/readme.txt", std::nullopt); },
             renameRefusal},
            {"rename into itself", [&] { Engine::rename(a, "docs", "docs/deep/docs", std::nullopt); },
             renameRefusal},
            {"empty new name", [&] { Engine::rename(a, "notes.txt", "/", std::nullopt); },
             "归档包含不安全的路径：/"},
            {"dot name", [&] { Engine::rename(a, "notes.txt", ".", std::nullopt); }, "条目名称为空。"},
            {"unsafe remove", [&] { Engine::update(a, {}, {"../x"}, std::nullopt); },
             "归档路径超出目标目录：../x"},
            {"file onto a folder name", [&] { Engine::put({dir_ / "new/docs"}, "", a, std::nullopt); },
             "文件与文件夹同名：docs。请保留两者或更改名称。"},
            {"folder below a file",
             [&] { Engine::put({dir_ / "new/added.txt"}, "notes.txt", a, std::nullopt); },
             "文件与文件夹同名：notes.txt。请保留两者或更改名称。"},
            {"missing input", [&] { Engine::put({dir_ / "new/none"}, "", a, std::nullopt); },
             "无法读取 " + (dir_ / "new/none").string() + "。"},
        };
        // Both checks are needed: the message shows that the refusal had the expected cause, the
        // comparison that it came before the archive was replaced.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(outcome(c.body), c.message);
            EXPECT_TRUE(readFile(a) == before);  // byte for byte
        }
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(EditTest, NothingToDoOpensNothing) {
    // Not even a missing archive of a kind that cannot be edited is looked at.
    EXPECT_EQ(outcome([&] { Engine::update(dir_ / "missing.rar", {}, {}, std::nullopt); }), "ok");
    const Kind zip{"zip", "a.zip"};
    const fs::path a = make(zip);
    const std::string before = readFile(a);
    // The inode is recorded because an edit puts a new file in the archive's place. Equal bytes
    // alone could also come from a rewrite with the same content.
    struct stat st {};
    ::stat(a.c_str(), &st);
    // Source and target are compared in clean form: "notes.txt/" is "notes.txt" and "./docs" is
    // "docs", so neither call is a rename.
    Engine::rename(a, "notes.txt", "notes.txt/", std::nullopt);
    Engine::rename(a, "./docs", "docs", std::nullopt);
    struct stat after {};
    ::stat(a.c_str(), &after);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_TRUE(readFile(a) == before);  // byte for byte
}

TEST_F(EditTest, EditKinds) {
    struct Case {
        std::string name;
        std::optional<std::string> kind;
    };
    // Two empty files are enough: split.z01 beside split.zip marks it as one volume of a split
    // archive. x.zip, which has no such neighbour, is editable in the table below.
    writeText(dir_ / "split.zip", "");
    writeText(dir_ / "split.z01", "");
    const std::vector<Case> cases = {
        {"x.tar.gz", "tgz"},        {"X.TGZ", "tgz"},
        {"x.tar.bz2", "tbz2"},      {"x.tbz", "tbz2"},
        {"x.tbz2", "tbz2"},         {"x.tar.xz", "txz"},
        {"x.txz", "txz"},           {"x.7z", "7z"},
        {"x.tar", "tar"},           {"x.zip", "zip"},
        {"x.jar", "zip"},           {"x.WAR", "zip"},
        {"x.apk", "zip"},           {"x.zipx", "zip"},
        {"x.rar", std::nullopt},    {"x.iso", std::nullopt},
        {"x.7z.001", std::nullopt}, {"split.zip", std::nullopt},
        {"x.gz", std::nullopt},
    };
    // Apart from split.zip the names do not exist on disk, so their kind is decided by the name
    // alone, in either case. Several extensions such as jar, war and apk lead to zip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Engine::editKind(dir_ / c.name), c.kind);
    }
    // The refusal an edit gives for a name without an edit kind; here the path to remove makes it
    // more than an empty edit.
    EXPECT_EQ(outcome([&] { Engine::update(dir_ / "split.zip", {}, {"x"}, std::nullopt); }),
              "此格式支持只读浏览和解压。");
}

TEST_F(EditTest, TheContentDecidesTheKindOfAZipOr7zName) {
    const fs::path zip = make(Kind{"zip", "made.zip"});
    const fs::path seven = make(Kind{"7z", "made.7z"});
    const fs::path zipAs7z = dir_ / "zip-content.7z";
    const fs::path sevenAsZip = dir_ / "seven-content.zip";
    const fs::path zipAsTar = dir_ / "zip-content.tar";
    fs::copy_file(zip, zipAs7z);
    fs::copy_file(seven, sevenAsZip);
    fs::copy_file(zip, zipAsTar);
    EXPECT_EQ(Engine::editKind(zipAs7z), std::optional<std::string>("zip"));
    EXPECT_EQ(Engine::editKind(sevenAsZip), std::optional<std::string>("7z"));
    // Content overrides the name only between zip and 7z. A tar name keeps its kind, and the
    // mismatch comes out when the archive is edited, at the end of this test.
    EXPECT_EQ(Engine::editKind(zipAsTar), std::optional<std::string>("tar"));
    for (const fs::path& a : {zipAs7z, sevenAsZip}) {
        SCOPED_TRACE(a.filename().string());
        // Two bytes tell the formats apart: a ZIP begins with "PK", a 7z with "7z".
        const std::string head = readFile(a).substr(0, 2);
        Engine::update(a, {dir_ / "new/added.txt"}, {"docs/readme.txt"}, std::nullopt);
        EXPECT_EQ(listed(a), (std::vector<std::string>{"added.txt", "docs", "docs/deep",
                                                       "docs/deep/inner.txt", "notes.txt"}));
        EXPECT_EQ(memberText(a, "added.txt"), "added\n");
        // Still the format it was, under the name it had.
        EXPECT_EQ(readFile(a).substr(0, 2), head);
    }
    EXPECT_EQ(outcome([&] { Engine::update(zipAsTar, {}, {"notes.txt"}, std::nullopt); }),
              "实际归档格式与 TAR 扩展名不符。");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(EditTest, JarIsEditedAsZip) {
    const Kind zip{"zip", "tool.jar"};
    const fs::path a = make(zip);
    std::vector<fs::path> seen;
    // The engine calls this with each temporary folder it makes while the callback is bound, which
    // lets the test see where the work happens.
    Engine::TemporaryCallback record = [&](const fs::path& folder) { seen.push_back(folder); };
    Engine::temporaryContext().withValue(
        record, [&] { Engine::update(a, {dir_ / "new/added.txt"}, {}, std::nullopt); });
    // The five original entries and added.txt.
    EXPECT_EQ(listed(a).size(), 6u);
    EXPECT_TRUE(sevenTests(a));
    ASSERT_FALSE(seen.empty());
    // A rename can replace a file in one step only within a file system, which a folder beside the
    // archive makes likely and a general temporary folder does not.
    EXPECT_EQ(seen.front().parent_path(), a.parent_path());  // the work folder lies beside the archive
}

TEST_F(EditTest, TheArchiveKeepsItsPermissionBits) {
    // The finished edit is a new file, so the mode has to be carried over from the old one. 0600
    // is narrower and 0664 wider than the 0644 a new file gets under the usual umask of 022, so
    // neither can come out right by chance. One is tried with update, the other with rename.
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        ASSERT_EQ(::chmod(a.c_str(), 0600), 0);
        Engine::update(a, {dir_ / "new/added.txt"}, {}, std::nullopt);
        struct stat st {};
        ASSERT_EQ(::stat(a.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::chmod(a.c_str(), 0664), 0);
        Engine::rename(a, "added.txt", "moved.txt", std::nullopt);
        ASSERT_EQ(::stat(a.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
    }
}

TEST_F(EditTest, FoldersKnownOnlyThroughTheirMembersCanBeRemoved) {
    const fs::path a = dir_ / "implied.zip";
    // These archives hold no entry for dir itself, so the folder has to be recognised from the
    // paths of its members.
    writeText(a, makeZip(ZipLayout{.members = {{"dir/a.txt", "a"}, {"dir/b.txt", "b"}, {"top.txt", "t"}}}));
    Engine::update(a, {}, {"dir"}, std::nullopt);
    EXPECT_EQ(sevenPaths(a), (std::vector<std::string>{"top.txt"}));
    const fs::path t = dir_ / "implied2.zip";
    writeText(t, makeZip(ZipLayout{.members = {{"dir/a.txt", "a"}, {"top.txt", "t"}}}));
    Engine::rename(t, "dir", "folder", std::nullopt);
    // The raw names show that the rename touched the member only and added no entry for the new
    // folder.
    EXPECT_EQ(sevenPaths(t), (std::vector<std::string>{"folder/a.txt", "top.txt"}));
}

TEST_F(EditTest, StoredNamesThatCleanDifferently) {
    // Members stored under names that are not in their clean form.
    const ZipLayout layout{.members = {{"./a//b/./c", "c"}, {"a/b/d", "d"}, {"k", "k"}}};
    const fs::path r = dir_ / "odd-rename.zip";
    writeText(r, makeZip(layout));
    // The caller uses the clean path from the listing, and the edit must find the member stored as
    // "./a//b/./c" by it. The entry a/b/d must stay as it is.
    Engine::rename(r, "a/b/c", "a/b/e", std::nullopt);
    EXPECT_EQ(listed(r), (std::vector<std::string>{"a/b/d", "a/b/e", "k"}));
    EXPECT_EQ(memberText(r, "a/b/e"), "c");

    const fs::path f = dir_ / "odd-folder.zip";
    writeText(f, makeZip(layout));
    Engine::rename(f, "a", "q", std::nullopt);
    // Both members move although only one was stored with the clean prefix "a/". The odd one is
    // listed as q/b/c.
    EXPECT_EQ(listed(f), (std::vector<std::string>{"k", "q/b/c", "q/b/d"}));

    // Whatever 7zz does with such a name, the edit never claims a removal that did not happen.
    const fs::path d = dir_ / "odd-delete.zip";
    writeText(d, makeZip(layout));
    const std::string before = readFile(d);
    const std::string result = outcome([&] { Engine::update(d, {}, {"a/b/c"}, std::nullopt); });
    // Either result is accepted as long as it is true: success requires the member to be gone, the
    // error requires the file to be unchanged.
    if (result == "ok") {
        EXPECT_EQ(listed(d), (std::vector<std::string>{"a/b/d", "k"}));
    } else {
        EXPECT_EQ(result, "归档工具未能删除全部所选条目，归档未作修改。");
        EXPECT_TRUE(readFile(d) == before);  // byte for byte
    }
}

TEST_F(EditTest, PasswordsAreUsedAndCheckedFirst) {
    const Kind seven{"7z", "s.7z"};
    const fs::path a = make(seven, std::string("口令"));
    const std::string before = readFile(a);
    // The edit only adds a file, which by itself needs nothing decrypted. The password must still
    // be checked, or the archive would end up with members under two passwords.
    EXPECT_EQ(outcome([&] { Engine::update(a, {dir_ / "new/added.txt"}, {}, std::string("wrong")); }),
              "归档需要口令或口令不正确。");
    EXPECT_TRUE(readFile(a) == before);  // byte for byte
    Engine::update(a, {dir_ / "new/added.txt"}, {"notes.txt"}, std::string("口令"));
    // Needs the password even for the names, since this 7z encrypts its listing too.
    EXPECT_EQ(listed(a, std::string("口令")),
              (std::vector<std::string>{"added.txt", "docs", "docs/deep", "docs/deep/inner.txt",
                                        "docs/readme.txt"}));
    // Still fully encrypted, new member and names included.
    EXPECT_NE(run({sevenPath(), "l", "-pnope", "--", a.string()}).status, 0);
    EXPECT_EQ(memberText(a, "added.txt", "口令"), "added\n");

    const Kind zip{"zip", "p.zip"};
    const fs::path z = make(zip, std::string("pass"));
    Engine::put({dir_ / "new/added.txt"}, "docs", z, std::string("pass"));
    // The listing is limited to the new member, so the "Encrypted = +" found cannot come from one
    // that was encrypted before the edit.
    const RunResult r = run({sevenPath(), "l", "-slt", "-ppass", "--", z.string(), "docs/added.txt"});
    EXPECT_NE(r.out.find("Encrypted = +"), std::string::npos) << r.out;
}

TEST_F(EditTest, ASecondEditWaitsForTheLock) {
    const Kind zip{"zip", "busy.zip"};
    const fs::path a = make(zip);
    // flock locks belong to the open file, not to the process. A descriptor opened separately
    // therefore blocks the editor thread just as another program would.
    const int holder = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string before = readFile(a);

    // done is atomic because it is read while the thread still runs. result is a plain string and
    // may be read only after join.
    std::atomic<bool> done{false};
    std::string result;
    std::thread editor([&] {
        result = outcome([&] { Engine::update(a, {dir_ / "new/added.txt"}, {}, std::nullopt); });
        done = true;
    });
    // Gives an edit that ignores the lock time to finish and be noticed. A slow machine can make
    // the check less telling but cannot make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(done);
    EXPECT_TRUE(readFile(a) == before);  // byte for byte
    ::flock(holder, LOCK_UN);
    // Must follow the unlock: joining while the lock is held would wait forever.
    editor.join();
    ::close(holder);
    EXPECT_EQ(result, "ok");
    EXPECT_EQ(listed(a).size(), 6u);
}

TEST_F(EditTest, CancellingWhileWaitingForTheLock) {
    const Kind tar{"tar", "busy.tar"};
    const fs::path a = make(tar);
    const int holder = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const std::string before = readFile(a);
    tessiva::CancellationToken token;
    std::string result;
    std::thread editor([&] {
        result = outcome([&] {
            tessiva::Task::cancellationContext().withValue(
                token, [&] { Engine::update(a, {}, {"notes.txt"}, std::nullopt); });
        });
    });
    // Time for the editor to reach the wait for the lock before the token is cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    token.cancel();
    // The lock is still held here and is released only by the close below, so the thread can end
    // only by noticing the cancellation.
    editor.join();
    ::close(holder);
    EXPECT_EQ(result, "cancelled");
    EXPECT_TRUE(readFile(a) == before);  // byte for byte
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(EditTest, AnArchiveReplacedDuringTheEditStaysAsTheOtherProgramLeftIt) {
    for (const Kind& k : {kinds[0], kinds[3]}) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        // Another program writes its own version of the archive meanwhile.
        const fs::path theirs = dir_ / ("theirs-" + k.name);
        // Made in advance and outside the edit, so the callback only has to write finished bytes.
        Engine::create({dir_ / "new/added.txt", dir_ / "new/notes.txt"}, theirs, k.format, 1, {}, {}, false);
        const std::string other = readFile(theirs);
        Engine::TemporaryCallback swap = [&](const fs::path& folder) {
            // The archive lies in its own folder, so a parent equal to the archive's identifies
            // the work folder of this edit.
            if (folder.parent_path() != a.parent_path()) return;  // only the edit's own work folder
            writeText(a.parent_path() / "other.tmp", other);
            // The rename puts a different file under the archive's name in one step, as a program
            // saving its own version would. The edit must notice this before its own rename and
            // not overwrite the other version.
            fs::rename(a.parent_path() / "other.tmp", a);
        };
        const std::string result = outcome([&] {
            Engine::temporaryContext().withValue(swap,
                                                 [&] { Engine::update(a, {}, {"notes.txt"}, std::nullopt); });
        });
        EXPECT_EQ(result, "归档已由其他任务修改，请刷新后重试。");
        EXPECT_TRUE(readFile(a) == other);  // byte for byte
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(EditTest, CancelledEditsChangeNothing) {
    // 7z and a compressed tar, so that both families of kinds are cancelled midway.
    for (const Kind& k : {kinds[1], kinds[5]}) {
        SCOPED_TRACE(k.name);
        const fs::path a = make(k);
        const std::string before = readFile(a);
        // A new token for each kind, because the one of the previous round is already cancelled.
        tessiva::CancellationToken token;
        // Cancelled as soon as the edit has its work folder.
        Engine::TemporaryCallback cancel = [&](const fs::path&) { token.cancel(); };
        const std::string result = outcome([&] {
            tessiva::Task::cancellationContext().withValue(token, [&] {
                Engine::temporaryContext().withValue(cancel, [&] {
                    Engine::update(a, {dir_ / "new/added.txt"}, {"notes.txt"}, std::nullopt);
                });
            });
        });
        // Cancellation must come through as such and not as an error message of the tool that was
        // interrupted.
        EXPECT_EQ(result, "cancelled");
        EXPECT_TRUE(readFile(a) == before);  // byte for byte
    }
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

}  // namespace
}  // namespace creation_test
