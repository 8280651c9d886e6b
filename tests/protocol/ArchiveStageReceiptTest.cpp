/*
 * Checks the receipts that let a later process clean up stage folders whose owner has died. A
 * receipt is a small JSON file named like the stage folder, holding its path, the owner's pid and
 * the folder's device, inode and birth time. Registration writes it, matches compares it with the
 * disk, and discard removes folder and receipt. Since discard empties the folder it is given,
 * callers have to ask matches first when the stage is not their own. Child processes are started
 * and killed to get real dead owners, and the later tests cover stages recorded before they are
 * made and their sweep.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>
#include <system_error>

#include "protocol/ArchiveScratch.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Uuid.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

namespace {

// A private parent for receipts and a private place for stage folders.
class StageReceiptTest : public ::testing::Test {
protected:
    // Declared first because parent and work are built from it.
    TempFolder root{"receipt"};
    fs::path parent = root / "tmpbase";
    fs::path work = root / "work";

    // The receipts folder is left out on purpose here: registering a stage has to create it. Tests
    // that list it or write into it beforehand make it themselves.
    void SetUp() override {
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    }
    // The name is spelled out, not taken from ArchiveStageReceipt::folder, so a change of the
    // constant shows up as a failure. Receipts already on disk would no longer be found under a
    // new name.
    fs::path receipts() const { return parent / ".Nubrak-Stages-v1"; }
    fs::path receiptOf(const fs::path& stage) const { return receipts() / stage.filename(); }

    // Makes the folder without registering it. The mode is set again by chmod because mkdir's mode
    // is cut by the umask.
    fs::path makeStage(const std::string& prefix = ".orvwork-", mode_t mode = 0700) {
        fs::path stage = work / (prefix + newUuid());
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a path.
        EXPECT_EQ(::mkdir(stage.c_str(), 0700), 0);
        ::chmod(stage.c_str(), mode);
        return stage;
    }
    // Empty both when the receipt cannot be read and when its text does not decode.
    std::optional<ArchiveStageReceipt> receiptFor(const fs::path& stage) const {
        auto text = ArchiveScratch::read(receiptOf(stage), ArchiveStageReceipt::readLimit);
        if (!text) return std::nullopt;
        return ArchiveStageReceipt::decode(*text);
    }
};

// Registers stage from a child process that then stays alive until it is
// killed; returns the child's pid once the receipt is written.
pid_t registerFromChild(const fs::path& stage, const fs::path& parent, bool makeFolder) {
    // The pipe carries a single byte that says the registration call has returned.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        // The child makes the folder itself when asked, as a real owner would. Exit codes 3 and 4
        // tell a failed mkdir from a failed write.
        if (makeFolder && ::mkdir(stage.c_str(), 0700) != 0) ::_exit(3);
        ArchiveStageReceipt::registerStage(stage, parent);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        // The child has to stay alive so that the caller can check the receipt while its owner
        // runs. pause returns after a handled signal, hence the loop.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own writing end by now. If the child dies early, no writer is
    // left, and read returns 0 instead of waiting for ever.
    const bool ok = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

// Reaping is part of the job: a killed but unreaped child keeps its pid and would still look alive
// to matches.
void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

TEST(ArchiveStageReceiptNames, ValidOnlyForKnownPrefixAndExactUuid) {
    const std::string uuid = newUuid();
    for (auto prefix : ArchiveStageReceipt::prefixes) {
        EXPECT_TRUE(ArchiveStageReceipt::valid(std::string(prefix) + uuid)) << prefix;
    }
    // Pins how many prefixes there are, so adding one has to be reflected here.
    EXPECT_EQ(ArchiveStageReceipt::prefixes.size(), 10u);
    std::string lower = uuid;
    for (auto& c : lower) c = static_cast<char>(tolower(c));
    struct Case {
        std::string name;
        bool valid;
    };
    // The UUID may be in either case, but the prefix must fit letter for letter. Two entries have
    // the right length and still fail: 36 dashes, and a UUID whose first and last characters
    // became braces, 1 + 34 + 1 = 36.
    const Case cases[] = {
        {".orvwork-" + lower, true},
        {".orvwork-" + uuid.substr(1), false},
        {".orvwork-" + uuid + "x", false},
        {".orvwork-" + uuid + "/", false},
        {".orvwork-not-a-uuid", false},
        {".orvwork-", false},
        {"orvwork-" + uuid, false},
        {".orv-work-" + uuid, false},
        {".Orvwork-" + uuid, false},
        {uuid, false},
        {"Nubrak-Workspace-" + uuid, false},
        {".orvwork-" + std::string(36, '-'), false},
        {".orvane-box-{" + uuid.substr(1, 34) + "}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveStageReceipt::valid(c.name), c.valid) << c.name;
}

TEST(ArchiveStageReceiptCoding, RoundTripsWithExactlySixKeysAndSixtyFourBitIdentity) {
    // Both identity numbers lie above the largest signed 64-bit value, and a double cannot hold
    // them exactly. The second is 2^64 - 16, which a double would round to 2^64. They survive just
    // when they are stored and read as unsigned integers.
    ArchiveStageReceipt receipt{"/tmp/x/.orvwork-" + newUuid(), 4321,       0xFFFF'FFFF'0000'0001ULL,
                                0xFFFF'FFFF'FFFF'FFF0ULL,       1700000000, 999999999};
    const nlohmann::json j = nlohmann::json::parse(receipt.encode());
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j.size(), 6u);
    for (auto key : {"path", "pid", "device", "inode", "birth", "nanos"}) EXPECT_TRUE(j.contains(key)) << key;
    // Compares all of the receipt's fields at once after encoding and decoding.
    EXPECT_EQ(ArchiveStageReceipt::decode(receipt.encode()), receipt);

    // A birth time of zero is what a file system without birth times gives, so it has to decode
    // like any other value.
    ArchiveStageReceipt zeroBirth{"/a/.orvwork-" + newUuid(), 2, 1, 2, 0, 0};
    EXPECT_EQ(ArchiveStageReceipt::decode(zeroBirth.encode()), zeroBirth);
}

TEST(ArchiveStageReceiptCoding, EveryKeyIsRequiredAndTyped) {
    const nlohmann::json full = {{"path", "/a/.orvwork-" + newUuid()},
                                 {"pid", 7},
                                 {"device", 3},
                                 {"inode", 9},
                                 {"birth", 100},
                                 {"nanos", 5}};
    // The unchanged object must decode; otherwise the refusals below would prove nothing about the
    // one key that was altered.
    ASSERT_TRUE(ArchiveStageReceipt::decode(full.dump()));
    for (auto key : {"path", "pid", "device", "inode", "birth", "nanos"}) {
        nlohmann::json missing = full;
        missing.erase(key);
        EXPECT_FALSE(ArchiveStageReceipt::decode(missing.dump())) << "without " << key;
        // A key that is present but null is as bad as a missing one.
        nlohmann::json null = full;
        null[key] = nullptr;
        EXPECT_FALSE(ArchiveStageReceipt::decode(null.dump())) << "null " << key;
    }
    struct Case {
        const char* key;
        nlohmann::json value;
    };
    // The large numbers test the range before any narrowing: 4294967296 is 2^32 and would become
    // pid 0 in 32 bits, and -2147483649 would become 2147483647. A device or inode of -1 would
    // turn into the largest unsigned value. Fractions, strings and booleans are refused, not
    // converted.
    const Case wrong[] = {
        {"path", 5},
        {"pid", "7"},
        {"pid", 1.5},
        {"pid", 4294967296LL},
        {"device", -1},
        {"inode", -1},
        {"inode", "9"},
        {"birth", 1.25},
        {"nanos", true},
        {"pid", -2147483649LL},
        // A stage is named by its absolute path: a relative one would be read from where the
        // sweep happens to stand.
        {"path", "a/.orvwork-" + newUuid()},
        {"path", ""},
    };
    for (const auto& c : wrong) {
        // Starts from the full object each time, so one wrong value is tested alone.
        nlohmann::json bad = full;
        bad[c.key] = c.value;
        EXPECT_FALSE(ArchiveStageReceipt::decode(bad.dump())) << c.key << " = " << c.value.dump();
    }
    nlohmann::json extra = full;
    extra["other"] = 1;  // unknown keys are ignored
    EXPECT_TRUE(ArchiveStageReceipt::decode(extra.dump()));
    EXPECT_FALSE(ArchiveStageReceipt::decode("[]"));
    EXPECT_FALSE(ArchiveStageReceipt::decode("{"));
    EXPECT_FALSE(ArchiveStageReceipt::decode(""));
    // A parser that stops at a zero byte would see valid JSON here. The whole text has to count.
    EXPECT_FALSE(ArchiveStageReceipt::decode(full.dump() + std::string(1, '\0') + "junk"));
}

TEST_F(StageReceiptTest, RegisterWritesReceiptNamedLikeTheFolderWithLinksResolved) {
    const fs::path stage = makeStage();
    // Register through a link to the work folder: the receipt keeps the real path.
    const fs::path link = root / "via-link";
    ASSERT_EQ(::symlink(work.c_str(), link.c_str()), 0);
    ArchiveStageReceipt::registerStage(link / stage.filename(), parent);

    // Any group or other bit on the new receipts folder would fail this.
    EXPECT_EQ(modeOf(receipts()) & 077, 0u);
    auto receipt = receiptFor(stage);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->path, stage.string());
    EXPECT_EQ(receipt->directory(), stage);
    EXPECT_EQ(receipt->pid, ::getpid());
    // The receipt's identity has to equal what privateDirectory reports now, as a later match
    // depends on the same four numbers.
    auto status = ArchiveScratch::privateDirectory(stage);
    ASSERT_TRUE(status);
    EXPECT_EQ(receipt->device, status->device);
    EXPECT_EQ(receipt->inode, status->inode);
    EXPECT_EQ(receipt->birth, status->birth);
    EXPECT_EQ(receipt->nanos, status->nanos);
    // Our own process still runs: never removable now.
    EXPECT_FALSE(receipt->matches(stage.filename().string()));
}

// Each folder has one thing wrong: the name, the mode, the type, or that it does not exist.
// registerStage must return normally for all of them, since an exception would fail the test, and
// leave no receipt.
TEST_F(StageReceiptTest, RegisterRecordsNothingForDoubtfulFolders) {
    const fs::path notUuid = work / ".orvwork-not-a-uuid";
    ASSERT_EQ(::mkdir(notUuid.c_str(), 0700), 0);
    const fs::path open = makeStage(".orvwork-", 0755);
    // A proper stage for the link to point at, so the link itself is the reason for refusal.
    const fs::path real = makeStage();
    const fs::path link = work / (".orvwork-" + newUuid());
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    const fs::path file = work / (".orvwork-" + newUuid());
    writeFile(file, "x");
    const fs::path missing = work / (".orvwork-" + newUuid());
    const fs::path unknownPrefix = makeStage(".other-");

    for (const auto& p : {notUuid, open, link, file, missing, unknownPrefix}) {
        ArchiveStageReceipt::registerStage(p, parent);
        EXPECT_FALSE(present(receiptOf(p))) << p;
    }
}

TEST_F(StageReceiptTest, RegisteringTwiceKeepsTheFirstReceipt) {
    const fs::path stage = work / (".orv-export-" + newUuid());
    // The first registration comes from another process, so the pid in the receipt shows whose
    // registration was kept.
    pid_t child = registerFromChild(stage, parent, true);
    ASSERT_GT(child, 0);
    killAndReap(child);
    const std::string first = readFile(receiptOf(stage));
    ASSERT_FALSE(first.empty());

    ArchiveStageReceipt::registerStage(stage, parent);
    // If the second call replaced the receipt, a folder left by a dead owner would seem to belong
    // to this running process and stay.
    EXPECT_EQ(readFile(receiptOf(stage)), first);
    EXPECT_EQ(receiptFor(stage)->pid, child);
}

TEST_F(StageReceiptTest, DoubtfulReceiptsFolderGetsNothingWritten) {
    // With group permissions.
    ASSERT_EQ(::mkdir(receipts().c_str(), 0700), 0);
    ::chmod(receipts().c_str(), 0770);
    const fs::path stage = makeStage();
    ArchiveStageReceipt::registerStage(stage, parent);
    EXPECT_FALSE(present(receiptOf(stage)));
    EXPECT_EQ(modeOf(receipts()), 0770u);  // never chmod-ed

    // As a link to a private folder.
    ASSERT_EQ(::rmdir(receipts().c_str()), 0);
    const fs::path elsewhere = root / "elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), receipts().c_str()), 0);
    ArchiveStageReceipt::registerStage(stage, parent);
    // Following the link would have put the receipt here.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// forget drops the receipt, not the folder. It must wait until the name is free, or a folder left
// on disk would have no record for a later clean-up.
TEST_F(StageReceiptTest, ForgetKeepsReceiptWhileTheFolderExists) {
    const fs::path stage = makeStage(".tessiva-batch-");
    ArchiveStageReceipt::registerStage(stage, parent);
    ASSERT_TRUE(present(receiptOf(stage)));

    ArchiveStageReceipt::forget(stage, parent);
    EXPECT_TRUE(present(receiptOf(stage)));

    // Replaced by a dangling link of the same name: something still exists.
    ASSERT_EQ(::rmdir(stage.c_str()), 0);
    // A check that follows links would call this name free. The link has to be looked at itself.
    ASSERT_EQ(::symlink("/nonexistent", stage.c_str()), 0);
    ArchiveStageReceipt::forget(stage, parent);
    EXPECT_TRUE(present(receiptOf(stage)));

    ASSERT_EQ(::unlink(stage.c_str()), 0);
    ArchiveStageReceipt::forget(stage, parent);
    EXPECT_FALSE(present(receiptOf(stage)));
}

// Follows a crash from start to end: an owner registers, leaves a half-filled stage and is killed,
// and another process then recognises and removes it.
TEST_F(StageReceiptTest, KilledOwnerMatchesAndDiscardRemovesFolderAndReceipt) {
    const fs::path stage = work / (".orvwork-" + newUuid());
    pid_t child = registerFromChild(stage, parent, true);
    ASSERT_GT(child, 0);
    writeFile(stage / "partial.bin", std::string(1000, 'x'));
    ASSERT_EQ(::mkdir((stage / "sub").c_str(), 0700), 0);
    writeFile(stage / "sub" / "more", "y");

    auto receipt = receiptFor(stage);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->pid, child);
    const std::string name = stage.filename().string();
    // All the other conditions hold already, so the running owner is what prevents the match here.
    EXPECT_FALSE(receipt->matches(name)) << "the owner still runs";

    killAndReap(child);
    EXPECT_TRUE(receipt->matches(name));
    // The receipt is judged together with the file name it was found under, so one stored under
    // another stage's name is refused.
    EXPECT_FALSE(receipt->matches(".orvwork-" + newUuid())) << "another receipt file name";

    // The stage holds a file and a folder with content, so the removal has to go through all
    // levels.
    ArchiveStageReceipt::discard(stage, parent);
    EXPECT_FALSE(present(stage));
    EXPECT_FALSE(present(receiptOf(stage)));
}

TEST_F(StageReceiptTest, ReplacedFolderNeverMatches) {
    const fs::path stage = work / (".orvwork-" + newUuid());
    pid_t child = registerFromChild(stage, parent, true);
    ASSERT_GT(child, 0);
    killAndReap(child);
    auto receipt = receiptFor(stage);
    ASSERT_TRUE(receipt);
    const std::string name = stage.filename().string();
    // Confirms a match before the swap, so the refusal afterwards comes from the replaced folder.
    ASSERT_TRUE(receipt->matches(name));

    // A new folder is made while the old one still exists (so its inode
    // differs), then takes the old one's name.
    const fs::path replacement = work / "replacement";
    ASSERT_EQ(::mkdir(replacement.c_str(), 0700), 0);
    writeFile(replacement / "keep.txt", "user data");
    ASSERT_EQ(::rmdir(stage.c_str()), 0);
    ASSERT_EQ(::rename(replacement.c_str(), stage.c_str()), 0);
    // States what the test rests on: with equal inode numbers the check below would not be about
    // the inode.
    EXPECT_NE(inodeOf(stage), receipt->inode);

    EXPECT_FALSE(receipt->matches(name));
    // What the clean-up does with a receipt: remove only on a match.
    if (receipt->matches(name)) ArchiveStageReceipt::discard(stage, parent);
    EXPECT_EQ(readFile(stage / "keep.txt"), "user data");

    // Same inode and device but another birth time (a recycled inode) fails too.
    ArchiveStageReceipt recycled = *receipt;
    recycled.inode = inodeOf(stage);
    recycled.birth -= 1;
    EXPECT_FALSE(recycled.matches(name));
}

TEST_F(StageReceiptTest, MovedOrLinkedPathsNeverMatch) {
    const fs::path stage = work / (".orvwork-" + newUuid());
    pid_t child = registerFromChild(stage, parent, true);
    ASSERT_GT(child, 0);
    killAndReap(child);
    auto receipt = receiptFor(stage);
    ASSERT_TRUE(receipt);
    const std::string name = stage.filename().string();
    ASSERT_TRUE(receipt->matches(name));

    const fs::path link = root / "link";
    ASSERT_EQ(::symlink(work.c_str(), link.c_str()), 0);
    struct Case {
        const char* what;
        std::string path;
    };
    // All but the relative path reach the very folder that was recorded, with the same inode and a
    // dead owner. They are refused for their spelling, as the path must equal its own resolved
    // form.
    const Case cases[] = {
        {"symbolic link in the path", (link / name).string()},
        {"dot component", (work / "." / name).string()},
        {"dot-dot component", (work / ".." / "work" / name).string()},
        {"double slash", work.string() + "//" + name},
        {"trailing slash", stage.string() + "/"},
        {"relative", "work/" + name},
    };
    for (const auto& c : cases) {
        ArchiveStageReceipt altered = *receipt;
        altered.path = c.path;
        EXPECT_FALSE(altered.matches(name)) << c.what;
    }
    // A valid receipt but for its pid. The values 1, 0 and -3 do not name an ordinary ended
    // process, so they must not permit a removal.
    ArchiveStageReceipt lowPid = *receipt;
    for (int32_t pid : {1, 0, -3}) {
        lowPid.pid = pid;
        EXPECT_FALSE(lowPid.matches(name)) << pid;
    }

    // Moved away: the recorded path no longer holds it.
    const fs::path moved = work / (".orvwork-" + newUuid());
    // A rename keeps the inode and the birth time, so identity alone would still fit the moved
    // folder.
    ASSERT_EQ(::rename(stage.c_str(), moved.c_str()), 0);
    EXPECT_FALSE(receipt->matches(name));
    ArchiveStageReceipt followed = *receipt;
    // Path and identity now agree with the moved folder, but the name passed in is the old one,
    // and that has to be enough to refuse.
    followed.path = moved.string();
    EXPECT_FALSE(followed.matches(name)) << "the receipt file's name must be the folder's";

    // A folder opened to the group after the crash is not touched either.
    ASSERT_EQ(::rename(moved.c_str(), stage.c_str()), 0);
    // With the folder back in place the receipt matches again, which leaves the mode as the sole
    // cause of the next refusal.
    ASSERT_TRUE(receipt->matches(name));
    ::chmod(stage.c_str(), 0750);
    EXPECT_FALSE(receipt->matches(name));
}

TEST_F(StageReceiptTest, DiscardNeverFollowsLinksOutOfTheStage) {
    const fs::path outside = root / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    writeFile(outside / "precious", "keep");
    const fs::path stage = makeStage();
    ArchiveStageReceipt::registerStage(stage, parent);
    // One link leads to a folder and one to a file. Both must be unlinked as entries of the stage,
    // without entering the folder or touching the file behind them.
    ASSERT_EQ(::symlink(outside.c_str(), (stage / "to-outside").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "precious").c_str(), (stage / "to-file").c_str()), 0);

    ArchiveStageReceipt::discard(stage, parent);
    EXPECT_FALSE(present(stage));
    EXPECT_FALSE(present(receiptOf(stage)));
    EXPECT_EQ(readFile(outside / "precious"), "keep");
}

TEST_F(StageReceiptTest, DefaultParentIsTheUserTemporaryDirectory) {
    // Points TMPDIR at the test's own parent for the length of this test. The receipt is looked
    // for there, so the calls without a parent pass just when they use that variable.
    EnvGuard tmpdir("TMPDIR", parent.string());
    const fs::path stage = makeStage(".orvane-box-");
    ArchiveStageReceipt::registerStage(stage);
    EXPECT_TRUE(present(receiptOf(stage)));
    ArchiveStageReceipt::discard(stage);
    EXPECT_FALSE(present(stage));
    EXPECT_FALSE(present(receiptOf(stage)));
}

namespace {

// The names in the receipts folder, sorted.
std::vector<std::string> receiptNames(const fs::path& receipts) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(receipts))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Stores a receipt without registering it and replaces one that is there, which lets a test change
// the owner of a real stage.
void writeReceiptFile(const fs::path& receipts, const std::string& file, const ArchiveStageReceipt& receipt) {
    writeFile(receipts / file, receipt.encode());
}

// The child is reaped before its pid is returned, so the pid belongs to no process, not even a
// zombie.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

// ---- Stages recorded before they are made (ArchiveStageIntent) -------------------------

TEST_F(StageReceiptTest, AMadeStageEndsWithItsFullReceiptAndNoTemporaryOne) {
    const std::string name = ".orvane-save-" + newUuid();
    // This fixture has not made the receipts folder, so makeStage has to work from an empty
    // parent.
    const fs::path stage = ArchiveStageIntent::makeStage(work, name, parent);
    EXPECT_EQ(stage, work / name);
    EXPECT_EQ(modeOf(stage), 0700);
    const auto receipt = receiptFor(work / name);
    ASSERT_TRUE(receipt);
    // An intent receipt lacks the folder's identity. Once the stage exists, the full receipt has
    // to have taken its place.
    EXPECT_FALSE(ArchiveStageIntent::isIntent(*receipt));
    EXPECT_EQ(receipt->path, fs::canonical(stage).string());
    EXPECT_EQ(receipt->pid, ::getpid());
    EXPECT_EQ(receiptNames(receipts()), std::vector<std::string>{name});
    ArchiveStageReceipt::discard(stage, parent);
    EXPECT_FALSE(present(stage));
    EXPECT_TRUE(receiptNames(receipts()).empty());
}

TEST_F(StageReceiptTest, ATakenNameThrowsAndLeavesNoReceipt) {
    // Made by hand so that the last check can list it even if makeStage leaves nothing there.
    ASSERT_EQ(::mkdir(receipts().c_str(), 0700), 0);
    const std::string name = ".orvane-save-" + newUuid();
    ASSERT_EQ(::mkdir((work / name).c_str(), 0700), 0);
    try {
        ArchiveStageIntent::makeStage(work, name, parent);
        FAIL() << "a taken name was made";
    } catch (const std::system_error& error) {
        // The caller needs the real errno value to see that the name was taken and nothing else
        // went wrong.
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_TRUE(receiptNames(receipts()).empty());
}

TEST(StageIntentNames, TemporaryReceiptNamesCarryTheirWriter) {
    const std::string stage = ".orvane-save-" + newUuid();
    struct Case {
        std::string name;
        std::optional<int32_t> writer;
    };
    // The two large numbers stand on either side of the 32-bit limit: 2147483647 is taken, while
    // 2147483648 is refused and not wrapped to a negative pid.
    const Case cases[] = {
        {stage + ".1234.partial", 1234},
        {stage + ".2147483647.partial", 2147483647},
        {stage + ".2147483648.partial", std::nullopt},
        {stage + ".12a.partial", std::nullopt},
        {stage + "..partial", std::nullopt},
        {stage + ".1234", std::nullopt},
        {stage, std::nullopt},
        {".orvane-save-not-a-uuid.1234.partial", std::nullopt},
        {".partial", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveStageIntent::partialWriter(c.name), c.writer) << c.name;
}

TEST_F(StageReceiptTest, TheSweepRemovesWhatEndedProcessesLeftAtEachStep) {
    ASSERT_EQ(::mkdir(receipts().c_str(), 0700), 0);
    // One dead pid serves as the owner of all the leftovers, so the cases differ just in how far
    // the owner had got.
    const pid_t ended = endedProcess();
    const std::string prefix = ".orvane-save-";
    const auto stageName = [&] { return prefix + newUuid(); };

    // A first receipt whose folder was made and left empty: both go.
    const std::string early = stageName();
    ASSERT_EQ(::mkdir((work / early).c_str(), 0700), 0);
    // The path begins with the resolved work folder because a receipt records its stage with links
    // resolved.
    writeReceiptFile(receipts(), early, {fs::canonical(work).string() + "/" + early, ended, 0, 0, 0, 0});
    // A first receipt whose folder was never made: the receipt goes.
    const std::string never = stageName();
    writeReceiptFile(receipts(), never, {fs::canonical(work).string() + "/" + never, ended, 0, 0, 0, 0});
    // A first receipt whose folder already holds something: it is not the sweep's to empty.
    const std::string filled = stageName();
    ASSERT_EQ(::mkdir((work / filled).c_str(), 0700), 0);
    writeFile(work / filled / "data", "data");
    writeReceiptFile(receipts(), filled, {fs::canonical(work).string() + "/" + filled, ended, 0, 0, 0, 0});
    // A full receipt of an ended process: the stage goes with everything in it.
    const std::string full = stageName();
    const fs::path fullStage = ArchiveStageIntent::makeStage(work, full, parent);
    writeFile(fullStage / "copy", "copy");
    auto fullReceipt = receiptFor(work / full);
    ASSERT_TRUE(fullReceipt);
    // The stage was really made by this process. Changing the pid alone keeps the identity valid
    // and turns it into one left by a dead owner.
    fullReceipt->pid = ended;
    writeReceiptFile(receipts(), full, *fullReceipt);
    // A stage of this running process, and temporary receipts of an ended and a running writer.
    const std::string ours = stageName();
    const fs::path ourStage = ArchiveStageIntent::makeStage(work, ours, parent);
    // The pid in the file name decides here, as the files are empty and could not be decoded.
    const std::string deadPartial = stageName() + "." + std::to_string(ended) + ".partial";
    const std::string livePartial = stageName() + "." + std::to_string(::getpid()) + ".partial";
    writeFile(receipts() / deadPartial, "");
    writeFile(receipts() / livePartial, "");
    // Another prefix is left to its own sweep.
    const std::string other = ".orvwork-" + newUuid();
    writeReceiptFile(receipts(), other, {fs::canonical(work).string() + "/" + other, ended, 0, 0, 0, 0});

    // Limited to one prefix; no owner is given, so each receipt's own pid decides.
    ArchiveStageIntent::sweep(prefix, parent);

    EXPECT_FALSE(present(work / early));
    EXPECT_TRUE(present(work / filled / "data"));
    EXPECT_FALSE(present(fullStage));
    EXPECT_TRUE(present(ourStage));
    // Exactly these four remain: the receipt of the folder that is not empty, that of the running
    // process, the running writer's temporary one, and the one with another prefix.
    std::vector<std::string> staying = {filled, ours, livePartial, other};
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(receiptNames(receipts()), staying);
    ArchiveStageReceipt::discard(ourStage, parent);
}

TEST_F(StageReceiptTest, TheSweepOfOneEndedOwnerLeavesWhatOthersLeft) {
    ASSERT_EQ(::mkdir(receipts().c_str(), 0700), 0);
    const pid_t owner = endedProcess();
    // Both owners are dead, so a sweep that asked just whether a process has ended would take the
    // leftovers of both.
    const pid_t other = endedProcess();
    // Two ended processes each left a receipt whose folder is gone, a stage and a temporary
    // receipt: the owner's go, the other's stay.
    std::vector<std::string> others;
    std::vector<fs::path> otherStages;
    std::vector<fs::path> ownerStages;
    for (const pid_t pid : {owner, other}) {
        // This folder is never made, so the receipt stands for an owner that ended before its
        // mkdir.
        const std::string gone = ".orvwork-" + newUuid();
        writeReceiptFile(receipts(), gone, {fs::canonical(work).string() + "/" + gone, pid, 0, 0, 0, 0});
        const std::string full = ".orvwork-" + newUuid();
        const fs::path stage = ArchiveStageIntent::makeStage(work, full, parent);
        writeFile(stage / "data", "data");
        auto receipt = receiptFor(stage);
        ASSERT_TRUE(receipt);
        // The stage was made by this process and is handed to the dead one by its pid, with the
        // folder's identity unchanged.
        receipt->pid = pid;
        writeReceiptFile(receipts(), full, *receipt);
        const std::string partial = ".orvwork-" + newUuid() + "." + std::to_string(pid) + ".partial";
        writeFile(receipts() / partial, "");
        (pid == owner ? ownerStages : otherStages).push_back(stage);
        // What has to survive is noted while it is made: three names for the other owner, one for
        // each kind of leftover.
        if (pid == other) others.insert(others.end(), {gone, full, partial});
    }

    // The empty prefix does not narrow the sweep, as the .orvwork- stages are still taken. The
    // third argument limits it to what this one process left.
    ArchiveStageIntent::sweep({}, parent, owner);

    EXPECT_FALSE(present(ownerStages.front()));
    EXPECT_TRUE(present(otherStages.front() / "data"));
    std::sort(others.begin(), others.end());
    // An exact comparison shows both halves at once: the owner's three files are gone and the
    // other's three are all there.
    EXPECT_EQ(receiptNames(receipts()), others);
}
