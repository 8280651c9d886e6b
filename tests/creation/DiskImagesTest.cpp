// Disk images read by 7zz: a small ext4 file system made with mke2fs -d, wrapped in a
// minimal UDIF container, listed and extracted with and without verification.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "CreationSupport.h"
#include "DiskImageFixture.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "engine/extraction/ArchiveExtraction.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/formats/DiskImages.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/tools/ArchiveEngineRunner.h"

namespace creation_test {
namespace {

namespace Engine = tessiva::ArchiveEngine;

// Sorts the paths so a comparison doesn't depend on the order of the listing. Duplicates are kept,
// so a row reported twice still makes the comparison fail.
std::vector<std::string> rowsOf(const std::vector<tessiva::ArchiveEntry>& rows) {
    std::vector<std::string> paths;
    for (const auto& r : rows) paths.push_back(r.path);
    return sorted(paths);
}

// Builds real file systems in the test's own folder and hands their bytes to makeDiskImage, so 7zz
// reads genuine ext4 rather than a mock. Every test of the class depends on SetUp finding mke2fs,
// including those that only parse listing text.
class DiskImageTest : public CreationTest {
protected:
    void SetUp() override {
        CreationTest::SetUp();
        // Exit status 127 is the shell convention for a command that was not found. Skipping here
        // also returns from SetUp, so the out folder is not made and the test body does not run.
        if (run({"mke2fs", "-V"}).status == 127) GTEST_SKIP() << "mke2fs (e2fsprogs) is not installed";
        fs::create_directory(dir_ / "out");
    }

    // An ext4 file system (no journal, 1 KiB blocks) holding the tree below root.
    std::string ext4(const fs::path& root, int kilobytes = 2048) {
        // The counter gives each image its own name, so a test that builds two file systems does
        // not write the second over the first.
        const fs::path image = dir_ / ("fs-" + std::to_string(counter_++) + ".img");
        // -F lets mke2fs work on a plain file instead of a device, and -d fills the file system
        // without mounting it. The last argument counts blocks of the size given by -b, here 1024
        // bytes, so the default 2048 makes a 2 MiB image.
        const RunResult r = run({"mke2fs", "-q", "-F", "-t", "ext4", "-O", "^has_journal", "-b", "1024", "-d",
                                 root.string(), image.string(), std::to_string(kilobytes)});
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot stand in a
        // function that returns a string.
        EXPECT_EQ(r.status, 0) << r.err;
        return readFile(image);
    }

    // A top-level file, a nested file and a relative link, which together cover the entry kinds
    // extraction has to restore. Call it once per test: create_symlink throws when the link
    // already exists.
    fs::path firstTree() {
        file("tree1/hello.txt", "hello\n");
        file("tree1/docs/inner.txt", "inner\n");
        fs::create_symlink("hello.txt", dir_ / "tree1" / "link");
        return dir_ / "tree1";
    }
    fs::path secondTree() {
        file("tree2/second.txt", "second\n");
        return dir_ / "tree2";
    }

    int counter_ = 0;
};

// The test creates none of these paths, so the answer has to come from the name: the last
// extension, in either case. "App.dmg.part" ends in another extension, and "dmg" without a dot has
// none.
TEST_F(DiskImageTest, NamesThatAreDiskImages) {
    EXPECT_TRUE(Engine::isDiskImage("/x/App.dmg"));
    EXPECT_TRUE(Engine::isDiskImage("/x/App.DMG"));
    EXPECT_FALSE(Engine::isDiskImage("/x/App.dmg.part"));
    EXPECT_FALSE(Engine::isDiskImage("/x/App.sparseimage"));
    EXPECT_FALSE(Engine::isDiskImage("/x/dmg"));
}

TEST_F(DiskImageTest, OneFileSystemIsListedAndExtracted) {
    const fs::path image = dir_ / "One.dmg";
    writeText(image, makeDiskImage({{"Linux (Linux : 0)", ext4(firstTree())}}));
    // lost+found is not in the source tree; mke2fs adds it to every ext4 file system it makes.
    const std::vector<std::string> expected = {"docs", "docs/inner.txt", "hello.txt", "link", "lost+found"};

    std::vector<std::string> labels;
    Engine::ProgressCallback progress = [&](const std::string& label, int64_t, int64_t) {
        labels.push_back(label);
    };
    // The callback is bound only while list runs, so the labels collected come from listing and
    // not from the extraction below.
    const auto rows =
        Engine::progressContext().withValue(progress, [&] { return Engine::list(image, std::nullopt); });
    EXPECT_EQ(rowsOf(rows), expected);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "校验磁盘映像"), labels.end());

