// A corpus of hostile archives, written by a fixture script: each gets its exact refusal (or a
// safe result), with nothing written outside the destination, the destination otherwise
// untouched, and no stage folder or receipt left behind.
#include <sys/mount.h>

#include "ExtractionTestSupport.h"
#include "engine/extraction/ArchiveOutputBudget.h"

using namespace extracttest;
namespace engine = tessiva::ArchiveEngine;

namespace {

const fs::path fixtureScript = fs::path(ORVANE_SOURCE_DIR) / "tests/support/hostile_archives.py";

class HostileArchive : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        // Something of the user's that must survive every attempt.
        writeFile(destination_ / "keep.txt", "the user's file", 0644);
        writeFile(outside_ / "secret.txt", "outside secret", 0600);
    }

    fs::path hostile(const std::string& kind, const std::string& name, const std::string& argument = {}) {
        const fs::path archive = work_ / name;
        std::vector<std::string> argv = {"python3", fixtureScript.native(), kind, archive.native()};
        if (!argument.empty()) argv.push_back(argument);
        must(argv);
        return archive;
    }
};

}  // namespace

TEST_F(HostileArchive, PathsThatLeaveTheDestination) {
    expectRefused(hostile("parent", "parent.tar"), "归档路径超出目标目录：../escaped.txt");
    expectRefused(hostile("parent-zip", "parent.zip"), "归档路径超出目标目录：../escaped.txt");
    const std::string absolute = (outside_ / "absolute.txt").native();
    expectRefused(hostile("absolute", "absolute.tar", outside_.native()),
                  "归档包含不安全的路径：" + absolute);
    EXPECT_FALSE(testsupport::present(root_ / "escaped.txt"));
    EXPECT_FALSE(testsupport::present(outside_ / "absolute.txt"));
}

TEST_F(HostileArchive, FileWrittenThroughALinkThatPointsOutside) {
    // The link is restored only after every file exists, so the file lands in a real folder
    // of the stage, and the link itself is refused.
    expectRefused(hostile("symlink-out", "out.tar", outside_.native()), "链接指向解压目录外：escape");
    expectRefused(hostile("symlink-up", "up.tar"), "链接指向解压目录外：d/escape");
    EXPECT_FALSE(testsupport::present(outside_ / "pwned.txt"));
}

