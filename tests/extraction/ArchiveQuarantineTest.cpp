/*
 * Checks how the download marker of an archive, two extended attributes, reaches the extracted
 * results, using real files in a temporary folder. The constructor reads the marker from the
 * archive, apply copies it to one item, and applyToBundles copies it to the bundle folders between
 * a file and the stage. A test that needs a marker therefore sets it before building the
 * ArchiveQuarantine. Failures are compared by message through refusal, which gives "" when nothing
 * is thrown. The temporary folder must lie on a file system that takes user attributes, and some
 * checks are skipped without root.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include "ExtractionTestSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveQuarantine.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;
using extracttest::refusal;

namespace {

// Linux allows attributes of the "user." namespace on regular files and folders, but not on
// symbolic links or fifos.
const char* origin = "user.xdg.origin.url";
const char* referrer = "user.xdg.referrer.url";
const std::string cannotKeep = "无法为解压结果保留下载隔离标记，请选择支持扩展属性的位置。";

// Follows links and creates or replaces the value. The size is passed explicitly, so zero bytes
// inside a value survive. A failed ASSERT leaves this helper but not the calling test, which runs
// on with the failure recorded.
void setAttribute(const fs::path& path, const char* key, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), key, value.data(), value.size(), 0), 0)
        << path << " " << std::strerror(errno);
}

// Asks the item itself and not a link's target. Any failure gives nullopt, so a missing file looks
// the same as a missing attribute. The buffer is larger than the 65536 bytes Linux allows for a
// value, so no value is too long for it.
std::optional<std::string> attribute(const fs::path& path, const char* key) {
    char buffer[70000];
    const ssize_t n = ::lgetxattr(path.c_str(), key, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

class QuarantineTest : public ::testing::Test {
protected:
    TempFolder root{"quarantine"};
    fs::path archive = root / "download.zip";
    fs::path stage = root / "stage";
    void SetUp() override {
        writeFile(archive, "PK");
        ASSERT_EQ(::mkdir(stage.c_str(), 0700), 0);
    }
    // Call this before constructing the ArchiveQuarantine under test; a marker set afterwards
    // would come too late for its constructor.
    void markSource() {
        setAttribute(archive, origin, "https://example.org/download.zip");
        setAttribute(archive, referrer, "https://example.org/");
    }
};

}  // namespace

TEST_F(QuarantineTest, CarriesBothOriginAttributesToFilesAndFolders) {
    markSource();
    const ArchiveQuarantine quarantine(archive);
    ASSERT_TRUE(quarantine.hasMarker());
    // Checking the literal values first matters: the loop below compares optionals, and two empty
    // ones would be equal as well.
    EXPECT_EQ(quarantine.origin(), std::optional<std::string>("https://example.org/download.zip"));
    EXPECT_EQ(quarantine.referrer(), std::optional<std::string>("https://example.org/"));

    writeFile(stage / "file.txt", "x");
    ASSERT_EQ(::mkdir((stage / "folder").c_str(), 0755), 0);
    for (const auto& item : {stage / "file.txt", stage / "folder"}) {
        EXPECT_EQ(refusal([&] { quarantine.apply(item); }), "") << item;
        EXPECT_EQ(attribute(item, origin), quarantine.origin()) << item;
        EXPECT_EQ(attribute(item, referrer), quarantine.referrer()) << item;
    }
}

TEST_F(QuarantineTest, OnlyOriginIsCarriedWhenTheSourceHasNoReferrer) {
    // The length 10 covers "bytes", the zero byte and "kept" (5 + 1 + 4). Without it the string
    // would end at the zero byte, and the test could not show that values are carried as raw
    // bytes.
    setAttribute(archive, origin, std::string("bytes\0kept", 10));
    const ArchiveQuarantine quarantine(archive);
    EXPECT_EQ(quarantine.origin(), std::optional<std::string>(std::string("bytes\0kept", 10)));
    EXPECT_FALSE(quarantine.referrer());
    writeFile(stage / "f", "x");
    quarantine.apply(stage / "f");
    EXPECT_EQ(attribute(stage / "f", origin), quarantine.origin());
    EXPECT_FALSE(attribute(stage / "f", referrer));
}

TEST_F(QuarantineTest, MarkerIsReadThroughALinkToTheArchive) {
    markSource();
    const fs::path link = root / "link.zip";
    ASSERT_EQ(::symlink(archive.c_str(), link.c_str()), 0);
    // The link itself cannot carry a user attribute, so a marker found here must come from the
    // archive behind it.
    EXPECT_TRUE(ArchiveQuarantine(link).hasMarker());
}

TEST_F(QuarantineTest, SourceWithoutMarkerLeavesResultsUnmarked) {
    const ArchiveQuarantine quarantine(archive);
    EXPECT_FALSE(quarantine.hasMarker());
    writeFile(stage / "f", "x");
    EXPECT_EQ(refusal([&] { quarantine.apply(stage / "f"); }), "");
    EXPECT_EQ(refusal([&] { quarantine.apply(stage / "missing"); }), "") << "nothing to do, nothing checked";
    EXPECT_FALSE(attribute(stage / "f", origin));
}

TEST_F(QuarantineTest, SourceOnAFileSystemWithoutAttributesHasNoMarker) {
    // procfs has no extended attributes at all.
    const ArchiveQuarantine quarantine(fs::path("/proc/self/status"));
    EXPECT_FALSE(quarantine.hasMarker());
}

TEST_F(QuarantineTest, UnreadableSourceMarkerIsRefused) {
    // An archive without the attribute simply has no marker, but one that cannot be read at all is
    // refused, so that a lost marker is not mistaken for an absent one.
    EXPECT_EQ(refusal([&] { ArchiveQuarantine quarantine(root / "missing.zip"); }),
              "无法读取原文件的下载隔离标记。");
}

TEST_F(QuarantineTest, LinksAndSpecialFilesAreLeftWithoutMarker) {
    markSource();
    const ArchiveQuarantine quarantine(archive);
    writeFile(root / "outside", "o");
    // The target lies outside the stage and is a regular file that would accept the attribute, so
    // following the link would show up in the last check.
    ASSERT_EQ(::symlink((root / "outside").c_str(), (stage / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((stage / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(refusal([&] { quarantine.apply(stage / "link"); }), "");
    EXPECT_EQ(refusal([&] { quarantine.apply(stage / "fifo"); }), "");
    EXPECT_FALSE(attribute(root / "outside", origin)) << "the link's target is never marked";
}

TEST_F(QuarantineTest, ItemThatCannotBeMarkedIsRefused) {
    markSource();
    const ArchiveQuarantine quarantine(archive);
    // The same call passes when the source has no marker; with one, an item that cannot be marked
    // must fail.
    EXPECT_EQ(refusal([&] { quarantine.apply(stage / "missing"); }), cannotKeep);

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to try as nobody on a file of root";
    ::chmod(root.path().c_str(), 0755);
    ::chmod(stage.c_str(), 0755);
    // The stage was made with mode 0700, so the folders are opened first; otherwise nobody would
    // fail on the path and not on the marking. Mode 0644 lets nobody read the file, but setting a
    // user attribute needs write permission.
    writeFile(stage / "roots", "r", 0644);
    // The outcome is handed back as a status: 0 when the expected message came, 1 otherwise.
    const int status = runAsNobody([&] {
        const std::string message = refusal([&] { quarantine.apply(stage / "roots"); });
        return message == cannotKeep ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(attribute(stage / "roots", origin));
}

TEST_F(QuarantineTest, DestinationWithoutAttributesIsNoError) {
    if (!privateMounts()) GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
    markSource();
    const ArchiveQuarantine quarantine(archive);
    const fs::path volume = root / "ramfs";
    ASSERT_EQ(::mkdir(volume.c_str(), 0700), 0);
    // ramfs offers no user attributes. That counts as a limit of the destination and is accepted,
    // unlike the denied permission in the previous test.
    ASSERT_EQ(::mount("orvane-test", volume.c_str(), "ramfs", 0, nullptr), 0) << std::strerror(errno);
    writeFile(volume / "f", "x");
    EXPECT_EQ(refusal([&] { quarantine.apply(volume / "f"); }), "");
    EXPECT_EQ(refusal([&] { quarantine.apply(volume); }), "");

    // A source stored there has no marker, and no error either.
    writeFile(volume / "source.zip", "PK");
    EXPECT_FALSE(ArchiveQuarantine(volume / "source.zip").hasMarker());
    ::umount2(volume.c_str(), MNT_DETACH);
}

TEST_F(QuarantineTest, EnclosingBundlesBelowTheStageAreMarkedOncePerRun) {
    markSource();
    const ArchiveQuarantine quarantine(archive);
    const fs::path macos = stage / "a" / "B.app" / "Contents" / "MacOS";
    const fs::path plugin = stage / "a" / "B.app" / "Contents" / "PlugIns" / "P.PLUGIN" / "Contents";
    // Three bundles inside each other, with the plain folders "Versions" and "A" between them: one
    // walk has to mark all three and skip what lies between.
    const fs::path nested = stage / "Kit.framework" / "Versions" / "A" / "Helper.xpc" / "x.bundle";
    for (const auto& p : {macos, plugin, nested}) fs::create_directories(p);
    writeFile(macos / "x", "bin");
    writeFile(plugin / "p", "bin");
    writeFile(nested / "n", "bin");

    // Shared by the calls below, as for the files of one run; it remembers the folders already
    // dealt with.
    std::set<std::string> visited;
    quarantine.applyToBundles(macos / "x", stage, visited);
    EXPECT_TRUE(attribute(stage / "a" / "B.app", origin));
    EXPECT_FALSE(attribute(stage / "a" / "B.app" / "Contents", origin));
    EXPECT_FALSE(attribute(macos, origin));
    EXPECT_FALSE(attribute(stage / "a", origin));
    EXPECT_FALSE(attribute(stage, origin)) << "the stage itself is not a bundle of the archive";

    // B.app was seen in this run: a second file inside does not mark it again.
    ASSERT_EQ(::removexattr((stage / "a" / "B.app").c_str(), origin), 0);
    quarantine.applyToBundles(plugin / "p", stage, visited);
    EXPECT_TRUE(attribute(stage / "a" / "B.app" / "Contents" / "PlugIns" / "P.PLUGIN", origin))
        << "case ignored";
    EXPECT_FALSE(attribute(stage / "a" / "B.app", origin));

    quarantine.applyToBundles(nested / "n", stage, visited);
    EXPECT_TRUE(attribute(nested, origin));
    EXPECT_TRUE(attribute(stage / "Kit.framework" / "Versions" / "A" / "Helper.xpc", origin));
    EXPECT_TRUE(attribute(stage / "Kit.framework", origin));
    EXPECT_FALSE(attribute(stage / "Kit.framework" / "Versions", origin));
}

TEST_F(QuarantineTest, BundleWalkNeverLeavesTheStage) {
    markSource();
    const ArchiveQuarantine quarantine(archive);
    const fs::path outer = root / "Outer.app";
    const fs::path inner = outer / "stage";
    fs::create_directories(inner);
    writeFile(inner / "f", "x");
    std::set<std::string> visited;
    // The walk upwards from f has to end at inner, although the next folder up, Outer.app, has a
    // bundle name.
    quarantine.applyToBundles(inner / "f", inner, visited);
    EXPECT_FALSE(attribute(outer, origin)) << "a bundle above the stage is not ours";
    quarantine.applyToBundles(outer / "f", stage, visited);  // not below the stage at all
    EXPECT_FALSE(attribute(outer, origin));

    // Without a marker nothing is visited either.
    const ArchiveQuarantine none;
    std::set<std::string> untouched;
    // With the root as the stage, Outer.app would be within reach, so the empty set is due to the
    // missing marker and not to the border.
    none.applyToBundles(inner / "f", root.path(), untouched);
    EXPECT_TRUE(untouched.empty());
}
