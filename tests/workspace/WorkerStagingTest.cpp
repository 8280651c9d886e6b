/*
 * Checks which announced work folders a KnownStaging records for a given order, and which of them
 * cleanUp then deletes. The tests build real folders below a temporary root, hand their paths to
 * observe and read the result from recorded. What counts as acceptable depends on the order and
 * the base folder given to the constructor: a listing takes folders in the base but not beside the
 * archive, while extracting and editing orders take those in the folder they write to. Folders are
 * created before they are announced, because the mode, link and identity cases depend on what is
 * on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "protocol/Uuid.h"
#include "workspace/client/WorkerStaging.h"

using halvern::KnownStaging;
using tessiva::ArchiveOrder;
namespace fs = std::filesystem;

namespace {

// base and destination are siblings below root, so a folder in one can never pass for a folder in
// the other, and root itself serves as a parent that neither covers.
class WorkerStagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = fs::path(dir.path().toStdString());
        base = root / "base";
        destination = root / "dest";
        fs::create_directories(base);
        fs::create_directories(destination);
    }
    // A private work folder with a file in it.
    fs::path work(const fs::path& parent, std::string name = {}, mode_t mode = 0700) {
        // An empty name asks for a fresh UUID, so repeated calls in one parent give separate
        // folders.
        if (name.empty()) name = ".orvwork-" + tessiva::newUuid();
        const fs::path folder = parent / name;
        // create_directories leaves the mode to the umask, so the exact mode is set afterwards.
        fs::create_directories(folder);
        ::chmod(folder.c_str(), mode);
        // The file makes the folder non-empty, so cleaning up has to remove a tree, and it later
        // serves as a marker that a folder was spared.
        QFile file(QString::fromStdString((folder / "partial").string()));
        file.open(QIODevice::WriteOnly);
        return folder;
    }

    QTemporaryDir dir;
    fs::path root, base, destination;
};

}  // namespace

TEST_F(WorkerStagingTest, ListAcceptsOnlyWorkFoldersInTheTemporaryBase) {
    const fs::path archive = destination / "a.zip";
    KnownStaging staging(ArchiveOrder::List{archive}, base);
    const fs::path good = work(base);
    const fs::path notUuid = work(base, ".orvwork-not-a-uuid");
    const fs::path otherName = work(base, "orvwork-" + tessiva::newUuid());
    const fs::path besideArchive = work(destination);  // a list order never works there
    const fs::path open = work(base, {}, 0755);        // grants access to others
    for (const auto& folder : {good, notUuid, otherName, besideArchive, open}) staging.observe(folder);
    ASSERT_EQ(staging.recorded().size(), 1u);
    EXPECT_EQ(staging.recorded().begin()->first, good);

    staging.cleanUp();
    EXPECT_FALSE(fs::exists(good));
    for (const auto& folder : {notUuid, otherName, besideArchive, open}) EXPECT_TRUE(fs::exists(folder));
}

TEST_F(WorkerStagingTest, ExtractAcceptsTheDestinationButNotItsParent) {
    KnownStaging staging(ArchiveOrder::Extract{root / "a.zip", {}, destination}, base);
    const fs::path inside = work(destination);
    // root also holds the archive's path, so lying beside the archive does not qualify a folder
    // for an extraction.
    const fs::path above = work(root);
    staging.observe(inside);
    staging.observe(above);
    ASSERT_EQ(staging.recorded().size(), 1u);
    EXPECT_EQ(staging.recorded().count(inside), 1u);
}

TEST_F(WorkerStagingTest, DestinationThroughALinkStillMatches) {
    const fs::path link = root / "link";
    fs::create_directory_symlink(destination, link);
    // The order carries the link's path while the folder lies under the real one, so comparing the
    // two as plain text would miss the match.
    KnownStaging staging(ArchiveOrder::Extract{root / "a.zip", {}, link}, base);
    const fs::path folder = work(destination);
    staging.observe(folder);  // announced by its real path
    EXPECT_EQ(staging.recorded().size(), 1u);
}

TEST_F(WorkerStagingTest, AReplacedFolderAndALinkAreLeftAlone) {
    KnownStaging staging(ArchiveOrder::List{root / "a.zip"}, base);
    const fs::path replaced = work(base);
    staging.observe(replaced);
    const fs::path other = work(base, "other");  // exists alongside, so its inode differs
    fs::remove_all(replaced);
    // The recorded path exists again but is now another folder, so matching by path alone would
    // delete it.
    fs::rename(other, replaced);

    const fs::path target = work(root);
    const fs::path link = base / (".orvwork-" + tessiva::newUuid());
    fs::create_directory_symlink(target, link);
    staging.observe(link);
    EXPECT_EQ(staging.recorded().size(), 1u);

    staging.cleanUp();
    EXPECT_TRUE(fs::exists(replaced / "partial"));
    EXPECT_TRUE(fs::exists(target / "partial"));
}

TEST_F(WorkerStagingTest, ManyAnnouncementsForgetFoldersThatAreGone) {
    KnownStaging staging(ArchiveOrder::List{root / "a.zip"}, base);
    std::vector<fs::path> folders;
    // Exactly pruneThreshold folders, all still on disk, so the assertion after the loop shows
    // that none was forgotten early.
    for (size_t i = 0; i < KnownStaging::pruneThreshold; ++i) {
        folders.push_back(work(base));
        staging.observe(folders.back());
    }
    ASSERT_EQ(staging.recorded().size(), KnownStaging::pruneThreshold);
    for (size_t i = 0; i < 10; ++i) fs::remove_all(folders[i]);
    staging.observe(work(base));
    // The ten deleted folders drop out and the new one comes in. With a threshold of 100 this
    // would be 91.
    EXPECT_EQ(staging.recorded().size(), KnownStaging::pruneThreshold - 10 + 1);
}

TEST_F(WorkerStagingTest, EditingOrdersAcceptTheArchivesFolder) {
    const fs::path archive = destination / "a.zip";
    const std::vector<ArchiveOrder> orders = {
        ArchiveOrder::Update{archive, {}, {}},
        ArchiveOrder::Rename{archive, "a", "b"},
        ArchiveOrder::Put{{}, "", archive},
        ArchiveOrder::SetComment{archive, "c"},
        ArchiveOrder::Create{{}, archive, "zip", 5, std::nullopt, true},
    };
    for (const auto& order : orders) {
        // A new object per order keeps the expected count at one, although folders of earlier
        // rounds remain in the destination.
        KnownStaging staging(order, base);
        staging.observe(work(destination));
        EXPECT_EQ(staging.recorded().size(), 1u) << order.caseName();
    }
}