TEST_F(HostileArchive, HardLinksToOutsidePaths) {
    expectRefused(hostile("hardlink-out", "hard.tar", (outside_ / "secret.txt").native()),
                  "链接指向解压目录外：stolen");
    expectRefused(hostile("hardlink-up", "hardup.tar"), "链接指向解压目录外：d/stolen");
    expectRefused(hostile("hardlink-folder", "hardfolder.tar"), "无法还原硬链接：h");
    // The outside file never gained a link.
    struct stat status {};
    ASSERT_EQ(::lstat((outside_ / "secret.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
}

TEST_F(HostileArchive, LinkTargetForms) {
    struct Case {
        const char* target;
        const char* message;
    };
    const Case cases[] = {
        {"/etc", "链接指向解压目录外：d/l"}, {"C:/x", "链接指向解压目录外：d/l"},
        {"a\\b", "链接指向解压目录外：d/l"}, {"../../..", "链接指向解压目录外：d/l"},
        {"..", "符号链接指向解压目录根。"},  {"./../.", "符号链接指向解压目录根。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        expectRefused(hostile("link-forms", "forms.tar", c.target), c.message);
        fs::remove(work_ / "forms.tar");
    }
}

TEST_F(HostileArchive, LinkLoopsAndChains) {
    expectRefused(hostile("loop", "loop.tar"), "归档包含循环或过长的链接链。");
    expectRefused(hostile("chain-escape", "escape.tar"), "符号链接链超出解压目录。");
    // d/l0 passes through 40 further links: the longest chain allowed.
    const auto published = extract(hostile("chain", "chain40.tar", "40"));
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "d"}));
    // The kernel follows at most 40 links per lookup, d/l0 itself included: read from d/l1.
    EXPECT_EQ(fs::read_symlink(destination_ / "d/l0"), "l1");
    EXPECT_EQ(readFile(destination_ / "d/l1"), "end of chain\n");
    fs::remove_all(destination_ / "d");
    expectRefused(hostile("chain", "chain41.tar", "41"), "归档包含循环或过长的链接链。");
}

TEST_F(HostileArchive, MemberHoldingMoreThanItDeclares) {
    // libarchive stops at the wrong size; 7-Zip, tried next, calls the data damaged.
    expectRefused(hostile("shrunk", "shrunk.zip", "5"), "7zz x：ERROR: Data Error : grown.txt");
}

TEST_F(HostileArchive, OverlappingEntriesGiveOneFile) {
    // 400 directory entries share one local file of 4 MiB zeros: both readers see the one file
    // behind them, never 1.6 GB of copies.
    const fs::path archive = hostile("overlap", "overlap.zip", "400,4");
    const auto published = extract(archive);
    const Snapshot items = snapshot(destination_);
    int64_t total = 0;
    for (const auto& [path, item] : items)
        if (path != "keep.txt") total += static_cast<int64_t>(item.content.size());
    EXPECT_LE(total, int64_t(4) << 20) << describe(items);
    EXPECT_EQ(snapshot(outside_).size(), 1u);
}

TEST_F(HostileArchive, SpecialMembers) {
    expectRefused(hostile("device", "device.tar"), "归档中含有无法还原的特殊文件：dev/null0");
    expectRefused(hostile("fifo", "fifo.tar"), "归档中含有无法还原的特殊文件：pipe");
    // Leaving the special member out is fine.
    extract(work_ / "device.tar", {"ok.txt"});
    EXPECT_EQ(readFile(destination_ / "ok.txt"), "data\n");
}

TEST_F(HostileArchive, DuplicateNames) {
    expectRefused(hostile("duplicate", "dup.tar"), "归档条目重名：dup.txt");
    // libarchive gives up on the zip with two entries of one name; the 7-Zip listing refuses it.
    expectRefused(hostile("duplicate-zip", "dup.zip"), "归档有重名条目：dup.txt");
}

TEST_F(HostileArchive, NamesThatAreNotUtf8) {
    expectRefused(hostile("not-utf8", "latin.tar"), "归档条目使用了当前无法识别的文件名编码。");
    // The zip goes on to 7-Zip, whose listing cannot be read as UTF-8 either: refused as well.
    const fs::path zip = hostile("not-utf8-zip", "latin.zip");
    const Snapshot before = snapshot(destination_);
    EXPECT_NE(failureOf([&] { extract(zip); }), "");
    EXPECT_EQ(snapshot(destination_), before);
}

TEST_F(HostileArchive, DestinationWithTooLittleFreeSpace) {
    const fs::path small = root_ / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};

    const fs::path folder =
        tree("space", {{"big/zeros.bin", std::string(20 << 20, 'z')}, {"big/small.txt", "s"}});
    const fs::path archive = work_ / "space.zip";
    must({"7zz", "a", "-tzip", archive.native(), "big"}, folder);
    writeFile(small / "keep.txt", "kept", 0644);
    const Snapshot before = snapshot(small);
    EXPECT_EQ(failureOf([&] { engine::extract(archive, {}, small, std::nullopt); }),
              tessiva::ArchiveOutputBudget::spaceMessage);
    EXPECT_EQ(snapshot(small), before);
    for (const auto& entry : fs::directory_iterator(small))
        EXPECT_EQ(entry.path().filename().native().rfind(".orvwork-", 0), std::string::npos);
}

TEST_F(HostileArchive, SameCorpusThroughTheSevenRoute) {
    // 7zz lists the same tars; its listing, the tree check and the link checks refuse each one.
    struct Case {
        const char* kind;
        std::string argument;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"parent", "", "归档路径超出目标目录：../escaped.txt"},
        {"absolute", outside_.native(), "归档包含不安全的路径：" + (outside_ / "absolute.txt").native()},
        {"symlink-out", outside_.native(), "目标路径中有同名文件：escape"},
        {"hardlink-out", (outside_ / "secret.txt").native(), "链接指向解压目录外：stolen"},
        {"hardlink-up", "", "链接指向解压目录外：d/stolen"},
        {"loop", "", "归档包含循环或过长的链接链。"},
        {"chain-escape", "", "符号链接链超出解压目录。"},
        {"link-root", "", "符号链接指向解压目录根。"},
        {"device", "", "归档中含有无法还原的特殊文件：dev/null0"},
        {"fifo", "", "归档中含有无法还原的特殊文件：pipe"},
        {"duplicate", "", "归档有重名条目：dup.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path archive = hostile(c.kind, std::string(c.kind) + ".tar", c.argument);
        const Snapshot before = snapshot(destination_);
        const Snapshot outsideBefore = snapshot(outside_);
        EXPECT_EQ(failureOf([&] { engine::unpack(archive, {}, destination_, std::nullopt, true); }),
                  c.message);
        EXPECT_EQ(snapshot(destination_), before);
        EXPECT_EQ(snapshot(outside_), outsideBefore);
        expectNoLeftovers();
    }
}
