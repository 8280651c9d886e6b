// The maintenance store's rules as tables of planted leftovers: for each row what an
// automatic pass and then a manual pass leave, and what the measuring before them counts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>

#include "StoreFixtures.h"
#include "editing/EditCopyRevision.h"
#include "editing/UnchangedViewReceipt.h"

namespace maint {
namespace {

using halvern::ArchiveMaintenanceStore;

// One planted item: whether it is there after the automatic pass and after the manual pass
// that follows, and whether the measuring before them counts it as removable.
struct Row {
    std::string what;
    fs::path item;
    // The automatic pass runs first, so true here and false in afterManual marks an item that only
    // the manual pass takes.
    bool afterAutomatic = false;
    bool afterManual = false;
    // Uncounted rows are checked too: expectRows compares exact totals, so an item measured
    // against expectation makes the sum too large.
    bool counted = false;
    fs::path counts{};  // what the measuring counts when not the item itself
};

// Runs the measuring and both passes over the rows and checks each against its expectations.
void expectRows(const ArchiveMaintenanceStore& store, const std::vector<Row>& rows, bool logsTable = false) {
    // Expected totals come from the files on disk, before a pass can delete them. A stage from the
    // fixture gives 3 files of 300 bytes, so 900 bytes and a count of one.
    int64_t bytes = 0;
    int count = 0;
    for (const Row& row : rows)
        if (row.counted) {
            bytes += treeBytes(row.counts.empty() ? row.item : row.counts);
            ++count;
        }
    const ArchiveMaintenanceStore::Sizes sizes = store.sizes();
    // A table is about either logs or folders. The other figure has to be zero, which shows that
    // the measuring does not mix the two.
    if (logsTable) {
        EXPECT_EQ(sizes.logs, bytes);
        EXPECT_EQ(sizes.logCount, count);
        EXPECT_EQ(sizes.temporary, 0);
    } else {
        EXPECT_EQ(sizes.temporary, bytes);
        EXPECT_EQ(sizes.directories, count);
        EXPECT_EQ(sizes.logs, 0);
    }
    // Checked before the first pass, since a removal by the measuring would otherwise look like
    // the work of the clean.
    for (const Row& row : rows) EXPECT_TRUE(present(row.item)) << row.what << ": the measuring removed it";

    // The order matters: the manual pass takes more, so running it first would leave the automatic
    // pass nothing to show.
    EXPECT_NO_THROW(store.clean(true));
    for (const Row& row : rows)
        EXPECT_EQ(present(row.item), row.afterAutomatic) << row.what << " after the automatic pass";
    EXPECT_NO_THROW(store.clean(false));
    for (const Row& row : rows)
        EXPECT_EQ(present(row.item), row.afterManual) << row.what << " after the manual pass";
}

class StoreRules : public StoreTest {};

// The marker's text, the folder's name and its mode are varied one at a time around a removable
// workspace, so a row that stays points to the one condition it breaks.
TEST_F(StoreRules, WorkspacesGoOnlyWhenTheirMarkerNamesAnEndedOwner) {
    const std::string ended = std::to_string(endedPid());
    // Has to live until both passes are over, as its destructor kills and reaps the process and
    // the owner would then count as ended.
    Sleeper running;
    // Holds an ended id, so a marker read through a link to it would wrongly make that workspace
    // look abandoned.
    const fs::path outside = root.path() / "owner";
    writeBytes(outside, ended);

    // A plus sign and leading zeros still give a valid id, but a space, a line break or a minus
    // sign does not. The length limit is met exactly: a 5-digit id gets 26 zeros for 31 bytes,
    // which is accepted, and 27 zeros for 32, which is not. 4294967298 is 2^32 + 2, so cutting it
    // to 32 bits would name process 2 instead of being refused.
    std::vector<Row> rows = {
        {"an ended owner", workspace(ended), false, false, true},
        {"the id with a line break", workspace(ended + "\n"), true, true, false},
        {"a space before the id", workspace(" " + ended), true, true, false},
        {"a plus before the id", workspace("+" + ended), false, false, true},
        {"0", workspace("0"), true, true, false},
        {"1", workspace("1"), true, true, false},
        {"a negative id", workspace("-" + ended), true, true, false},
        {"an empty marker", workspace(""), true, true, false},
        {"no marker", workspace(std::nullopt), true, true, false},
        {"31 bytes", workspace(std::string(31 - ended.size(), '0') + ended), false, false, true},
        {"32 bytes", workspace(std::string(32 - ended.size(), '0') + ended), true, true, false},
        {"an id beyond 32 bits", workspace("4294967298"), true, true, false},
        {"bytes that are not UTF-8", workspace(ended + "\xff"), true, true, false},
        {"a running owner", workspace(std::to_string(running.pid())), true, true, false},
        {"the second prefix", workspace("OrvaneHalvern-" + uuid(), ended), true, false, true},
        {"an unknown prefix", workspace("Nubrak-Scratch-" + uuid(), ended), true, true, false},
        {"group bits", workspace(ended, 0750), true, true, false},
        {"a rest that is not a UUID", workspace("Nubrak-Workspace-" + uuid() + "x", ended), true, true,
         false},
        {"changed less than a minute ago", workspace(ended, 0700, 5), true, false, true},
    };
    // A marker that is a link to a file holding an ended id.
    const fs::path linked = workspace(std::nullopt);
    fs::create_symlink(outside, linked / ".halvern-workspace-owner");
    // Adding an entry moved the folder's time to now. Without setting it back past one minute, the
    // automatic pass would keep the folder for its age and the row would prove nothing about the
    // link.
    setAge(linked, 120);
    rows.push_back({"a marker that is a link", linked, true, true, false});
    // Pending edits keep it, whatever the owner; the measuring lists it as kept.
    const fs::path pending = workspace(ended);
    // An empty file is enough: its presence counts, not its content.
    writeBytes(pending / ".pending-edits", "");
    setAge(pending, 120);
    rows.push_back({"pending edits", pending, true, true, false});
    // Pending edits as a folder, and as a dangling link: still there, still kept.
    const fs::path dangling = workspace(ended);
    // The target does not exist, so a check that follows links would report no pending edits and
    // let the workspace go.
    fs::create_symlink(root.path() / "nowhere", dangling / ".pending-edits");
    setAge(dangling, 120);
    rows.push_back({"pending edits as a dangling link", dangling, true, true, false});
    // A volume mounted inside: never removed, never counted.
    const fs::path mounted = workspace(ended);
    // The mount point has to exist before the mount. TearDown unmounts it before the root folder
    // is deleted.
    ASSERT_EQ(::mkdir((mounted / "volume").c_str(), 0700), 0);
    const bool mountedOk = mountTmpfs(mounted / "volume");
    setAge(mounted, 120);
    if (mountedOk) rows.push_back({"a volume mounted inside", mounted, true, true, false});

    const auto sizes = store().sizes();
    // Compared as a set, because the order in which the two workspaces are found does not matter
    // here.
    std::set<QUrl> kept(sizes.protectedLocations.begin(), sizes.protectedLocations.end());
    EXPECT_EQ(kept, (std::set<QUrl>{url(pending), url(dangling)}));
    // treeBytes gives 0 for an item that is gone, so the equality below could hold with nothing
    // measured at all.
    EXPECT_GT(sizes.recovery, 0);
    // The first holds 1000 scratch bytes and its marker. The second also counts the link itself,
    // whose size is the length of its target path.
    EXPECT_EQ(sizes.recovery, treeBytes(pending) + treeBytes(dangling));
    expectRows(store(), rows);
    EXPECT_EQ(readBytes(outside), ended);
}

// Starts from stages that are removable and then spoils one proof at a time: owner, identity,
// mode, name, size or path of the receipt. A stage that fails a proof keeps its receipt as well.
TEST_F(StoreRules, StagesGoOnlyWhenTheirReceiptProvesThemAbandoned) {
    const pid_t ended = endedPid();
    Sleeper running;
    std::vector<Row> rows;
    // Each prefix the project makes stages with, an ended owner: the folder and its receipt go.
    for (std::string_view prefix : tessiva::ArchiveStageReceipt::prefixes) {
        const fs::path made = stage(dest, std::string(prefix), ended);
        rows.push_back({std::string(prefix), made, false, false, true});
        // Not counted although it goes: the figures hold the stage's own 900 bytes and leave out
        // the receipt's.
        rows.push_back({std::string(prefix) + " receipt", receipts() / made.filename(), false, false, false});
    }
    // Expects folder and receipt to stay through both passes and to add nothing to the figures.
    const auto keptRow = [&](const std::string& what, const fs::path& made, bool receiptStays = true) {
        rows.push_back({what, made, true, true, false});
        rows.push_back({what + " receipt", receipts() / made.filename(), receiptStays, receiptStays, false});
    };
    keptRow("a running owner", stage(dest, ".orvwork-", running.pid()));
    const fs::path wrongInode = stage(dest, ".orv-export-", ended);
    // The path still leads to a folder, but not to the one recorded, as when another folder has
    // taken the name.
    editReceipt(wrongInode.filename(), [](tessiva::ArchiveStageReceipt& r) { ++r.inode; });
    keptRow("a wrong inode", wrongInode);
    const fs::path wrongBirth = stage(dest, ".orv-export-", ended);
    // One nanosecond off is enough to keep the stage: the birth time is compared exactly.
    editReceipt(wrongBirth.filename(), [](tessiva::ArchiveStageReceipt& r) { ++r.nanos; });
    keptRow("a wrong birth time", wrongBirth);
    const fs::path open = stage(dest, ".orvane-save-", ended);
    ::chmod(open.c_str(), 0755);
    setAge(open, 120);
    keptRow("a folder made 0755", open);
    // A receipt file named apart from the path it records.
    const fs::path apart = stage(dest, ".orv-create-", ended);
    // The new name has a known prefix and a valid UUID, so it is the mismatch with the recorded
    // path that keeps both.
    const std::string otherName = ".orv-create-" + uuid();
    fs::rename(receipts() / apart.filename(), receipts() / otherName);
    rows.push_back({"a receipt named apart", apart, true, true, false});
    rows.push_back({"a receipt named apart (its file)", receipts() / otherName, true, true, false});
    // A prefix the project does not make.
    const std::string unknownName = ".orvane-scratch-" + uuid();
    ASSERT_EQ(::mkdir((dest / unknownName).c_str(), 0700), 0);
    writeBytes(
        receipts() / unknownName,
        tessiva::ArchiveStageReceipt{fs::canonical(dest).string() + "/" + unknownName, ended, 1, 1, 0, 0}
            .encode());
    rows.push_back({"an unknown prefix", dest / unknownName, true, true, false});
    rows.push_back({"an unknown prefix receipt", receipts() / unknownName, true, true, false});
    // A receipt of 16,384 bytes is read; one byte more is not.
    const fs::path atLimit = stage(dest, ".tessiva-batch-", ended);
    std::string text = readBytes(receipts() / atLimit.filename());
    // Trailing spaces leave the content readable, so the length alone is tested. A receipt of 200
    // bytes would get 16,184 spaces.
    writeBytes(receipts() / atLimit.filename(), text + std::string(16384 - text.size(), ' '));
    rows.push_back({"a receipt of 16,384 bytes", atLimit, false, false, true});
    const fs::path overLimit = stage(dest, ".tessiva-batch-", ended);
    text = readBytes(receipts() / overLimit.filename());
    writeBytes(receipts() / overLimit.filename(), text + std::string(16385 - text.size(), ' '));
    keptRow("a receipt of 16,385 bytes", overLimit);
    // The path written through a linked parent.
    fs::create_directory_symlink(dest, root.path() / "linked");
    const fs::path throughLink = stage(dest, ".archive-drag-", ended);
    editReceipt(throughLink.filename(), [&](tessiva::ArchiveStageReceipt& r) {
        // Leads to the same folder with the same inode; just the spelling of the path differs from
        // the resolved one.
        r.path = (root.path() / "linked" / throughLink.filename()).string();
    });
    keptRow("a path through a linked parent", throughLink);
    // A volume mounted inside the stage.
    const fs::path mounted = stage(dest, ".orvwork-", ended);
    ASSERT_EQ(::mkdir((mounted / "volume").c_str(), 0700), 0);
    const bool mountedOk = mountTmpfs(mounted / "volume");
    setAge(mounted, 120);
    if (mountedOk) keptRow("a volume mounted inside", mounted);
    // Changed less than a minute ago: only the manual pass takes it.
    const fs::path fresh = stage(dest, ".orvwork-", ended, 5);
    rows.push_back({"changed less than a minute ago", fresh, true, false, true});
    // First receipts: the empty folder goes (with its receipt), a filled one stays.
    const auto early = [&](bool filled) {
        const std::string name = ".orvane-save-" + uuid();
        const fs::path folder = dest / name;
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        if (filled) writeBytes(folder / "data", "data");
        // The zeros stand where a full receipt identifies the folder, as this one is written
        // before the folder exists. Nothing then proves whose folder it is, so only an empty one
        // may go. The parent is resolved first, since a path through a link would be refused
        // anyway.
        writeBytes(receipts() / name,
                   tessiva::ArchiveStageReceipt{fs::canonical(dest).string() + "/" + name, ended, 0, 0, 0, 0}
                       .encode());
        setAge(folder, 120);
        return folder;
    };
    const fs::path emptyEarly = early(false);
    // Goes in the first pass but is not counted, not even as a directory.
    rows.push_back({"a first receipt, empty folder", emptyEarly, false, false, false});
    rows.push_back(
        {"a first receipt, empty folder (receipt)", receipts() / emptyEarly.filename(), false, false, false});
    keptRow("a first receipt, filled folder", early(true));
    // Temporary receipt names of an ended and of a running writer.
    const fs::path endedPartial =
        receipts() / (".orvane-save-" + uuid() + "." + std::to_string(ended) + ".partial");
    const fs::path livePartial =
        receipts() / (".orvane-save-" + uuid() + "." + std::to_string(running.pid()) + ".partial");
    // Cut-off content in both, so the writer's id in the file name has to decide.
    writeBytes(endedPartial, "{\"path\":");
    writeBytes(livePartial, "{\"path\":");
    rows.push_back({"a temporary receipt of an ended writer", endedPartial, false, false, false});
    rows.push_back({"a temporary receipt of a running writer", livePartial, true, true, false});

    // A receipt whose folder was deleted before the pass: left by the measuring, uncounted,
    // dropped by the first pass.
    const fs::path deleted = stage(dest, ".orv-export-", ended);
    // Leaves the receipt behind, pointing to a path that no longer exists.
    fs::remove_all(deleted);
    const fs::path deletedReceipt = receipts() / deleted.filename();
    const auto sizes = store().sizes();
    EXPECT_TRUE(present(deletedReceipt));
    // Stages that are kept do not appear among the protected locations, although many are planted
    // by now.
    EXPECT_TRUE(sizes.protectedLocations.isEmpty());
    rows.push_back({"the receipt of a deleted folder", deletedReceipt, false, false, false});
    expectRows(store(), rows);
}

// A copy folder as the edit copies write it: the copy and its view receipt.
struct CopyFolder {
    fs::path folder;
    fs::path copy;
};

class StoreCopies : public StoreTest {
protected:
    // Plants a source archive and a copy folder whose receipt records the revision of both files.
    // The receipt matches until a test changes something afterwards, so callers spoil the result
    // they get back.
    CopyFolder copyFolder(pid_t owner, pid_t viewer, int64_t receiptAge) {
        const fs::path source = root.path() / ("source-" + uuid() + ".zip");
        writeBytes(source, "PK archive");
        const fs::path folder = recovery / "编辑副本" / uuid();
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const fs::path copy = folder / "note.txt";
        writeBytes(copy, std::string(700, 'n'));
        halvern::UnchangedViewReceipt receipt;
        receipt.source = QUrl::fromLocalFile(q(source)).toString(QUrl::FullyEncoded);
        receipt.original = *halvern::EditCopyRevision::of(q(source));
        receipt.filename = QStringLiteral("note.txt");
        // Taken after the copy has its bytes; a revision read earlier would not match and the copy
        // would count as changed.
        receipt.initial = *halvern::EditCopyRevision::of(q(copy));
        receipt.owner = owner;
        receipt.viewer = viewer;
        writeBytes(folder / ".nubrak-view", receipt.encode());
        ::chmod((folder / ".nubrak-view").c_str(), 0600);
        // The receipt's own time decides the expiry: the folder's is set to the same 120 seconds
        // for every copy.
        setAge(folder / ".nubrak-view", receiptAge);
        // Comes last, because creating the receipt moved the folder's time to now.
        setAge(folder, 120);
        sources_[folder] = source;
        return {folder, copy};
    }
    std::map<fs::path, fs::path> sources_;
};

// One copy meets all conditions for removal, and each of the other four breaks a single one: age,
// viewer, content or number of files.
TEST_F(StoreCopies, ExpiredViewCopiesGoAndTheRestIsKeptUnderOneFolder) {
    const pid_t ended = endedPid();
    Sleeper running;
    // One day beyond the limit of seven; the young copy stays one day short of it.
    const int64_t eightDays = 8 * 86400;
    const CopyFolder expired = copyFolder(ended, ended, eightDays);
    const CopyFolder young = copyFolder(ended, ended, 6 * 86400);
    // The owner has ended, so the viewer alone keeps this copy.
    const CopyFolder viewing = copyFolder(ended, running.pid(), eightDays);
    const CopyFolder changed = copyFolder(ended, ended, eightDays);
    // 701 bytes instead of 700. Rewriting an existing file leaves the folder's time alone, so it
    // needs no setting back.
    writeBytes(changed.copy, std::string(701, 'm'));
    const CopyFolder crowded = copyFolder(ended, ended, eightDays);
    writeBytes(crowded.folder / "other.txt", "o");
    setAge(crowded.folder, 120);
    // A workspace with pending edits and a pending save, kept too: the order found is
    // workspaces, then the copies' folder once, then the pending saves.
    const fs::path pending = workspace(std::to_string(ended));
    writeBytes(pending / ".pending-edits", "");
    fs::create_directories(recovery / "待保存");
    writeBytes(recovery / "待保存" / "draft.7z", std::string(50, 'd'));

    const auto sizes = store().sizes();
    // Compared as a list, so the order counts, and the four kept copies must give one location
    // between them.
    EXPECT_EQ(sizes.protectedLocations,
              (QList<QUrl>{url(pending), url(recovery / "编辑副本"), url(recovery / "待保存")}));
    // The expired copy is missing from this sum: it belongs to the removable figure, and no byte
    // may be in both.
    EXPECT_EQ(sizes.recovery, treeBytes(pending) + treeBytes(young.folder) + treeBytes(viewing.folder) +
                                  treeBytes(changed.folder) + treeBytes(crowded.folder) +
                                  treeBytes(recovery / "待保存"));

    std::vector<Row> rows = {
        {"an expired copy", expired.folder, false, false, true},
        {"a receipt younger than seven days", young.folder, true, true, false},
        {"a running viewer", viewing.folder, true, true, false},
        {"a copy changed since", changed.folder, true, true, false},
        {"one more file in the folder", crowded.folder, true, true, false},
        {"the pending save", recovery / "待保存" / "draft.7z", true, true, false},
    };
    expectRows(store(), rows);
    // Includes the source of the expired copy: removing a copy must not touch the archive it came
    // from.
    for (const auto& [folder, source] : sources_) EXPECT_EQ(readBytes(source), "PK archive");
    EXPECT_TRUE(present(recovery / "编辑副本"));
}

// The ages bracket two limits: the automatic pass takes a log of eight days but not of five, the
// manual pass one of five but not of two. The file's time decides, not the date in its name, as
// the log named for the 5th outlasts the one for the 8th.
TEST_F(StoreRules, LogsGoByNameOwnerAndAge) {
    const auto log = [&](const std::string& name, int64_t days) {
        const fs::path file = logs / name;
        writeBytes(file, "2025-03-09T12:00:00Z storage cleanup\n");
        // The extra minute puts the file clearly past its whole number of days: 8 days become
        // 691,260 seconds.
        setAge(file, days * 86400 + 60);
        return file;
    };
    const fs::path outside = root.path() / "outside.log";
    writeBytes(outside, "theirs\n");
    // Old enough to go, so following the link would make it look like a log that is due.
    setAge(outside, 30 * 86400);
    const fs::path link = logs / "halvern-2025-01-02.log";
    fs::create_symlink(outside, link);
    // Sets the time of the link itself, so age is not what keeps it.
    setAge(link, 30 * 86400);
    const fs::path foreign = log("halvern-2025-01-03.log", 30);
    // The name and the age both fit, which leaves the owner as the reason to keep it. The test
    // stops here if the process may not give files away.
    ASSERT_EQ(::lchown(foreign.c_str(), 12345, 12345), 0);
    const fs::path folder = logs / "halvern-2025-01-04.log";
    fs::create_directory(folder);
    setAge(folder, 30 * 86400);
    // The rows with odd names are 30 days old, so that only the name can keep them.
    std::vector<Row> rows = {
        {"eight days old", log("halvern-2025-01-08.log", 8), false, false, true},
        {"five days old", log("halvern-2025-01-05.log", 5), true, false, true},
        {"two days old", log("halvern-2025-01-09.log", 2), true, true, false},
        {"a single-digit month", log("halvern-2025-1-09.log", 30), true, true, false},
        {"a single-digit day", log("halvern-2025-01-9.log", 30), true, true, false},
        {"compressed", log("halvern-2025-01-10.log.gz", 30), true, true, false},
        {"another name", log("other-2025-01-10.log", 30), true, true, false},
        {"a link", link, true, true, false},
        {"a foreign owner", foreign, true, true, false},
        {"a folder", folder, true, true, false},
    };
    // Two rows count, each a line of 37 bytes, so the figures must be 74 bytes and 2 logs.
    expectRows(store(), rows, true);
    EXPECT_EQ(readBytes(outside), "theirs\n");
}

// A base that is missing, empty, foreign or a link must neither throw nor stop the work on the
// other folders.
TEST_F(StoreRules, MissingFoldersGiveZerosAndNothingToDo) {
    const ArchiveMaintenanceStore missing(q(root.path() / "no-tmp"), q(root.path() / "no-logs"),
                                          q(root.path() / "no-recovery"));
    EXPECT_EQ(missing.sizes(), ArchiveMaintenanceStore::Sizes{});
    EXPECT_NO_THROW(missing.clean(true));
    EXPECT_NO_THROW(missing.clean(false));
    // No private base at all: the empty path finds nothing, logs and recovery still count.
    const fs::path old = logs / "halvern-2025-01-08.log";
    writeBytes(old, "x");
    setAge(old, 9 * 86400);
    const ArchiveMaintenanceStore noBase(QString(), q(logs), q(recovery));
    const auto sizes = noBase.sizes();
    EXPECT_EQ(sizes.logCount, 1);
    EXPECT_EQ(sizes.temporary, 0);
    // Nine days is old enough for the automatic pass, which must reach the logs even without a
    // base.
    noBase.clean(true);
    EXPECT_FALSE(present(old));
    // Folders that are foreign or links count as empty.
    const fs::path foreignTemp = root.path() / "foreign";
    ASSERT_EQ(::mkdir(foreignTemp.c_str(), 0700), 0);
    const fs::path ws = foreignTemp / ("Nubrak-Workspace-" + uuid());
    ASSERT_EQ(::mkdir(ws.c_str(), 0700), 0);
    writeBytes(ws / ".halvern-workspace-owner", std::to_string(endedPid()));
    // Done after planting. The workspace inside keeps its own owner and an ended marker, so the
    // base alone is the reason to leave it.
    ASSERT_EQ(::chown(foreignTemp.c_str(), 12345, 12345), 0);
    // Would be removed if the store were given temp itself; here it is reached just through the
    // link to temp.
    const fs::path inTemp = workspace(std::to_string(endedPid()));
    fs::create_directory_symlink(temp, root.path() / "temp-link");
    for (const fs::path& base : {foreignTemp, root.path() / "temp-link"}) {
        const ArchiveMaintenanceStore odd(q(base), q(logs), q(recovery));
        EXPECT_EQ(odd.sizes().directories, 0) << base;
        // The manual pass is the stricter check, as it would not spare a workspace for being
        // recent.
        EXPECT_NO_THROW(odd.clean(false));
    }
    EXPECT_TRUE(present(ws));
    EXPECT_TRUE(present(inTemp));
}

}  // namespace
}  // namespace maint
