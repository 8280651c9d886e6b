// The ledger of quick-preview files on real folders: files listed once, the
// visible ones never evicted, the oldest idle ones moved aside to a fresh
// sibling name and deleted in the background, the clean-up of the
// maintenance card, folders that vanished, and closed windows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include "previews/PreviewFileCache.h"

namespace halvern {
namespace {

// Gives the tests real folders under a scratch of their own and three window identities to own
// files. Each test makes its own ledger, so nothing carries over.
class PreviewFiles : public ::testing::Test {
protected:
    // A folder of its own holding one file of `bytes` (sparse) under the scratch.
    std::pair<QString, QString> make(int64_t bytes, const QString& name = QStringLiteral("member.bin")) {
        // A fresh UUID names each folder, so files of the same name never share one and an
        // eviction can take the whole folder.
        const QString folder =
            QDir(scratch.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // Extending the empty file sets its size without writing data, so even a 2 GiB file takes
        // almost no space.
        EXPECT_TRUE(out.resize(bytes));
        return {file, folder};
    }
    // Waits for the background deletions first; otherwise folders already moved aside could still
    // be listed.
    QStringList scratchFolders() {
        PreviewFileCache::waitForRemovals();
        return QDir(scratch.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QTemporaryDir scratch;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
};

TEST_F(PreviewFiles, AFileShownTwiceIsListedOnceAtTheNewestEnd) {
    PreviewFileCache cache;
    const auto [first, firstFolder] = make(10);
    const auto [second, secondFolder] = make(20);
    cache.show(first, firstFolder, a);
    cache.show(second, secondFolder, a);
    // Showing a listed file again moves its entry to the newest end instead of adding a second
    // one.
    cache.show(first, firstFolder, a);
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].file, second);
    EXPECT_EQ(cache.entries()[1].file, first);
    EXPECT_EQ(cache.entries()[1].bytes, 10);
    // Only the second file is idle: an owner shows one file at a time, so showing the first again
    // made the other idle.
    EXPECT_EQ(cache.idleBytes(), 20) << "the owner shows the first file again";
}

TEST_F(PreviewFiles, AVisibleLargeFileStaysUntilItsOwnerHidesIt) {
    PreviewFileCache cache;
    // The cast comes before the shift because 2 << 30 does not fit in a 32-bit int; the size is
    // 2'147'483'648 bytes.
    const auto [file, folder] = make(int64_t(2) << 30);
    cache.show(file, folder, a);
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(file)) << "over the limit, but visible";
    EXPECT_EQ(cache.idleBytes(), 0);
    // Hiding makes the file idle, and as it is over the limit by itself, it is evicted in this
    // same call.
    cache.hide(a);
    EXPECT_TRUE(cache.entries().empty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(scratchFolders().isEmpty()) << "the renamed folder is deleted too";
}

// Files of one byte keep the total tiny, so only the count can cause the eviction.
TEST_F(PreviewFiles, OneOverTheCountLosesExactlyTheOldest) {
    PreviewFileCache cache;
    std::vector<std::pair<QString, QString>> made;
    for (int i = 0; i < 257; ++i) {
        made.push_back(make(1));
        cache.show(made.back().first, made.back().second, a);
        // Each file is made idle before the next is shown, as a visible one could not be evicted.
        cache.hide(a);
    }
    // The 257th show pushed the count over 256: the oldest went.
    ASSERT_EQ(cache.entries().size(), 256u);
    // made[0] is gone, so the oldest entry left is made[1].
    EXPECT_EQ(cache.entries().front().file, made[1].first);
    EXPECT_FALSE(QFileInfo::exists(made[0].second));
    for (size_t i = 1; i < made.size(); ++i) ASSERT_TRUE(QFileInfo::exists(made[i].first)) << i;
    EXPECT_EQ(scratchFolders().size(), 256);
}

TEST_F(PreviewFiles, TheOldestIsMovedAsideToAFreshSiblingBeforeItIsDeleted) {
    // A limit of 100 bytes: one file of 80 fits, two with 160 do not.
    PreviewFileCache cache(100);
    const auto [old, oldFolder] = make(80);
    cache.show(old, oldFolder, a);
    // An open descriptor follows the folder wherever it is renamed to.
    const int fd = ::open(QFile::encodeName(oldFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto [fresh, freshFolder] = make(80);
    cache.show(fresh, freshFolder, b);
    EXPECT_TRUE(QFileInfo::exists(old)) << "over the limit, but still visible for its owner";
    // The first file is now idle and the total of 160 is over 100, so it goes; the 80 bytes left
    // are within the limit.
    cache.hide(a);
    EXPECT_FALSE(QFileInfo::exists(oldFolder)) << "moved aside at once";
    EXPECT_EQ(scratchFolders(), QStringList{QFileInfo(freshFolder).fileName()});
    // Linux gives the current path of an open folder here and appends " (deleted)" once it is
    // removed. It must be read before the descriptor is closed, and after scratchFolders() has
    // waited for the removal.
    const QString where = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    ::close(fd);
    ASSERT_TRUE(where.endsWith(QStringLiteral(" (deleted)"))) << where.toStdString();
    const QFileInfo aside(where.chopped(QStringLiteral(" (deleted)").size()));
    EXPECT_EQ(aside.absolutePath(), QFileInfo(oldFolder).absolutePath()) << "a sibling";
    // The new name is a UUID in capitals, so it cannot clash with a folder still in use.
    EXPECT_FALSE(QUuid::fromString(aside.fileName()).isNull()) << aside.fileName().toStdString();
    EXPECT_EQ(aside.fileName(), aside.fileName().toUpper());
}

TEST_F(PreviewFiles, CleaningUpTakesEveryIdleFileAndKeepsTheVisibleOnes) {
    PreviewFileCache cache;
    const auto [one, oneFolder] = make(5);
    const auto [two, twoFolder] = make(7);
    const auto [three, threeFolder] = make(11);
    cache.show(one, oneFolder, a);
    cache.show(two, twoFolder, a);  // one is idle now
    cache.show(three, threeFolder, b);
    cache.hide(b);
    // The first file became idle when its owner moved on to the second, the third when its owner
    // hid it: 5 + 11 = 16 bytes.
    EXPECT_EQ(cache.idleBytes(), 5 + 11);
    // With true, idle files go even though the ledger is within its limits; the visible file of 7
    // bytes stays.
    cache.trim(true);
    EXPECT_EQ(cache.idleBytes(), 0);
    ASSERT_EQ(cache.entries().size(), 1u);
    EXPECT_EQ(cache.entries()[0].file, two);
    EXPECT_TRUE(QFileInfo::exists(two));
    EXPECT_FALSE(QFileInfo::exists(one));
    EXPECT_FALSE(QFileInfo::exists(three));
}

TEST_F(PreviewFiles, VanishedFoldersAndUnreadableSizes) {
    PreviewFileCache cache;
    const auto [gone, goneFolder] = make(3);
    cache.show(gone, goneFolder, a);
    cache.hide(a);
    // Removes the folder behind the ledger's back. The entry and its 3 bytes stay until an
    // eviction comes to it.
    ASSERT_TRUE(QDir(goneFolder).removeRecursively());
    // A file that cannot be measured counts 0 bytes.
    const QString missing = QDir(scratch.path()).filePath(QStringLiteral("nowhere/member.txt"));
    cache.show(missing, QDir(scratch.path()).filePath(QStringLiteral("nowhere")), b);
    cache.hide(b);
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[1].bytes, 0);
    // 3 bytes remembered for the vanished file and 0 for the one that could not be measured.
    EXPECT_EQ(cache.idleBytes(), 3);
    cache.trim(true);
    EXPECT_TRUE(cache.entries().empty()) << "folders that are gone are dropped at the first eviction";
}

TEST_F(PreviewFiles, ClosingOneOfThreeWindowsForgetsItsFilesAndDeletesNothing) {
    PreviewFileCache cache;
    const auto [fa, da] = make(1);
    const auto [fb, db] = make(1);
    const auto [fc, dc] = make(1);
    cache.show(fa, da, a);
    cache.show(fb, db, b);
    cache.show(fc, dc, c);
    // Closing only drops the window's entry. The file stays on disk, as its removal is left to
    // whoever owns the scratch.
    cache.close(a);
    cache.hide(b);
    ASSERT_EQ(cache.entries().size(), 2u);
    EXPECT_EQ(cache.entries()[0].owner, b);
    EXPECT_EQ(cache.entries()[1].owner, c);
    for (const QString& file : {fa, fb, fc}) EXPECT_TRUE(QFileInfo::exists(file)) << "within the limits";
    // Only the hidden file is idle; the third window still shows its own, and the closed one is no
    // longer counted.
    EXPECT_EQ(cache.idleBytes(), 1);
    // Claimed by the model: forgotten, still on disk.
    cache.claim(fc);
    // Only the hidden file of the second window is left in the ledger.
    EXPECT_EQ(cache.entries().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(fc));
}

}  // namespace
}  // namespace halvern
