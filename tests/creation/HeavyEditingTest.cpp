// The worker killed with SIGKILL in the middle of "update" on a large archive: the original
// stays byte for byte, and the receipt sweep removes what the dead worker left behind.
#include <signal.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "CreationSupport.h"
#include "protocol/ArchiveStageIntent.h"
#include "support/Files.h"
#include "support/WorkerProcess.h"

namespace creation_test {
namespace {

using tessiva::ArchiveOrder;

// Poorly compressible, deterministic data.
void writeNoise(const fs::path& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t done = 0; done < bytes; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    }
}

// What the maintenance does with stage receipts: the one sweep the application runs, over
// what ended workers left in the temporary base. Returns how many folders it removed.
size_t sweepReceipts(const fs::path& base, const std::vector<fs::path>& before) {
    tessiva::ArchiveStageIntent::sweep(".orvwork-", base);
    size_t removed = 0;
    for (const fs::path& folder : before)
        if (!fs::exists(folder)) ++removed;
    return removed;
}

// The worker this process started (its child running the worker program).
pid_t workerChild() {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
        if (ec || exe.filename() != "TessivaArchiveWorker") continue;
        const std::string line = testsupport::readFile(e.path() / "stat");
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid()) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

// Whether a process other than this one names `text` on its command line: a killed worker's
// tool runs on until the kernel delivers its parent-death signal and it exits.
bool toolNaming(const std::string& text) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == ::getpid())
            continue;
        const std::string line = testsupport::readFile(e.path() / "cmdline");
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount()) return false;
        if (x.gcount() == 0) return true;
        if (std::memcmp(p.data(), q.data(), static_cast<size_t>(x.gcount())) != 0) return false;
    }
}

class HeavyEditingTest : public CreationTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HeavyEditingTest, KilledMidUpdate) {
    const std::string format = GetParam();
    fs::create_directories(dir_ / "in");
    writeNoise(dir_ / "in/big.bin", 400u << 20);
    file("in/small.txt", "small\n");
    file("add/new.txt", "new\n");
    const fs::path archive = dir_ / "arch" / ("large." + format);
    fs::create_directories(archive.parent_path());
    const RunResult made =
        format == "zip"
            ? run({sevenPath(), "a", "-tzip", "-mx=0", "-bd", "--", archive.string(), "big.bin", "small.txt"},
                  dir_ / "in")
            : run({"bsdtar", "-cf", archive.string(), "big.bin", "small.txt"}, dir_ / "in");
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path reference = dir_ / ("reference." + format);
    fs::copy_file(archive, reference);

    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
    worker.sendRequest(
        testsupport::request(ArchiveOrder::Update{archive, {dir_ / "add/new.txt"}, {"small.txt"}}));
    // Catch the worker the moment it makes its work folder beside the archive and stop it
    // there: a stopped worker cannot put its result in place, however fast the tool it started
    // is, so the kill lands in the middle of the update on any machine. The tool runs on in
    // its own group while the worker is stopped, as it would while the worker waits for it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t pid = -1;
    bool working = false;
    while (!working && std::chrono::steady_clock::now() < until) {
        if (pid <= 0) pid = workerChild();
        for (const auto& e : fs::directory_iterator(archive.parent_path()))
            if (e.path().filename().string().rfind(".orvwork-", 0) == 0) working = true;
        if (!working) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(working);
    if (pid <= 0) pid = workerChild();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(sameContent(archive, reference)) << "the update ended before the worker was stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(worker.wait(), -1);  // died by the signal
    // The tools it ran die with it; on a loaded machine that can take a while.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (toolNaming(archive.parent_path().string()) && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(toolNaming(archive.parent_path().string()));

    EXPECT_TRUE(sameContent(archive, reference));
    const std::vector<fs::path> left = leftovers();
    EXPECT_FALSE(left.empty());  // the dead worker's work folders are still there
    EXPECT_GE(sweepReceipts(base_, left), 1u);
    for (const fs::path& still : leftovers()) ADD_FAILURE() << "left behind: " << still;
    EXPECT_EQ(receipts(), 0u);
    EXPECT_EQ(folderNames(archive.parent_path()), (std::vector<std::string>{archive.filename().string()}));
}

INSTANTIATE_TEST_SUITE_P(Formats, HeavyEditingTest, ::testing::Values("zip", "tar"));

}  // namespace
}  // namespace creation_test
