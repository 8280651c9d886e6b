// The storage figures against what a manual clean ("立即清理") then removes, as a table of
// planted leftovers: each case gives the bytes the removable and the kept figures must show
// (every byte once, however many listed places reach it), the kept locations listed, and
// which items the clean takes and which it leaves. After the clean the removable figure is
// zero: the clean took everything it had listed, and nothing in use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "StoreFixtures.h"
#include "editing/EditCopyRevision.h"
#include "editing/WrittenBackReceipt.h"

namespace maint {
namespace {

using halvern::ArchiveMaintenanceStore;
using halvern::WrittenBackReceipt;

// What one case planted and what it expects.
struct Planted {
    int64_t removable = 0;        // the removable figure (temporary), each file once
    int64_t kept = 0;             // the recovery figure
    QList<QUrl> locations;        // the kept locations listed
    std::vector<fs::path> taken;  // gone after the clean
    std::vector<fs::path> left;   // still there after the clean, unchanged
};

// The id of a process that runs for the whole case (a sleep of the test's).
pid_t runningPid = 0;

class StoreFigures : public StoreTest {
public:
    using StoreTest::dest;
    using StoreTest::receipts;
    using StoreTest::recovery;
    using StoreTest::stage;
    using StoreTest::workspace;

    fs::path logFolder() const { return logs; }
    // A file of exactly `size` bytes.
    fs::path file(const fs::path& path, int64_t size, char fill) {
        writeBytes(path, std::string(size_t(size), fill));
        return path;
    }
    // An abandoned workspace holding only its marker (the ended owner) and what the case adds.
    fs::path emptyWorkspace() {
        const fs::path folder = workspace(ownerText);
        fs::remove(folder / "scratch.bin");
        return folder;
    }
    int64_t markerBytes() const { return int64_t(ownerText.size()); }
    // A copy folder whose copy went back into its archive, noted for owner.
    fs::path writtenBackCopy(int32_t owner, int64_t size) {
        const fs::path folder = recovery / "编辑副本" / uuid();
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const fs::path copy = file(folder / "report.txt", size, 'r');
        WrittenBackReceipt receipt;
        receipt.filename = QStringLiteral("report.txt");
        receipt.written = *halvern::EditCopyRevision::of(q(copy));
        receipt.owner = owner;
        writeBytes(folder / WrittenBackReceipt::name, receipt.encode());
        ::chmod((folder / WrittenBackReceipt::name).c_str(), 0600);
        return folder;
    }
    int64_t noteBytes(const fs::path& folder) const {
        struct stat st {};
        return ::lstat((folder / WrittenBackReceipt::name).c_str(), &st) == 0 ? st.st_size : 0;
    }

