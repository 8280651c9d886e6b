// Stages recorded before they are made: the receipt a made stage ends with, a taken name, the
// temporary receipt names, and the sweep of what ended processes left at each step.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "protocol/ArchiveScratch.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/Uuid.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

namespace {

class StageIntentTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and parent and work are built from
    // root, so root has to stay first.
    TempFolder root{"intent"};
    fs::path parent = root / "tmpbase";
    fs::path work = root / "work";

    void SetUp() override {
        ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
        // The receipts folder is made up front because receiptNames throws when there is no folder
        // to list.
        ASSERT_EQ(::mkdir(receipts().c_str(), 0700), 0);
    }
    fs::path receipts() const { return parent / std::string(ArchiveStageReceipt::folder); }
    // An unreadable file and undecodable text both come back as an empty optional, so tests check
    // it before using a field.
    std::optional<ArchiveStageReceipt> receiptOf(const std::string& name) const {
        auto text = ArchiveScratch::read(receipts() / name, ArchiveStageReceipt::readLimit);
        if (!text) return std::nullopt;
        return ArchiveStageReceipt::decode(*text);
    }
    std::vector<std::string> receiptNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(receipts()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no set order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Puts a receipt in place directly, which lets a test claim another process id or leave the
    // folder's identity at zero.
    void writeReceipt(const std::string& file, const ArchiveStageReceipt& receipt) {
        writeFile(receipts() / file, receipt.encode());
    }
};

// Gives the pid of a process that has ended and been reaped. Without the waitpid it would remain a
// zombie and still count as running.
pid_t endedProcess() {
    const pid_t child = ::fork();
    // _exit leaves without running the exit handlers and buffered output that the child inherited
    // from the test program.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace

TEST_F(StageIntentTest, AMadeStageEndsWithItsFullReceiptAndNoTemporaryOne) {
    const std::string name = ".orvane-save-" + newUuid();
    const fs::path stage = ArchiveStageIntent::makeStage(work, name, parent);
    EXPECT_EQ(stage, work / name);
    EXPECT_EQ(modeOf(stage), 0700);
    const auto receipt = receiptOf(name);
    ASSERT_TRUE(receipt);
    // The receipt written before the folder existed must by now be replaced by one that holds the
    // folder's identity.
    EXPECT_FALSE(ArchiveStageIntent::isIntent(*receipt));
    EXPECT_EQ(receipt->path, fs::canonical(stage).string());
    EXPECT_EQ(receipt->pid, ::getpid());
    // An exact match of the list also shows that no .partial file stayed behind.
    EXPECT_EQ(receiptNames(), std::vector<std::string>{name});
    ArchiveStageReceipt::discard(stage, parent);
    EXPECT_FALSE(present(stage));
    EXPECT_TRUE(receiptNames().empty());
}

TEST_F(StageIntentTest, ATakenNameThrowsAndLeavesNoReceipt) {
    const std::string name = ".orvane-save-" + newUuid();
    ASSERT_EQ(::mkdir((work / name).c_str(), 0700), 0);
    try {
        ArchiveStageIntent::makeStage(work, name, parent);
        FAIL() << "a taken name was made";
    } catch (const std::system_error& error) {
        // The error of the failed mkdir has to reach the caller. The receipt is recorded first, so
        // it must be taken back on this path, or it would point at a folder that belongs to
        // someone else.
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_TRUE(receiptNames().empty());
}

TEST(StageIntentNames, TemporaryReceiptNamesCarryTheirWriter) {
    const std::string stage = ".orvane-save-" + newUuid();
    struct Case {
        std::string name;
        std::optional<int32_t> writer;
    };
    // The writer's pid stands between the stage name and .partial and has to fit 32 signed bits:
    // 2147483647 is the largest, and one more gives nothing. The part in front must itself be a
    // valid stage name.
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

TEST_F(StageIntentTest, TheSweepRemovesWhatEndedProcessesLeftAtEachStep) {
    const pid_t ended = endedProcess();
    const std::string prefix = ".orvane-save-";
    const auto stageName = [&] { return prefix + newUuid(); };

    // A first receipt whose folder was made and left empty: both go.
    const std::string early = stageName();
    ASSERT_EQ(::mkdir((work / early).c_str(), 0700), 0);
    // The four zeros are device, inode, birth and nanos. A receipt without identity is a first
    // receipt, recorded before its folder was made.
    writeReceipt(early, {fs::canonical(work).string() + "/" + early, ended, 0, 0, 0, 0});
    // A first receipt whose folder was never made: the receipt goes.
    const std::string never = stageName();
    writeReceipt(never, {fs::canonical(work).string() + "/" + never, ended, 0, 0, 0, 0});
    // A first receipt whose folder already holds something: it is not the sweep's to empty.
    const std::string filled = stageName();
    ASSERT_EQ(::mkdir((work / filled).c_str(), 0700), 0);
    writeFile(work / filled / "data", "data");
    writeReceipt(filled, {fs::canonical(work).string() + "/" + filled, ended, 0, 0, 0, 0});
    // A full receipt of an ended process: the stage goes with everything in it.
    const std::string full = stageName();
    const fs::path fullStage = ArchiveStageIntent::makeStage(work, full, parent);
    writeFile(fullStage / "copy", "copy");
    auto fullReceipt = receiptOf(full);
    ASSERT_TRUE(fullReceipt);
    // Just the pid changes. Device, inode and birth time still fit the folder, so the sweep can
    // recognise it as the stage of an ended process.
    fullReceipt->pid = ended;
    writeReceipt(full, *fullReceipt);
    // A stage of this running process, and temporary receipts of an ended and a running writer.
    const std::string ours = stageName();
    const fs::path ourStage = ArchiveStageIntent::makeStage(work, ours, parent);
    // Neither temporary receipt has a stage folder, so the pid in the name is all the sweep can go
    // by.
    const std::string deadPartial = stageName() + "." + std::to_string(ended) + ".partial";
    const std::string livePartial = stageName() + "." + std::to_string(::getpid()) + ".partial";
    writeFile(receipts() / deadPartial, "");
    writeFile(receipts() / livePartial, "");
    // Another prefix is left to its own sweep.
    const std::string other = ".orvwork-" + newUuid();
    writeReceipt(other, {fs::canonical(work).string() + "/" + other, ended, 0, 0, 0, 0});

    ArchiveStageIntent::sweep(prefix, parent);

    EXPECT_FALSE(present(work / early));
    EXPECT_TRUE(present(work / filled / "data"));
    EXPECT_FALSE(present(fullStage));
    EXPECT_TRUE(present(ourStage));
    // The receipt of the filled folder stays together with the folder. Those of early, never and
    // full, and the temporary one of the ended writer, must be gone.
    std::vector<std::string> staying = {filled, ours, livePartial, other};
    std::sort(staying.begin(), staying.end());
    EXPECT_EQ(receiptNames(), staying);
    // This process still runs, so the sweep left its stage alone and the test removes it itself.
    ArchiveStageReceipt::discard(ourStage, parent);
}
