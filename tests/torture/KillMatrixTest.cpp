// Kills the worker (or one of its tools) at every step of a write and checks what is left:
// the archive is the old one byte for byte or a valid new one, the destination holds only
// whole results, a tool's death is reported as a failure, the receipt sweep then removes
// every stage folder and receipt of the dead run and nothing else, and the same operation
// then succeeds (the archive's lock is free).
//
// Two families of kill points, counted in a first whole run of each operation:
//  (a) after the k-th reply the worker sends before its final one ("progress", "temporary");
//  (b) on entering the k-th call, in any one process, of a call that changes the file system
//      (strace --inject=CALL:signal=KILL:when=K, per call and per process).
// ORVANE_KILL_SAMPLE=1 runs every fifth point of (a) and every tenth of (b).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Uuid.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/WorkerProcess.h"

namespace {

namespace fs = std::filesystem;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

const std::vector<std::string> changingCalls = {"openat", "mkdirat",  "mkdir",  "rename", "renameat2",
                                                "linkat", "unlinkat", "unlink", "fsync",  "symlinkat"};

bool sampled() {
    const char* sample = std::getenv("ORVANE_KILL_SAMPLE");
    return sample && std::string(sample) == "1";
}

std::string sevenZip() { return "/usr/bin/7zz"; }

// The sorted member paths of a valid archive (7zz tests it; bsdtar reads a tar family one
// whole), or nothing when it is not valid.
std::optional<std::vector<std::string>> validListing(const fs::path& archive) {
    std::vector<std::string> paths;
    if (archive.string().ends_with(".tar.gz")) {
        const auto listing = testsupport::runProgram({"bsdtar", "-tf", archive.string()});
        if (listing.status != 0) return std::nullopt;
        std::istringstream lines(listing.out);
        for (std::string line; std::getline(lines, line);) {
            while (line.size() > 1 && line.back() == '/') line.pop_back();
            paths.push_back(line);
        }
    } else {
        if (testsupport::runProgram({sevenZip(), "t", "-p", "--", archive.string()}).status != 0)
            return std::nullopt;
        const auto listing =
            testsupport::runProgram({sevenZip(), "l", "-ba", "-slt", "-p", "--", archive.string()});
        std::istringstream lines(listing.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Path = ", 0) == 0) paths.push_back(line.substr(7));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every stage folder name below root (not inside stages themselves).
std::vector<fs::path> stagesBelow(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        for (std::string_view prefix : tessiva::ArchiveStageReceipt::prefixes)
            if (name.starts_with(prefix)) {
                found.push_back(it->path());
                it.disable_recursion_pending();
            }
    }
    return found;
}

// What one operation needs: its order, the state before, and what a finished run leaves.
struct Operation {
    std::string name;
    std::function<void()> prepare;  // puts the inputs back as they were before a run
    std::function<ArchiveOrder()> order;
    fs::path archive;                         // the archive written (empty for extraction)
    std::string oldBytes;                     // the archive before ("" when it did not exist)
    std::vector<std::string> newListing;      // what a finished write lists
    fs::path destination;                     // extraction only
    bool usesSeven = false;                   // 7zz runs for it
    std::map<std::string, std::string> tree;  // what a finished extraction publishes
};

struct Tally {
    int points = 0, oldArchive = 0, newArchive = 0, swept = 0, toolKills = 0;
};

class KillMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.path();
        base_ = root_ / "tmp";
        fs::create_directories(base_);
        ::chmod(base_.c_str(), 0700);
        tmpdir_.emplace("TMPDIR", base_.string());
        work_ = root_ / "work";
        fs::create_directories(work_ / "src/top");
        // Incompressible blocks, so every member costs the tools real steps.
        std::mt19937_64 random(7);
        for (int i = 0; i < members_; ++i) {
            std::string block(blockSize_, '\0');
            for (char& c : block) c = static_cast<char>(random());
            const std::string path = "top/m" + std::to_string(1000 + i) + ".bin";
            testsupport::writeFile(work_ / "src" / path, block, 0644);
            tree_[path] = block;
        }
        testsupport::writeFile(work_ / "added.txt", "an added file\n", 0644);
        for (const auto& [path, content] : tree_) originalListing_.push_back(path);
        originalListing_.push_back("top");
        std::sort(originalListing_.begin(), originalListing_.end());
    }

    fs::path made(const std::string& name, const std::vector<std::string>& tool) {
        const fs::path archive = work_ / ("pristine-" + name);
        std::vector<std::string> argv = tool;
        argv.push_back(archive.string());
        argv.push_back("top");
        const auto r = testsupport::runProgram(argv, {.cwd = work_ / "src"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return archive;
    }

    // A write of archive name (made with tool) by order; what it lists afterwards.
    Operation writing(const std::string& label, const std::string& name, const std::vector<std::string>& tool,
                      std::function<ArchiveOrder(const fs::path&)> order, std::vector<std::string> after) {
        Operation op;
        op.name = label;
        op.usesSeven = label != "setComment";  // the comment is written by the worker itself
        op.archive = work_ / "edit" / name;
        const fs::path pristine = made(name, tool);
        op.oldBytes = testsupport::readFile(pristine);
        op.prepare = [this, op, pristine] {
            fs::create_directories(op.archive.parent_path());
            fs::remove(op.archive);
            fs::copy_file(pristine, op.archive);
        };
        const fs::path archive = op.archive;
        op.order = [order, archive] { return order(archive); };
        std::sort(after.begin(), after.end());
        op.newListing = after;
        return op;
    }

    Operation extracting(const std::string& label, const std::string& name,
                         const std::vector<std::string>& tool) {
        Operation op;
        op.name = label;
        op.usesSeven = name.ends_with(".7z");  // the library reads the rest
        const fs::path archive = made(name, tool);
        op.destination = work_ / "out";
        op.tree = tree_;
        const fs::path destination = op.destination;
        op.prepare = [this, destination] {
            tessiva::removeTreeNoFollow(destination);
            fs::create_directories(destination);
            // A folder with a stage name and no receipt: no sweep may take it.
            fs::create_directories(destination / decoy_);
        };
        op.order = [archive, destination] { return ArchiveOrder::Extract{archive, {}, destination}; };
        return op;
    }

    Operation creating() {
        Operation op;
        op.name = "create";
        op.archive = work_ / "new" / "made.tar.gz";
        const fs::path target = op.archive;
        op.prepare = [target] {
            fs::create_directories(target.parent_path());
            fs::remove(target);
        };
        const fs::path input = work_ / "src/top";
        op.order = [input, target] {
            return ArchiveOrder::Create{{input}, target, "tar.gz", 5, std::nullopt, false};
        };
        op.newListing = originalListing_;
        return op;
    }

    struct Run {
        std::optional<ArchiveReply> final;  // nothing when the worker died
        int replies = 0;                    // replies before the final one
        bool toolKilled = false;            // a child of the worker died by the injected signal
        bool workerKilled = false;
    };

    // One run of the operation; killAfter: SIGKILL after that many replies; inject: strace's
    // injection ("openat:signal=KILL:when=7").
    Run runOnce(const Operation& op, std::optional<int> killAfter, const std::string& inject,
                const fs::path& trace = {},
                const std::map<std::string, std::optional<std::string>>& environment = {}) {
        std::vector<std::string> launcher;
        if (!inject.empty() || !trace.empty()) {
            launcher = {"/usr/bin/strace", "-f", "-qq", "-o",
                        trace.empty() ? (base_ / ".trace").string() : trace.string()};
            if (!inject.empty()) {
                launcher.push_back("-e");
                launcher.push_back("trace=" + inject.substr(0, inject.find(':')));
                launcher.push_back("--inject=" + inject);
            } else {
                std::string set;
                for (const std::string& c : changingCalls) set += (set.empty() ? "" : ",") + c;
                launcher.push_back("-e");
                launcher.push_back("trace=" + set);
            }
        }
        Run run;
        {
            testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"), environment,
                                              launcher);
            worker.sendRequest(testsupport::request(op.order()));
            try {
                while (true) {
                    ArchiveReply reply = worker.readReply(120);
                    if (reply.isFinal()) {
                        run.final = reply;
                        break;
                    }
                    ++run.replies;
                    if (killAfter && run.replies == *killAfter) {
                        ::kill(worker.pid(), SIGKILL);
                        break;
                    }
                }
            } catch (const std::exception&) {
                // The output ended: the worker died.
            }
            worker.closeInput();
            worker.wait(120);
        }
        if (!inject.empty()) {
            std::ifstream in(base_ / ".trace");
            std::string line, first;
            for (std::getline(in, line); in; std::getline(in, line)) {
                if (first.empty()) first = line.substr(0, line.find(' '));
                if (line.find("+++ killed by SIGKILL") != std::string::npos) {
                    if (line.substr(0, line.find(' ')) == first)
                        run.workerKilled = true;
                    else
                        run.toolKilled = true;
                }
            }
            fs::remove(base_ / ".trace");
        }
        if (killAfter && !run.final) run.workerKilled = true;
        return run;
    }

    // The number of calls of each changing kind in the busiest process of one whole run.
    std::map<std::string, int> countCalls(const Operation& op) {
        op.prepare();
        const fs::path trace = base_ / ".count";
        runOnce(op, std::nullopt, "", trace);
        std::map<std::pair<std::string, std::string>, int> perProcess;
        std::ifstream in(trace);
        const std::regex call(R"(^(\d+)\s+([a-z0-9_]+)\()");
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, call)) ++perProcess[{m[2], m[1]}];
        fs::remove(trace);
        std::map<std::string, int> counts;
        for (const auto& [key, n] : perProcess) counts[key.first] = std::max(counts[key.first], n);
        cleanUpAfter(op);
        return counts;
    }