    pid_t ended = endedPid();
    std::string ownerText = std::to_string(ended);
};

struct Case {
    const char* what;
    std::function<Planted(StoreFigures&)> plant;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.what; }

class StoreFiguresTable : public StoreFigures, public ::testing::WithParamInterface<Case> {};

TEST_P(StoreFiguresTable, EachByteOnceAndTheCleanTakesWhatWasListed) {
    Sleeper running;
    runningPid = running.pid();
    const Planted planted = GetParam().plant(*this);
    std::map<fs::path, std::map<std::string, std::string>> before;
    for (const fs::path& item : planted.left) before[item] = tree(item);

    const ArchiveMaintenanceStore::Sizes sizes = store().sizes();
    EXPECT_EQ(sizes.temporary, planted.removable);
    EXPECT_EQ(sizes.recovery, planted.kept);
    EXPECT_EQ(sizes.protectedLocations, planted.locations);
    EXPECT_EQ(sizes.logs, 0);

    EXPECT_NO_THROW(store().clean(false));
    for (const fs::path& item : planted.taken) EXPECT_FALSE(present(item)) << item << " stayed";
    for (const fs::path& item : planted.left) {
        EXPECT_TRUE(present(item)) << item << " went";
        EXPECT_EQ(tree(item), before[item]) << item;
    }
    // Nothing it listed as removable is left, and what is kept is the same.
    const ArchiveMaintenanceStore::Sizes after = store().sizes();
    EXPECT_EQ(after.temporary, 0);
    EXPECT_EQ(after.recovery, planted.kept);
    EXPECT_EQ(after.protectedLocations, planted.locations);
}

const Case cases[] = {
    {"a stage inside an abandoned workspace",
     [](StoreFigures& t) {
         const fs::path outer = t.emptyWorkspace();
         t.file(outer / "big.bin", 120000, 'b');
         // Both listed: the workspace, and the stage through its receipt.
         const fs::path inner = t.stage(outer, ".orv-export-", t.ended);
         const fs::path receipt = t.receipts() / inner.filename();
         return Planted{120000 + 3 * 300 + t.markerBytes(), 0, {}, {outer, inner, receipt}, {}};
     }},
    {"a file hard-linked into two abandoned workspaces",
     [](StoreFigures& t) {
         const fs::path first = t.emptyWorkspace();
         const fs::path second = t.emptyWorkspace();
         t.file(first / "shared.bin", 50000, 'h');
         EXPECT_EQ(::link((first / "shared.bin").c_str(), (second / "shared.bin").c_str()), 0);
         t.file(second / "own.bin", 10, 'o');
         return Planted{50000 + 10 + 2 * t.markerBytes(), 0, {}, {first, second}, {}};
     }},
    {"a stage with its receipt",
     [](StoreFigures& t) {
         const fs::path staged = t.stage(t.dest, ".orv-export-", t.ended);
         return Planted{3 * 300, 0, {}, {staged, t.receipts() / staged.filename()}, {}};
     }},
    {"a written-back edit copy",
     [](StoreFigures& t) {
         const fs::path folder = t.writtenBackCopy(t.ended, 4000);
         return Planted{4000 + t.noteBytes(folder), 0, {}, {folder}, {}};
     }},
    {"a live edit copy still in use",
     [](StoreFigures& t) {
         // Written back by this very process, which still watches it.
         const fs::path folder = t.recovery / "编辑副本" / uuid();
         EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
         const fs::path copy = t.file(folder / "live.txt", 3000, 'l');
         WrittenBackReceipt::record(q(copy), *halvern::EditCopyRevision::of(q(copy)));
         EXPECT_TRUE(present(folder / WrittenBackReceipt::name));
         return Planted{0, 3000 + t.noteBytes(folder), {url(t.recovery / "编辑副本")}, {}, {folder}};
     }},
    {"a written-back copy edited again since",
     [](StoreFigures& t) {
         const fs::path folder = t.writtenBackCopy(t.ended, 2000);
         t.file(folder / "report.txt", 2100, 'e');
         return Planted{0, 2100 + t.noteBytes(folder), {url(t.recovery / "编辑副本")}, {}, {folder}};
     }},
    {"a written-back copy whose watcher still runs",
     [](StoreFigures& t) {
         const fs::path folder = t.writtenBackCopy(runningPid, 1500);
         return Planted{0, 1500 + t.noteBytes(folder), {url(t.recovery / "编辑副本")}, {}, {folder}};
     }},
    {"an old log hard-linked into an abandoned workspace",
     [](StoreFigures& t) {
         const fs::path folder = t.emptyWorkspace();
         const fs::path log = t.file(t.logFolder() / "halvern-2025-01-03.log", 900, 'g');
         setAge(log, 30 * 86400);
         EXPECT_EQ(::link(log.c_str(), (folder / "copy.log").c_str()), 0);
         // The workspace counts the file first: the log adds nothing of its own.
         return Planted{900 + t.markerBytes(), 0, {}, {folder, log}, {}};
     }},
    {"a kept workspace that hard-links a file of a removable one",
     [](StoreFigures& t) {
         const fs::path gone = t.emptyWorkspace();
         t.file(gone / "data.bin", 7000, 'd');
         const fs::path pending = t.emptyWorkspace();
         t.file(pending / ".pending-edits", 0, 'p');
         EXPECT_EQ(::link((gone / "data.bin").c_str(), (pending / "data.bin").c_str()), 0);
         t.file(pending / "edit.bin", 600, 'e');
         // The clean frees nothing of the shared file: it counts once, with what is kept, and
         // the kept figure is the same after the clean.
         return Planted{t.markerBytes(), 7000 + 600 + t.markerBytes(), {url(pending)}, {gone}, {pending}};
     }},
};

INSTANTIATE_TEST_SUITE_P(Leftovers, StoreFiguresTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
}  // namespace maint
