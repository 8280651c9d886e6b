// What the store must never do: take anything but leftovers, reach anything through a link,
// stop at a removal that fails, or report an error for an item another pass took first.
#include <gtest/gtest.h>

#include <QUrl>
#include <atomic>
#include <cstring>
#include <latch>
#include <thread>

#include "StoreFixtures.h"
#include "editing/EditCopyRevision.h"
#include "editing/UnchangedViewReceipt.h"
#include "foundation/SystemErrors.h"
#include "support/RunProgram.h"

namespace maint {
namespace {

using halvern::ArchiveMaintenanceStore;
using halvern::MaintenanceRemovalError;

class StoreSafety : public StoreTest {
protected:
    // An expired view copy (eight days, both processes ended) in folder.
    fs::path expiredCopy(const fs::path& parent, pid_t ended) {
        // The uuid in the name gives two copies made under one root separate sources. The source
        // lies directly under root, not in parent, so the copy's folder holds just the copy and
        // its marker.
        const fs::path source = root.path() / ("source-" + uuid());
        writeBytes(source, "archive");
        const fs::path folder = parent / uuid();
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        writeBytes(folder / "a.txt", "copy");
        // Both revisions are read from disk, so the source and a.txt must be written before this
        // point. The receipt then describes a copy that still matches what was opened, with
        // nothing edited since.
        halvern::UnchangedViewReceipt receipt;
        receipt.source = QUrl::fromLocalFile(q(source)).toString(QUrl::FullyEncoded);
        receipt.original = *halvern::EditCopyRevision::of(q(source));
        receipt.filename = QStringLiteral("a.txt");
        receipt.initial = *halvern::EditCopyRevision::of(q(folder / "a.txt"));
        receipt.owner = ended;
        receipt.viewer = ended;
        writeBytes(folder / ".nubrak-view", receipt.encode());
        // The age is set after the marker is written, since writing would bring its time back to
        // now. 8 * 86400 is 691200 seconds.
        setAge(folder / ".nubrak-view", 8 * 86400);
        return folder;
    }
};

// Every trap is built so that one thing alone, a link or a missing receipt, sets it apart from a
// true leftover: the names, ages and ended owner otherwise fit. The folder outside is photographed
// before the passes and compared after them, while the real workspace and the recorded stage prove
// that the passes did run.
TEST_F(StoreSafety, NothingButLeftoversAndNothingThroughALink) {
    const pid_t ended = endedPid();
    const std::string owner = std::to_string(ended);
    const fs::path outside = root.path() / "outside";
    fs::create_directories(outside / "files" / "deep");
    // f0 to f4 hold 100 to 104 bytes, 510 together, and deep/g adds one more.
    for (int i = 0; i < 5; ++i)
        writeBytes(outside / "files" / ("f" + std::to_string(i)), std::string(100 + i, 'f'));
    writeBytes(outside / "files" / "deep" / "g", "g");

    // A workspace-named link to a folder outside holding an ended owner's marker.
    fs::create_directories(outside / "ws");
    ::chmod((outside / "ws").c_str(), 0700);
    // The marker names the same ended owner as the real workspace below. The mode is set by hand
    // above because create_directories leaves it to the umask.
    writeBytes(outside / "ws" / ".halvern-workspace-owner", owner);
    const fs::path workspaceLink = temp / ("Nubrak-Workspace-" + uuid());
    fs::create_directory_symlink(outside / "ws", workspaceLink);
    // A real workspace holding a link to the folder of files.
    const fs::path real = workspace(owner);
    // Removing the workspace has to unlink this entry itself; following it would empty
    // outside/files. It is added before setAge because a new entry renews the folder's
    // modification time.
    fs::create_directory_symlink(outside / "files", real / "files");
    setAge(real, 120);
    // A removed stage, and a stage-named folder of the user beside it with no receipt.
    const fs::path removed = stage(dest, ".orvwork-", ended);
    fs::create_directory_symlink(outside / "files", removed / "files");
    setAge(removed, 120);
    // Prefix and age are the same as for the removed stage. This one comes from a bare mkdir, so
    // no receipt vouches for it and its contents count as the user's.
    const fs::path unrecorded = dest / (".orvwork-" + uuid());
    ASSERT_EQ(::mkdir(unrecorded.c_str(), 0700), 0);
    writeBytes(unrecorded / "mine", "mine");
    setAge(unrecorded, 120);
    // A receipt whose path runs through a linked parent.
    fs::create_directories(outside / "destination");
    const fs::path linkedDest = root.path() / "linked-dest";
    fs::create_directory_symlink(outside / "destination", linkedDest);
    // The stage is made at its true path, then its receipt is rewritten to go through linked-dest.
    // Both paths lead to the same folder, so what is tested is the route and not a wrong target.
    const fs::path behindLink = stage(outside / "destination", ".orv-export-", ended);
    editReceipt(behindLink.filename(), [&](tessiva::ArchiveStageReceipt& r) {
        r.path = (linkedDest / behindLink.filename()).string();
    });
    // A log-named link to a file outside.
    writeBytes(outside / "file.log", "theirs");
    setAge(outside / "file.log", 30 * 86400);
    const fs::path logLink = logs / "halvern-2020-01-01.log";
    fs::create_symlink(outside / "file.log", logLink);
    setAge(logLink, 30 * 86400);
    // The copies' folder as a link to a folder holding an expired copy.
    fs::create_directories(outside / "copies");
    expiredCopy(outside / "copies", ended);
    // fs::remove takes a directory only when it is empty and throws otherwise, so nothing may be
    // put in the folder before this. The link then takes over its name.
    fs::remove(recovery / "编辑副本");
    fs::create_directory_symlink(outside / "copies", recovery / "编辑副本");
    // A second base whose receipts folder is a link to a folder of valid receipts.
    const fs::path secondBase = root.path() / "tmp2";
    ASSERT_EQ(::mkdir(secondBase.c_str(), 0700), 0);
    fs::create_directories(outside / "dest2");
    ASSERT_EQ(::mkdir((outside / "base").c_str(), 0700), 0);
    const std::string name = ".orvwork-" + uuid();
    // The receipt is produced by makeStage itself under outside/base, and its folder is then moved
    // to outside/receipts. The link in the second base therefore leads to a receipt in the real
    // format.
    tessiva::ArchiveStageIntent::makeStage(outside / "dest2", name, outside / "base");
    writeBytes(outside / "dest2" / name / "kept", "kept");
    fs::rename(outside / "base" / std::string(tessiva::ArchiveStageReceipt::folder), outside / "receipts");
    fs::create_directory_symlink(outside / "receipts",
                                 secondBase / std::string(tessiva::ArchiveStageReceipt::folder));
    {
        // The pid is replaced by that of an ended process, so a running owner cannot be the reason
        // the stage survives. The assertion comes before the receipt is dereferenced.
        auto receipt = tessiva::ArchiveStageReceipt::decode(readBytes(outside / "receipts" / name));
        ASSERT_TRUE(receipt);
        receipt->pid = ended;
        writeBytes(outside / "receipts" / name, receipt->encode());
    }
    setAge(outside / "dest2" / name, 120);

    // The snapshot has to follow the last change under outside. A setup step placed after it would
    // show up as damage done by a pass.
    const auto before = tree(outside);
    // The second store differs from the fixture's in its base alone; logs and recovery are shared,
    // so the linked log and the linked copies' folder are put before both stores.
    const ArchiveMaintenanceStore second(q(secondBase), q(logs), q(recovery));
    const auto sizes = store().sizes();
    EXPECT_EQ(sizes.directories, 2) << "the real workspace and the removed stage";
    // An exact sum, so bytes counted from the unrecorded stage, or from outside by way of a link,
    // would break it.
    EXPECT_EQ(sizes.temporary, treeBytes(real) + treeBytes(removed));
    EXPECT_TRUE(sizes.protectedLocations.isEmpty());
    EXPECT_EQ(second.sizes().directories, 0);
    // The manual pass follows the automatic one over whatever that left, so the checks below hold
    // for both kinds of pass in both stores.
    for (bool automatic : {true, false}) {
        EXPECT_NO_THROW(store().clean(automatic));
        EXPECT_NO_THROW(second.clean(automatic));
    }

    // This also covers the stage behind linked-dest and the one in dest2, since both really lie
    // under outside.
    EXPECT_EQ(tree(outside), before) << "something outside changed";
    EXPECT_FALSE(present(real));
    EXPECT_FALSE(present(removed));
    EXPECT_FALSE(present(receipts() / removed.filename()));
    EXPECT_TRUE(present(unrecorded / "mine"));
    // The links must survive too, not just their targets: a pass may neither follow them nor tidy
    // them away. The receipt of the stage behind the link stays as well.
    EXPECT_TRUE(present(workspaceLink));
    EXPECT_TRUE(present(logLink));
    EXPECT_TRUE(present(linkedDest));
    EXPECT_TRUE(present(receipts() / behindLink.filename()));
    EXPECT_TRUE(present(recovery / "编辑副本"));
    EXPECT_TRUE(present(secondBase / std::string(tessiva::ArchiveStageReceipt::folder)));
}

// An ext4 volume (a loop image) where an immutable file holds even against root; a tmpfs
// where the kernel keeps the flag there too. Empty when neither can be had.
class StoreBlockedRemoval : public StoreTest {
protected:
    // Mounts a volume at the given folder and returns true only if a file marked immutable there
    // really resists unlink. False means the caller has to skip, because its blocked removal would
    // simply succeed.
    bool immutableVolume(const fs::path& at) {
        if (!testsupport::privateMounts()) return false;
        fs::create_directories(at);
        const fs::path image = root.path() / "ext4.img";
        writeBytes(image, "");
        // truncate stretches the empty image to 32 MiB, and mkfs needs -F because the target is a
        // regular file and not a device. The chain stops at the first step that fails, and the
        // tmpfs is tried next.
        if (::truncate(image.c_str(), 32 << 20) == 0 &&
            testsupport::runProgram({"mkfs.ext4", "-q", "-F", image.native()}).status == 0 &&
            testsupport::runProgram({"mount", "-o", "loop", image.native(), at.native()}).status == 0) {
            // Recorded before the probe, so the mount is listed even when the function ends up
            // returning false.
            mounts.push_back(at);
        } else if (::mount("orvane-test", at.c_str(), "tmpfs", 0, "size=8m") == 0) {
            mounts.push_back(at);
        } else {
            return false;
        }
        writeBytes(at / "probe", "p");
        // A chattr that reports success is not proof enough, so the unlink is tried as well.
        const bool holds = testsupport::runProgram({"chattr", "+i", (at / "probe").native()}).status == 0 &&
                           ::unlink((at / "probe").c_str()) != 0;
        // The flag must be cleared or fs::remove would throw on the probe. If the unlink above did
        // succeed, this command fails unheeded and fs::remove finds nothing, which is no error.
        testsupport::runProgram({"chattr", "-i", (at / "probe").native()});
        fs::remove(at / "probe");
        return holds;
    }
};

TEST_F(StoreBlockedRemoval, AFailureMidwayLetsTheRestGoAndIsReportedAtTheEnd) {
    const fs::path volume = root.path() / "volume";
    if (!immutableVolume(volume))
        GTEST_SKIP() << "no volume that keeps an immutable flag can be mounted here";
    // The fixture's folders are moved onto the volume before anything is created in them, since
    // the flag is known to hold only there.
    temp = volume / "tmp";
    logs = volume / "logs";
    dest = volume / "dest";
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(logs.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    const std::string owner = std::to_string(endedPid());
    std::vector<fs::path> free;
    // Three workspaces are made before the blocked one and three after it. With the stage and the
    // log that makes eight items that must go despite the failure.
    for (int i = 0; i < 3; ++i) free.push_back(workspace(owner));
    const fs::path blocked = workspace(owner);
    writeBytes(blocked / "locked", "locked");
    ASSERT_EQ(testsupport::runProgram({"chattr", "+i", (blocked / "locked").native()}).status, 0);
    // Set after the locked file is written, as that write renews the folder's time and would make
    // the workspace look fresh.
    setAge(blocked, 120);
    for (int i = 0; i < 3; ++i) free.push_back(workspace(owner));
    const fs::path stageFolder = stage(dest, ".orv-export-", endedPid());
    free.push_back(stageFolder);
    const fs::path log = logs / "halvern-2025-01-01.log";
    writeBytes(log, "old");
    setAge(log, 9 * 86400);
    free.push_back(log);

    // ADD_FAILURE records a missing error without leaving the test, so the checks on what was
    // removed still run.
    try {
        store().clean(false);
        ADD_FAILURE() << "the blocked removal was not reported";
    } catch (const MaintenanceRemovalError& error) {
        // The message names the workspace, not the file inside it, and gives the reason as EPERM,
        // the error unlink returns for an immutable file.
        EXPECT_EQ(
            error.text(),
            QStringLiteral("无法移除“%1”：%2").arg(q(blocked.filename()), halvern::systemErrorText(EPERM)));
    }
    for (const fs::path& item : free) EXPECT_FALSE(present(item)) << item << " was left";
    EXPECT_FALSE(present(receipts() / stageFolder.filename()));
    EXPECT_TRUE(present(blocked / "locked"));
    EXPECT_FALSE(present(blocked / "scratch.bin")) << "what could go stays removed";
    EXPECT_TRUE(present(blocked / ".halvern-workspace-owner")) << "the marker lets a later pass finish";
    testsupport::runProgram({"chattr", "-i", (blocked / "locked").native()});
    // This pass stands outside the try block, so an error thrown here fails the test.
    store().clean(false);
    EXPECT_FALSE(present(blocked)) << "once unblocked, the next pass takes the workspace";
}

// Two threads clean the same folders at once. An item that vanishes between being found and being
// removed must count as done, not as a failure.
TEST_F(StoreSafety, TwoPassesAtOnceRaiseNoErrorForWhatTheOtherTook) {
    const pid_t ended = endedPid();
    std::vector<fs::path> items;
    for (int round = 0; round < 2; ++round) {
        // A round has 40 workspaces and 4 * 40 = 160 stages, enough for the passes to overlap. The
        // round number in the folder names keeps the second round's destinations apart from the
        // first's.
        for (int i = 0; i < 40; ++i) items.push_back(workspace(std::to_string(ended)));
        for (int d = 0; d < 4; ++d) {
            const fs::path folder = dest / ("r" + std::to_string(round) + "d" + std::to_string(d));
            fs::create_directories(folder);
            for (int i = 0; i < 40; ++i) items.push_back(stage(folder, ".tessiva-batch-", ended));
        }
        // Both threads wait here until the other has arrived. Without it the first could be
        // finished before the second starts, and nothing would be contested.
        std::latch start(2);
        // The count is shared and so atomic; the texts need no lock because the threads write to
        // different slots.
        std::atomic<int> errors = 0;
        std::vector<std::string> texts(2);
        const auto pass = [&](bool automatic, int slot) {
            start.arrive_and_wait();
            // An exception that leaves a thread's function ends the whole program, so the error is
            // caught here and carried out as text.
            try {
                store().clean(automatic);
            } catch (const MaintenanceRemovalError& error) {
                ++errors;
                texts[size_t(slot)] = error.text().toStdString();
            }
        };
        // Round 0 sets two manual passes against each other, round 1 an automatic one against a
        // manual one.
        std::thread a(pass, round == 1, 0), b(pass, false, 1);
        a.join();
        b.join();
        EXPECT_EQ(errors.load(), 0) << texts[0] << texts[1];
    }
    for (const fs::path& item : items) EXPECT_FALSE(present(item)) << item;
    EXPECT_TRUE(fs::is_empty(receipts()));
}

}  // namespace
}  // namespace maint