    // Checks what a run left, sweeps, checks again, and runs the operation once more.
    void judge(const Operation& op, const Run& run, const std::string& point, Tally& tally) {
        SCOPED_TRACE(op.name + " " + point);
        const bool success = run.final && std::holds_alternative<ArchiveReply::Success>(run.final->value);
        const bool files = run.final && std::holds_alternative<ArchiveReply::Files>(run.final->value);
        if (run.toolKilled && run.final) {
            ++tally.toolKills;
            EXPECT_FALSE(success || files) << "a killed tool was reported as success";
        }
        if (!op.archive.empty()) {
            const bool exists = fs::exists(op.archive);
            const std::string now = exists ? testsupport::readFile(op.archive) : "";
            if (exists && now == op.oldBytes && !op.oldBytes.empty()) {
                ++tally.oldArchive;
                EXPECT_FALSE(success) << "success reported, the archive unchanged";
            } else if (!exists) {
                EXPECT_TRUE(op.oldBytes.empty()) << "the archive is gone";
                EXPECT_FALSE(success);
                ++tally.oldArchive;
            } else {
                const auto listing = validListing(op.archive);
                EXPECT_TRUE(listing) << "the archive is neither the old one nor a valid new one";
                if (listing) {
                    EXPECT_EQ(*listing, op.newListing);
                }
                ++tally.newArchive;
                if (run.final) {
                    EXPECT_TRUE(success) << "a new archive with a failure reported";
                }
            }
        } else {
            // Extraction: every published item is whole.
            bool published = false;
            for (const auto& entry : fs::directory_iterator(op.destination)) {
                const std::string name = entry.path().filename().string();
                if (name == decoy_) continue;
                bool stage = false;
                for (std::string_view prefix : tessiva::ArchiveStageReceipt::prefixes)
                    stage = stage || name.starts_with(prefix);
                if (stage) continue;
                EXPECT_EQ(name, "top") << "unexpected item in the destination";
                published = true;
                std::map<std::string, std::string> found;
                for (const auto& file : fs::recursive_directory_iterator(entry.path()))
                    if (file.is_regular_file())
                        found["top/" + file.path().lexically_relative(entry.path()).string()] =
                            testsupport::readFile(file.path());
                EXPECT_TRUE(found == op.tree) << "a half-written result under a published name";
            }
            published ? ++tally.newArchive : ++tally.oldArchive;
            if (files) {
                EXPECT_TRUE(published);
            }
        }

        // The next start: the receipt sweep over every stage prefix.
        const auto leftBefore = stagesBelow(work_);
        const bool leftSomething = leftBefore.size() > (op.destination.empty() ? 0u : 1u) || receipts() > 0;
        if (leftSomething) ++tally.swept;
        sweep();
        for (const fs::path& stage : stagesBelow(work_))
            EXPECT_EQ(stage.filename().string(), decoy_) << "left after the sweep: " << stage;
        EXPECT_EQ(receipts(), 0u) << "receipts left after the sweep";
        if (!op.destination.empty()) {
            EXPECT_TRUE(fs::is_directory(op.destination / decoy_)) << "the decoy was taken";
        }

        // The same operation then succeeds.
        if (!success && !files) {
            op.prepare();
            const Run again = runOnce(op, std::nullopt, "");
            ASSERT_TRUE(again.final);
            if (const auto* f = std::get_if<ArchiveReply::Failure>(&again.final->value))
                ADD_FAILURE() << "the operation fails afterwards: " << f->message;
        }
        cleanUpAfter(op);
    }