    const auto published = Engine::extract(image, {}, dir_ / "out", std::nullopt);
    // Five rows are listed but four are top-level: docs, hello.txt, link and lost+found.
    // docs/inner.txt arrives inside docs and is not counted separately.
    EXPECT_EQ(published.size(), 4u);
    EXPECT_EQ(readFile(dir_ / "out/hello.txt"), "hello\n");
    EXPECT_EQ(readFile(dir_ / "out/docs/inner.txt"), "inner\n");
    // Fatal, because read_symlink on the next line throws when the path is not a link. The target
    // must come back as the relative text that was stored.
    ASSERT_TRUE(fs::is_symlink(dir_ / "out/link"));
    EXPECT_EQ(fs::read_symlink(dir_ / "out/link"), "hello.txt");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(DiskImageTest, VerificationCanBeSkipped) {
    const fs::path image = dir_ / "Skip.dmg";
    writeText(image, makeDiskImage({{"Linux (Linux : 0)", ext4(firstTree())}}));
    Engine::setSetting(Engine::skipDMGVerificationKey, true);
    std::vector<std::string> labels;
    Engine::ProgressCallback progress = [&](const std::string& label, int64_t, int64_t) {
        labels.push_back(label);
    };
    Engine::progressContext().withValue(
        progress, [&] { Engine::extract(image, {"docs"}, dir_ / "out", std::nullopt); });
    // The label looked for is the same one the previous test requires to be present, so the two
    // belong together: if the wording changes, both must follow, or this check passes without
    // proving anything.
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "校验磁盘映像"), labels.end());
    // Choosing the folder "docs" brings the file below it along, and nothing else from the image
    // appears beside it.
    EXPECT_EQ(folderNames(dir_ / "out"), (std::vector<std::string>{"docs"}));
    EXPECT_EQ(readFile(dir_ / "out/docs/inner.txt"), "inner\n");
}

