// The hand-off store under attack: every file or folder that is not exactly
// what the writer made gives an empty result and nothing is followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>
#include <fstream>
#include <thread>

#include "handoff/HalvernSelection.h"
#include "handoff/HandoffStore.h"
#include "support/Isolation.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern;
namespace fs = std::filesystem;

namespace {

// Running the reader as a program of its own lets a test give it another user id, or a second
// process to race with.
const std::string probe = std::string(ORVANE_BIN_DIR) + "/handoff_probe";

// Every test gets its own runtime folder, with XDG_RUNTIME_DIR pointing at it, and goes through
// the real store before it tampers with the files. The folder is declared before the guard because
// the guard's value is read from it, and the guard is destroyed first.
class StoreAttackTest : public ::testing::Test {
protected:
    testsupport::TempFolder runtime{"handoff"};
    testsupport::EnvGuard env{"XDG_RUNTIME_DIR", runtime.path().string()};
    // Spelt out by hand so that tests can reach the files behind the store's back; it has to match
    // the place the store itself picks.
    fs::path folder() const { return runtime.path() / "OrvaneHalvern" / "handoff" / "handoff"; }
    fs::path fileOf(const QUuid& id) const {
        return folder() / HalvernSelection::boardName(id).toStdString();
    }

    // Writes one hand-off through the real writer and returns the id that names its file. The
    // action is browse, the same one consume() below asks for, so a refusal comes from what the
    // test changed.
    QUuid storeOne(const QString& path = QStringLiteral("/tmp/a.zip")) {
        const QUuid id = QUuid::createUuid();
        EXPECT_TRUE(HalvernSelection::store({QUrl::fromLocalFile(path).toString()}, HalvernAction::browse, id,
                                            HalvernSelection::now()));
        return id;
    }
    QList<QUrl> consume(const QUuid& id) {
        return HalvernSelection::consume(id, HalvernAction::browse, HalvernSelection::now());
    }
};

}  // namespace

TEST_F(StoreAttackTest, FileReplacedByASymbolicLinkIsNotFollowed) {
    const QUuid decoy = storeOne(QStringLiteral("/tmp/decoy.zip"));
    const fs::path target = runtime.path() / "elsewhere";
    // The link's target is a genuine hand-off moved away, so a reader that followed the link would
    // find well-formed content there.
    fs::rename(fileOf(decoy), target);
    const QUuid id = storeOne();
    fs::remove(fileOf(id));
    fs::create_symlink(target, fileOf(id));
    EXPECT_TRUE(consume(id).isEmpty());
    EXPECT_TRUE(fs::exists(target)) << "the link's target is untouched";
    // symlink_status looks at the link itself. A plain exists() on the path would follow the link
    // to the target, which is still there, and report true.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fileOf(id))));
}

TEST_F(StoreAttackTest, FileMadeReadableByOthersIsRefused) {
    const QUuid id = storeOne();
    // Only the mode changes: 0644 adds reading for group and others, while content and owner stay
    // as written.
    fs::permissions(fileOf(id), fs::perms(0644));
    EXPECT_TRUE(consume(id).isEmpty());
}

TEST_F(StoreAttackTest, HardLinkedFileIsRefused) {
    const QUuid id = storeOne();
    // The second name raises the file's link count to 2. That name must outlive the refusal, as
    // the check below shows.
    fs::create_hard_link(fileOf(id), folder() / "second-name");
    EXPECT_TRUE(consume(id).isEmpty());
    EXPECT_TRUE(fs::exists(folder() / "second-name"));
}

TEST_F(StoreAttackTest, FileOverSixteenMebibytesIsRefused) {
    const QUuid id = storeOne();
    // Growing the file by resizing keeps the written text at its start and pads it with zero
    // bytes, to exactly one byte over the limit. The refused file is also removed.
    fs::resize_file(fileOf(id), HalvernSelection::sizeLimit + 1);
    EXPECT_TRUE(consume(id).isEmpty());
    EXPECT_FALSE(fs::exists(fileOf(id)));
}

TEST_F(StoreAttackTest, FifoUnderTheNameDoesNotHoldTheReader) {
    const QUuid id = storeOne();
    fs::remove(fileOf(id));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // blocking open would hang the test instead of failing it. The assertion matters because a
    // missing file would give an empty result too.
    ASSERT_EQ(::mkfifo(fileOf(id).c_str(), 0600), 0);
    EXPECT_TRUE(consume(id).isEmpty());
}