    void cleanUpAfter(const Operation& op) {
        sweep();
        if (!op.destination.empty()) tessiva::removeTreeNoFollow(op.destination);
    }

    void sweep() {
        for (std::string_view prefix : tessiva::ArchiveStageReceipt::prefixes)
            tessiva::ArchiveStageIntent::sweep(prefix, base_);
    }

    size_t receipts() const {
        size_t n = 0;
        std::error_code error;
        for (const auto& entry :
             fs::directory_iterator(base_ / std::string(tessiva::ArchiveStageReceipt::folder), error)) {
            (void)entry;
            ++n;
        }
        return n;
    }

    // A stand-in "7zz" (the engine takes its 7-Zip from ORVANE_ENGINE_PATH) that runs the real
    // one under strace: counting its calls, or killed on entering the k-th call of a kind, so
    // the tool dies while the worker lives on and must report a failure.
    fs::path sevenWrapper(const std::string& strace) {
        const fs::path folder = base_ / "tool";
        fs::create_directories(folder);
        const fs::path wrapper = folder / "7zz";
        std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/strace -f -qq -o \"" << folder.string()
                               << "/trace.$$\" " << strace << " " << sevenZip() << " \"$@\"\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        return wrapper;
    }

    Tally toolMatrix(const Operation& op) {
        Tally c;
        if (!op.usesSeven) return c;
        const fs::path folder = base_ / "tool";
        std::string set;
        for (const std::string& call : changingCalls) set += (set.empty() ? "" : ",") + call;
        // The calls of each kind in the busiest 7zz process of one whole run.
        op.prepare();
        runOnce(op, std::nullopt, "", {}, {{"ORVANE_ENGINE_PATH", sevenWrapper("-e trace=" + set).string()}});
        std::map<std::string, int> counts;
        const std::regex line(R"(^(\d+)\s+([a-z0-9_]+)\()");
        for (const auto& file : fs::directory_iterator(folder)) {
            if (!file.path().filename().string().starts_with("trace.")) continue;
            std::map<std::pair<std::string, std::string>, int> perProcess;
            std::ifstream in(file.path());
            std::smatch m;
            for (std::string text; std::getline(in, text);)
                if (std::regex_search(text, m, line)) ++perProcess[{m[2], m[1]}];
            for (const auto& [key, n] : perProcess) counts[key.first] = std::max(counts[key.first], n);
        }
        tessiva::removeTreeNoFollow(folder);
        cleanUpAfter(op);
        int index = 0;
        for (const auto& [call, count] : counts) {
            for (int k = 1; k <= count; ++k, ++index) {
                if (sampled() && index % 10 != 0) continue;
                op.prepare();
                const std::string inject = call + ":signal=KILL:when=" + std::to_string(k);
                const fs::path wrapper = sevenWrapper("-e trace=" + call + " --inject=" + inject);
                Run run = runOnce(op, std::nullopt, "", {}, {{"ORVANE_ENGINE_PATH", wrapper.string()}});
                for (const auto& file : fs::directory_iterator(folder))
                    if (file.path().filename().string().starts_with("trace.") &&
                        testsupport::readFile(file.path()).find("+++ killed by SIGKILL") != std::string::npos)
                        run.toolKilled = true;
                tessiva::removeTreeNoFollow(folder);
                EXPECT_TRUE(run.final) << "the worker died with its tool: " << inject;
                judge(op, run, "7zz " + inject, c);
                ++c.points;
            }
        }
        return c;
    }

