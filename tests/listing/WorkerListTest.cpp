// The "list" and "sourceVolumes" orders through the built worker, over real pipes with the
// protocol's channel, as the application sends them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ListingSupport.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"
#include "support/Processes.h"
#include "support/WorkerProcess.h"

using namespace tessiva;
using namespace listing_test;

namespace {

std::vector<TransferEntry> transfer(const std::vector<ArchiveEntry>& rows) {
    std::vector<TransferEntry> entries;
    for (const auto& row : rows) entries.push_back({row.path, row.isDirectory, row.size, row.modified});
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return entries;
}

}  // namespace

class WorkerListTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        src_ = makeTree(dir_ / "src");
        environment_ = {{"TMPDIR", base_.string()}};
    }

    // Runs one order to its end; returns every reply and checks the exit status.
    std::vector<ArchiveReply> exchange(ArchiveOrder order, std::optional<std::string> password = {}) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"), environment_);
        worker.sendRequest(testsupport::request(std::move(order), std::move(password)));
        auto replies = worker.readUntilFinal();
        EXPECT_EQ(worker.wait(), 0);
        return replies;
    }

    fs::path src_;
    std::map<std::string, std::optional<std::string>> environment_;
};

TEST_F(WorkerListTest, ListsAZip) {
    must({"7zz", "a", "-bd", "-tzip", (dir_ / "t.zip").string(), "docs", "empty", "top.bin"}, src_);
    const auto replies = exchange(ArchiveOrder::List{dir_ / "t.zip"});
    const auto* entries = replies.back().as<ArchiveReply::Entries>();
    ASSERT_NE(entries, nullptr) << replies.back().caseName();
    auto got = entries->entries;
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(got, transfer(treeRows()));
}

TEST_F(WorkerListTest, HeaderEncryptedSevenZipThroughTheSevenZipRoute) {
    must({"7zz", "a", "-bd", "-mhe=on", "-psecret", (dir_ / "enc.7z").string(), "docs", "empty", "top.bin"},
         src_);
    for (const std::optional<std::string>& password :
         {std::optional<std::string>(), std::optional<std::string>("bad")}) {
        const auto replies = exchange(ArchiveOrder::List{dir_ / "enc.7z"}, password);
        const auto* failure = replies.back().as<ArchiveReply::Failure>();
        ASSERT_NE(failure, nullptr) << replies.back().caseName();
        EXPECT_EQ(failure->message, "归档需要口令或口令不正确。");
    }

    const auto replies = exchange(ArchiveOrder::List{dir_ / "enc.7z"}, "secret");
    const auto* entries = replies.back().as<ArchiveReply::Entries>();
    ASSERT_NE(entries, nullptr) << replies.back().caseName();
    auto got = entries->entries;
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(got, transfer(treeRows()));
    // The 7zz run's work folder was announced, and is gone again.
    int announced = 0;
    for (const auto& reply : replies)
        if (const auto* temporary = reply.as<ArchiveReply::Temporary>()) {
            ++announced;
            EXPECT_FALSE(fs::exists(temporary->folder)) << temporary->folder;
        }
    EXPECT_GE(announced, 1);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WorkerListTest, RefusalsArriveAsTheirExactText) {
    python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('../evil.txt', 'x')
)",
           {(dir_ / "evil.zip").string()});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"evil.zip", "归档路径超出目标目录：../evil.txt"},
        {"missing.7z.003", "缺少分卷入口文件：missing.7z.001"},
    };
    for (const auto& [name, message] : cases) {
        const auto replies = exchange(ArchiveOrder::List{dir_ / name});
        const auto* failure = replies.back().as<ArchiveReply::Failure>();
        ASSERT_NE(failure, nullptr) << name;
        EXPECT_EQ(failure->message, message) << name;
    }
}

TEST_F(WorkerListTest, SourceVolumesOfASplitSetAndOfASingleArchive) {
    writeText(dir_ / "src" / "big.bin", std::string(250'000, 'w'));
    must({"7zz", "a", "-bd", "-mx=0", "-v100k", (dir_ / "set.7z").string(), "big.bin"}, src_);
    auto replies = exchange(ArchiveOrder::SourceVolumes{dir_ / "set.7z.003"});
    const auto* files = replies.back().as<ArchiveReply::Files>();
    ASSERT_NE(files, nullptr) << replies.back().caseName();
    EXPECT_EQ(files->files,
              (std::vector<fs::path>{dir_ / "set.7z.001", dir_ / "set.7z.002", dir_ / "set.7z.003"}));

    must({"7zz", "a", "-bd", "-tzip", (dir_ / "one.zip").string(), "docs"}, src_);
    replies = exchange(ArchiveOrder::SourceVolumes{dir_ / "one.zip"});
    files = replies.back().as<ArchiveReply::Files>();
    ASSERT_NE(files, nullptr) << replies.back().caseName();
    EXPECT_TRUE(files->files.empty());
}

TEST_F(WorkerListTest, ClosingStandardInputCancelsASevenZipListing) {
    // A stand-in for 7zz that never finishes on its own, with a child of its own.
    const fs::path pids = dir_ / "pids";
    writeText(dir_ / "slow7zz", "#!/bin/sh\nsleep 60 &\necho $$ $! > '" + pids.string() + "'\nwait\n");
    ::chmod((dir_ / "slow7zz").c_str(), 0755);
    writeText(dir_ / "slow.7z.001", "not read by anyone");
    environment_["ORVANE_ENGINE_PATH"] = (dir_ / "slow7zz").string();

    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"), environment_);
    worker.sendRequest(testsupport::request(ArchiveOrder::List{dir_ / "slow.7z.001"}));
    ASSERT_NE(worker.readReply().as<ArchiveReply::Temporary>(), nullptr);  // the run's work folder
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(pids) || readFile(pids).find('\n') == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the stand-in never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto started = std::chrono::steady_clock::now();
    worker.closeInput();
    const auto replies = worker.readUntilFinal();
    EXPECT_NE(replies.back().as<ArchiveReply::Cancelled>(), nullptr) << replies.back().caseName();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(worker.wait(), 0);

    std::istringstream ids(readFile(pids));
    pid_t tool = 0, grandchild = 0;
    ids >> tool >> grandchild;
    for (pid_t pid : {tool, grandchild})
        EXPECT_TRUE(testsupport::processGone(pid)) << "process " << pid << " outlived the cancelled listing";
    EXPECT_TRUE(leftovers().empty());
}