TEST_F(StoreAttackTest, FolderWithGroupBitsRefusesReadingAndWriting) {
    const QUuid id = storeOne();
    ::chmod(folder().c_str(), 0750);
    EXPECT_TRUE(consume(id).isEmpty());
    // Unlike an oversized file, which is deleted, a file in a refused folder stays where it is.
    EXPECT_TRUE(fs::exists(fileOf(id))) << "a refused folder is not touched";
    EXPECT_FALSE(HalvernSelection::store({"file:///tmp/b"}, HalvernAction::browse, QUuid::createUuid(),
                                         HalvernSelection::now()));
    // The mask keeps the permission bits alone. Still finding 0750 after a read and a write shows
    // that neither one repaired the mode.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms(0750)) << "never chmod-ed";
}

TEST_F(StoreAttackTest, FolderThatIsALinkIsRefused) {
    storeOne();
    const fs::path real = runtime.path() / "real";
    // Renaming the store's own folder keeps its owner and mode, so being reached through a link is
    // the one thing that differs.
    fs::rename(folder(), real);
    fs::create_symlink(real, folder());
    EXPECT_FALSE(HandoffStore::open(true).isOpen());
}

TEST_F(StoreAttackTest, FileOwnedByAnotherUserIsRefused) {
    // The reader runs as nobody with its own store; root plants a file there
    // owned by a third user, as the writer's name.
    const fs::path shared = runtime.path() / "shared";
    // The reader runs under another user id, so the folders above its runtime folder need 0755 to
    // let it pass through.
    fs::create_directory(shared);
    ::chmod(runtime.path().c_str(), 0755);
    ::chmod(shared.c_str(), 0755);
    const fs::path base = shared / "runtime";
    fs::create_directories(base / "OrvaneHalvern" / "handoff" / "handoff");
    for (const fs::path& p : {base, base / "OrvaneHalvern", base / "OrvaneHalvern" / "handoff",
                              base / "OrvaneHalvern" / "handoff" / "handoff"}) {
        // Giving a folder to another user needs root, so without that privilege the test stops
        // here.
        ASSERT_EQ(::chown(p.c_str(), testsupport::nobodyUid, testsupport::nobodyGid), 0);
        ::chmod(p.c_str(), 0700);
    }
    const fs::path store = base / "OrvaneHalvern" / "handoff" / "handoff";
    // Writes a hand-off by hand with a current issue time and mode 0600, then gives it to the
    // owner asked for. The two calls below differ in the owner alone, which ties the different
    // results to it.
    const auto plant = [&](uid_t owner) {
        const QUuid id = QUuid::createUuid();
        const fs::path file = store / HalvernSelection::boardName(id).toStdString();
        std::ofstream(file) << R"([{"url":"file:///tmp/a.zip","local.halvern.Orvane.finder-action":"browse",)"
                            << R"("local.halvern.Orvane.finder-issued":")"
                            << HalvernSelection::issueTimeText(HalvernSelection::now()).toStdString()
                            << "\"}]";
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(::chown(file.c_str(), owner, owner), 0);
        return id;
    };
    const auto read = [&](const QUuid& id) {
        // The ids here have to equal nobodyUid and nobodyGid, which own the folders above.
        // Clearing the groups drops those inherited from root.
        return testsupport::runProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", probe,
                                        HalvernSelection::canonicalText(id).toStdString(), "browse"},
                                       {.environment = {"XDG_RUNTIME_DIR=" + base.string()}});
    };
    // The same file owned by the reader is read: the setting-up is sound.
    const auto own = read(plant(testsupport::nobodyUid));
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, "file:///tmp/a.zip\n");
    // 4242 is neither root nor the reader. Status 1 means the probe ran and got nothing; 2 would
    // mean that its arguments were refused.
    const auto foreign = read(plant(4242));
    EXPECT_EQ(foreign.status, 1) << foreign.err;
    EXPECT_EQ(foreign.out, "");
}

TEST_F(StoreAttackTest, TwoReadersRacingOnOneFileExactlyOneGetsTheUrls) {
    // One pass might not overlap at all, so the race is repeated with a new hand-off each time.
    for (int round = 0; round < 20; ++round) {
        const QUuid id = storeOne();
        const std::string uuid = HalvernSelection::canonicalText(id).toStdString();
        testsupport::ProgramRun first, second;
        // The thread writes only first and this thread only second, and both are read after the
        // join, so the results need no lock.
        std::thread a([&] {
            first = testsupport::runProgram({probe, uuid, "browse"},
                                            {.environment = {"XDG_RUNTIME_DIR=" + runtime.path().string()}});
        });
        second = testsupport::runProgram({probe, uuid, "browse"},
                                         {.environment = {"XDG_RUNTIME_DIR=" + runtime.path().string()}});
        a.join();
        // A sum of 2 would mean the hand-off was delivered twice, and 0 that it was lost between
        // the readers.
        EXPECT_EQ((first.status == 0) + (second.status == 0), 1) << "round " << round;
        // Joining both outputs works whichever reader wins, and also catches a loser that printed
        // something.
        EXPECT_EQ(first.out + second.out, "file:///tmp/a.zip\n");
    }
}