    void matrix(const Operation& op) {
        Tally a, b;
        op.prepare();
        const Run whole = runOnce(op, std::nullopt, "");
        ASSERT_TRUE(whole.final);
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&whole.final->value)) FAIL() << f->message;
        cleanUpAfter(op);
        const int replies = whole.replies;
        for (int k = 1; k <= replies; k += sampled() ? 5 : 1) {
            op.prepare();
            judge(op, runOnce(op, k, ""), "after reply " + std::to_string(k), a);
            ++a.points;
        }
        const std::map<std::string, int> counts = countCalls(op);
        int index = 0;
        for (const auto& [call, count] : counts) {
            for (int k = 1; k <= count; ++k, ++index) {
                if (sampled() && index % 10 != 0) continue;
                op.prepare();
                const std::string inject = call + ":signal=KILL:when=" + std::to_string(k);
                judge(op, runOnce(op, std::nullopt, inject), inject, b);
                ++b.points;
            }
        }
        const Tally c = toolMatrix(op);
        std::printf(
            "%-16s replies: %3d points, old %3d, new %3d, swept %3d | calls: %4d points, old %4d, "
            "new %4d, swept %4d | 7zz calls: %4d points, old %4d, new %4d, failures reported %d\n",
            op.name.c_str(), a.points, a.oldArchive, a.newArchive, a.swept, b.points, b.oldArchive,
            b.newArchive, b.swept, c.points, c.oldArchive, c.newArchive, c.toolKills);
        std::fflush(stdout);
    }

    testsupport::TempFolder folder_{"kill"};
    fs::path root_, base_, work_;
    std::optional<testsupport::EnvGuard> tmpdir_;
    const int members_ = 200;
    const size_t blockSize_ = 65536;
    std::map<std::string, std::string> tree_;
    std::vector<std::string> originalListing_;
    const std::string decoy_ = ".orvwork-" + tessiva::newUuid();
};