TEST_F(DiskImageTest, ADamagedImageFailsItsTestUnlessSkipped) {
    std::string bytes = makeDiskImage({{"Linux (Linux : 0)", ext4(firstTree())}});
    // Removes 512 + 102400 = 102912 bytes from the end. The image must be longer than that, since
    // the subtraction is unsigned and would wrap to a huge size.
    bytes.resize(bytes.size() - 512 - 100 * 1024);  // the trailer and part of the data gone
    const fs::path image = dir_ / "Broken.dmg";
    writeText(image, bytes);
    // Only failure is required. The text is left open, so the test does not depend on which step
    // notices the damage.
    EXPECT_NE(outcome([&] { Engine::list(image, std::nullopt); }), "ok");
    EXPECT_TRUE(folderNames(dir_ / "out").empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(DiskImageTest, SeveralPartitionsGetNumberedFolders) {
    const fs::path image = dir_ / "Two.dmg";
    // The middle partition holds 4096 zero bytes and no file system. It is there to show that the
    // folder numbers count browsable partitions, not positions: the third partition becomes "分区
    // 2".
    writeText(image, makeDiskImage({{"Linux (Linux : 0)", ext4(firstTree())},
                                    {"Apple_Free (Apple_Free : 1)", std::string(4096, '\0')},
                                    {"Second (Linux : 2)", ext4(secondTree())}}));
    const auto rows = Engine::list(image, std::nullopt);
    ASSERT_FALSE(rows.empty());
    // Checked on the unsorted rows, because rowsOf would hide a partition folder that is listed
    // after its own contents.
    EXPECT_EQ(rows.front().path, "分区 1");
    EXPECT_EQ(rowsOf(rows), (std::vector<std::string>{"分区 1", "分区 1/docs", "分区 1/docs/inner.txt",
                                                      "分区 1/hello.txt", "分区 1/link", "分区 1/lost+found",
                                                      "分区 2", "分区 2/lost+found", "分区 2/second.txt"}));
    // One entry from each partition, so a single extraction has to read two file systems and put
    // each result below its own numbered folder.
    const auto published =
        Engine::extract(image, {"分区 2/second.txt", "分区 1/link"}, dir_ / "out", std::nullopt);
    EXPECT_EQ(readFile(dir_ / "out/分区 2/second.txt"), "second\n");
    EXPECT_EQ(fs::read_symlink(dir_ / "out/分区 1/link"), "hello.txt");
    EXPECT_TRUE(leftovers().empty());  // the partition images went with their work folder
    EXPECT_EQ(receipts(), 0u);
}

TEST_F(DiskImageTest, OneBrowsablePartitionAmongOthersHasNoFolder) {
    const fs::path image = dir_ / "Mixed.dmg";
    // 64 KiB of the letter z under an Apple_HFS label: the label promises a file system, the
    // content is none. With a single browsable partition left, paths carry no "分区" prefix.
    writeText(image, makeDiskImage({{"Unknown (Apple_HFS : 0)", std::string(64 * 1024, 'z')},
                                    {"Linux (Linux : 1)", ext4(secondTree())}}));
    EXPECT_EQ(rowsOf(Engine::list(image, std::nullopt)),
              (std::vector<std::string>{"lost+found", "second.txt"}));
    Engine::extract(image, {"second.txt"}, dir_ / "out", std::nullopt);
    EXPECT_EQ(readFile(dir_ / "out/second.txt"), "second\n");
}

TEST_F(DiskImageTest, NoBrowsableFileSystem) {
    const fs::path image = dir_ / "Empty.dmg";
    writeText(image, makeDiskImage({{"Data (Apple_HFS : 0)", std::string(64 * 1024, 'z')},
                                    {"More (Apple_HFS : 1)", std::string(64 * 1024, 'y')}}));
    // An image without a readable file system must raise this message instead of giving an empty
    // list, which would look like an empty disk.
    EXPECT_EQ(outcome([&] { Engine::list(image, std::nullopt); }), "未找到可以浏览的镜像文件系统。");
    EXPECT_TRUE(leftovers().empty());
}

// Listings in the shape 7zz gives for file systems this machine cannot make (HFS, APFS).
TEST_F(DiskImageTest, ListingsOfOtherFileSystems) {
    // The header ends with the innermost archive's type, HFS here. The variants below reuse it or
    // swap that type, and the line of ten dashes added by each of them separates these properties
    // from the records.
    const std::string header =
        "Listing archive: x.dmg\n\n--\nPath = x.dmg\nType = Dmg\n--\nPath = 2.hfs\nType = HFS\n";
    const std::string hfs =
        header +
        "----------\n"
        "Path = Vol\nFolder = +\nSize = \nMode = drwxr-xr-x\n\n"
        "Path = Vol/file.txt\nFolder = -\nSize = 5\nMode = -rw-r--r--\n\n"
        "Path = Vol/file.txt:com.apple.ResourceFork\nFolder = -\nSize = 10\n"
        "Alternate Stream = +\n\n"
        "Path = Vol/file.txt:com.apple.FinderInfo\nFolder = -\nSize = 32\n"
        "Alternate Stream = +\n\n"
        "Path = Vol/file.txt:com.apple.Other\nFolder = -\nSize = 3\nAlternate Stream = +\n\n"
        "Path = Vol/.HFS+ Private Directory Data\r\nFolder = +\nSize = \n\n"
        "Path = Vol/[HFS+ Private Data]\nFolder = +\nSize = \n\n"
        "Path = Vol/[HFS+ Private Data]/iNode1\nFolder = -\nSize = 1\n\n"
        "\nWarnings: 1\n";
    const auto items = Engine::imageItemsFromListing(hfs, "/c/2.hfs");
    ASSERT_TRUE(items.has_value());
    // Eight records shrink to one item. The volume folder Vol, the private HFS+ folders and iNode1
    // are dropped, the three alternate streams do not become rows, and the warning line at the end
    // is not taken for a record.
    ASSERT_EQ(items->size(), 1u);
    const tessiva::DiskItem& item = items->front();
    // The shown path loses the volume name, while rawPath keeps it because that is the name the
    // entry has inside the container.
    EXPECT_EQ(item.member.row.path, "file.txt");
    EXPECT_EQ(item.member.rawPath, "Vol/file.txt");
    EXPECT_EQ(item.container, "/c/2.hfs");
    // Of the three streams only the resource fork and the Finder info are kept, each mapped to its
    // full path in the container; com.apple.Other is left out.
    EXPECT_EQ(item.attributes, (std::map<std::string, std::string>{
                                   {"com.apple.FinderInfo", "Vol/file.txt:com.apple.FinderInfo"},
                                   {"com.apple.ResourceFork", "Vol/file.txt:com.apple.ResourceFork"}}));

    std::string apfs =
        header + "----------\nPath = Data\nFolder = +\nSize = \n\nPath = Data/a.txt\nFolder = -\nSize = 1\n";
    // 10 is the length of "Type = HFS". The first match is the right one, since the outer
    // archive's type reads "Type = Dmg".
    apfs.replace(apfs.find("Type = HFS"), 10, "Type = APFS");
    const auto kept = Engine::imageItemsFromListing(apfs, "/c/x.dmg");
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[1].member.row.path, "Data/a.txt");  // APFS keeps its top-level names

    std::string onlyPrivate = header +
                              "----------\nPath = Vol\nFolder = +\nSize = \n\n"
                              "Path = Vol/[HFS+ Private Data]\nFolder = +\nSize = \n";
    // An engaged but empty result: the file system was recognised and merely has nothing to show.
    // The two cases below give no result at all, one for lack of a file system type, the other for
    // lack of a record separator.
    EXPECT_EQ(Engine::imageItemsFromListing(onlyPrivate, "/c/x")->size(), 0u);

    std::string dmgOnly = "--\nPath = x.dmg\nType = Dmg\n----------\nPath = 0.Linux\nSize = 1024\n";
    EXPECT_FALSE(Engine::imageItemsFromListing(dmgOnly, "/c/x").has_value());
    EXPECT_FALSE(Engine::imageItemsFromListing("Type = HFS\nno records at all\n", "/c/x").has_value());
}

TEST_F(DiskImageTest, NamedAttributesAreRestoredInTheUserNamespace) {
    // A container whose stream 7zz extracts by its "name:attribute" path.
    file("ads/f", "data!");
    // A colon is an ordinary character in a Linux file name, so this second file gets the member
    // name that a named stream would have.
    file("ads/f:com.apple.ResourceFork", "FORKDATA");
    ASSERT_EQ(run({sevenPath(), "a", "-tzip", "-bd", "--", (dir_ / "c.zip").string(), "f",
                   "f:com.apple.ResourceFork"},
                  dir_ / "ads")
                  .status,
              0);
    // Filled in by hand instead of coming from a listing. The size of 5 matches "data!", which the
    // copy compares with what it receives.
    tessiva::DiskItem item;
    item.member.row = {"f", false, 5, std::nullopt};
    item.member.kind = tessiva::EngineMember::Kind::file;
    item.member.rawPath = "f";
    item.container = dir_ / "c.zip";
    item.attributes = {{"com.apple.ResourceFork", "f:com.apple.ResourceFork"}};

    const fs::path target = dir_ / "restored";
    tessiva::FileHandle handle = Engine::freshHandle(target);
    tessiva::ArchiveOutputBudget budget(item.container, dir_);
    Engine::copyImageFile(item, std::nullopt, handle.fd(), budget);
    // Closes the file before it is read back by name.
    handle.reset();
    EXPECT_EQ(readFile(target), "data!");
    char value[64] = {};
    // Linux lets ordinary programs set their own attributes only in the "user." namespace, hence
    // the prefix before the stored name. errno is read straight after the call, before anything
    // can overwrite it.
    const ssize_t n = ::getxattr(target.c_str(), "user.com.apple.ResourceFork", value, sizeof value);
    if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "this file system keeps no extended attributes";
    ASSERT_EQ(n, 8);
    EXPECT_EQ(std::string(value, 8), "FORKDATA");
    EXPECT_TRUE(leftovers().empty());

    // A listed size that differs from what the container gives.
    item.member.row.size = 6;
    tessiva::FileHandle second = Engine::freshHandle(dir_ / "short");
    EXPECT_EQ(outcome([&] { Engine::copyImageFile(item, std::nullopt, second.fd(), budget); }),
              "镜像条目长度不符。");
}

TEST_F(DiskImageTest, LinkTargetsAreBounded) {
    tessiva::DiskItem link;
    link.member.kind = tessiva::EngineMember::Kind::symbolic;
    // The listed target length is 4097 bytes, and the test never creates none.dmg. The call must
    // end with the invalid-link message instead of returning a target.
    link.member.row = {"Applications", false, 4097, std::nullopt};
    link.container = dir_ / "none.dmg";
    EXPECT_EQ(outcome([&] { Engine::readImageLink(link, std::nullopt); }), "镜像链接无效。");
}

}  // namespace
}  // namespace creation_test