const std::vector<std::string> zipTool = {"zip", "-qr0"};
const std::vector<std::string> sevenTool = {"/usr/bin/7zz", "a", "-bso0", "-bsp0", "-mx=1"};

TEST_F(KillMatrix, ExtractThroughTheLibrary) { matrix(extracting("extract zip", "a.zip", zipTool)); }

TEST_F(KillMatrix, ExtractThroughSevenZip) { matrix(extracting("extract 7z", "a.7z", sevenTool)); }

TEST_F(KillMatrix, UpdateAdding) {
    std::vector<std::string> after = originalListing_;
    after.push_back("added.txt");
    matrix(writing(
        "update adding", "a.zip", zipTool,
        [this](const fs::path& a) {
            return ArchiveOrder::Update{a, {work_ / "added.txt"}, {}};
        },
        after));
}

TEST_F(KillMatrix, UpdateDeleting) {
    std::vector<std::string> after;
    for (const std::string& p : originalListing_)
        if (p != "top/m1000.bin") after.push_back(p);
    matrix(writing(
        "update deleting", "a.zip", zipTool,
        [](const fs::path& a) {
            return ArchiveOrder::Update{a, {}, {"top/m1000.bin"}};
        },
        after));
}

TEST_F(KillMatrix, Rename) {
    std::vector<std::string> after;
    for (const std::string& p : originalListing_)
        after.push_back(p == "top/m1001.bin" ? "top/renamed.bin" : p);
    matrix(writing(
        "rename", "a.7z", sevenTool,
        [](const fs::path& a) {
            return ArchiveOrder::Rename{a, "top/m1001.bin", "top/renamed.bin"};
        },
        after));
}

TEST_F(KillMatrix, SetComment) {
    matrix(writing(
        "setComment", "a.zip", zipTool,
        [](const fs::path& a) {
            return ArchiveOrder::SetComment{a, "a comment"};
        },
        originalListing_));
}

TEST_F(KillMatrix, Create) { matrix(creating()); }

}  // namespace

namespace {

// The window's save of a working copy (the WorkspaceSaveKill program, a process of its own
// with the worker it starts for the check) killed on entering each file-system-changing call
// of either process: the archive is the old file or the saved copy, and the application's
// start-up sweep leaves no save stage and no receipt.
TEST_F(KillMatrix, SaveOfAWorkingCopy) {
    const fs::path program = testsupport::program("WorkspaceSaveKill");
    if (!fs::exists(program)) GTEST_SKIP() << "built with the application only";
    const fs::path pristine = made("a.zip", zipTool);
    const fs::path copy = work_ / "scratch/a.zip";
    fs::create_directories(copy.parent_path());
    fs::copy_file(pristine, copy);
    ASSERT_EQ(testsupport::runProgram({sevenZip(), "d", "-bd", copy.string(), "top/m1000.bin"}).status, 0);
    const std::string oldBytes = testsupport::readFile(pristine), newBytes = testsupport::readFile(copy);
    const fs::path archive = work_ / "edit/a.zip";
    fs::create_directories(archive.parent_path());
    const auto reset = [&] {
        fs::remove(archive);
        fs::copy_file(pristine, archive);
    };
    const std::vector<std::string> save = {program.string(), "save",
                                           testsupport::program("TessivaArchiveWorker").string(),
                                           archive.string(), copy.string()};
    // The calls of each kind in the busiest process of one whole save.
    reset();
    const fs::path trace = base_ / ".save-trace";
    std::string set;
    for (const std::string& c : changingCalls) set += (set.empty() ? "" : ",") + c;
    std::vector<std::string> counted = {"/usr/bin/strace", "-f", "-qq",         "-o",
                                        trace.string(),    "-e", "trace=" + set};
    counted.insert(counted.end(), save.begin(), save.end());
    ASSERT_EQ(testsupport::runProgram(counted).status, 0);
    ASSERT_EQ(testsupport::readFile(archive), newBytes);
    std::map<std::pair<std::string, std::string>, int> perProcess;
    {
        std::ifstream in(trace);
        const std::regex call(R"(^(\d+)\s+([a-z0-9_]+)\()");
        std::smatch m;
        for (std::string line; std::getline(in, line);)
            if (std::regex_search(line, m, call)) ++perProcess[{m[2], m[1]}];
    }
    std::map<std::string, int> counts;
    for (const auto& [key, n] : perProcess) counts[key.first] = std::max(counts[key.first], n);

    int points = 0, old = 0, saved = 0, swept = 0, index = 0;
    for (const auto& [call, count] : counts) {
        for (int k = 1; k <= count; ++k, ++index) {
            if (sampled() && index % 10 != 0) continue;
            SCOPED_TRACE(call + " " + std::to_string(k));
            reset();
            std::vector<std::string> argv = {"/usr/bin/strace",
                                             "-f",
                                             "-qq",
                                             "-o",
                                             "/dev/null",
                                             "-e",
                                             "trace=" + call,
                                             "--inject=" + call + ":signal=KILL:when=" + std::to_string(k)};
            argv.insert(argv.end(), save.begin(), save.end());
            const int status = testsupport::runProgram(argv).status;
            ++points;
            const std::string now = testsupport::readFile(archive);
            EXPECT_TRUE(now == oldBytes || now == newBytes)
                << "the archive is neither the old nor the saved file";
            if (now == oldBytes) {
                ++old;
                EXPECT_NE(status, 0) << "success reported, the archive unchanged";
            } else {
                ++saved;
            }
            if (!stagesBelow(work_).empty() || receipts() > 0) ++swept;
            // The next start of the application.
            ASSERT_EQ(testsupport::runProgram({program.string(), "sweep"}).status, 0);
            sweep();  // and the worker's stages, as the maintenance removes them
            EXPECT_EQ(stagesBelow(work_), std::vector<fs::path>{});
            EXPECT_EQ(receipts(), 0u);
        }
    }
    std::printf("%-16s calls: %4d points, old %4d, new %4d, swept %4d\n", "save (window)", points, old, saved,
                swept);
}

}  // namespace
