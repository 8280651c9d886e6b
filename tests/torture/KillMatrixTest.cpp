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
// The worker sends at most one progress reply per progressInterval, so the replies of a run
// follow its length, not its steps: family (a) runs on an input grown (bigger members) until
// a whole run answers with at least minimumReplies replies. Family (b) keeps the standard
// input, whose 200 members already give every call kind many points.
// ORVANE_KILL_SAMPLE=1 (the normal test run) grows the input to fewer replies and kills at
// the first, the middle and the last point of each family and call kind only: every kind of
// step is still hit, at a small share of the runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "protocol/ArchiveScratch.h"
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

// Whether the k-th of count points runs: all of them, or in the sample the first, the middle
// and the last.
bool inSample(int k, int count) { return !sampled() || k == 1 || k == count || k == (count + 1) / 2; }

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

// Files to archive: top/mNNNN.bin, each of incompressible bytes, and what a whole
// extraction of them publishes (each file's size and hash, so big inputs stay out of memory).
struct Input {
    fs::path folder;  // holds "top"
    int members = 0;
    size_t block = 0;
    bool grown = false;  // of letters, not incompressible (see makeInput)
    std::map<std::string, std::pair<size_t, size_t>> tree;
    uintmax_t bytes() const { return static_cast<uintmax_t>(members) * block; }
};

std::pair<size_t, size_t> fingerprint(const std::string& bytes) {
    return {bytes.size(), std::hash<std::string>{}(bytes)};
}

// The size and hash of a file read in pieces, so that a big archive is never held whole;
// nothing when it cannot be read.
std::optional<std::pair<size_t, size_t>> fileFingerprint(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string piece(size_t(1) << 20, '\0');
    size_t size = 0, hash = 0;
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto n = static_cast<size_t>(in.gcount());
        if (n == 0) break;
        size += n;
        hash = hash * 1000003u ^ std::hash<std::string_view>{}(std::string_view(piece.data(), n));
    }
    return std::pair{size, hash};
}

// What one operation needs: its order, the state before, and what a finished run leaves.
struct Operation {
    std::string name;
    std::function<void()> prepare;  // puts the inputs back as they were before a run
    std::function<ArchiveOrder()> order;
    fs::path archive;                              // the archive written (empty for extraction)
    std::optional<std::pair<size_t, size_t>> old;  // the archive before (nothing when it did not exist)
    std::vector<std::string> newListing;           // what a finished write lists
    fs::path destination;                          // extraction only
    bool usesSeven = false;                        // 7zz runs for it
    bool readsInput = false;                       // the order reads the input's files (creation)
    std::map<std::string, std::pair<size_t, size_t>> tree;  // what a finished extraction publishes
};

// An operation on the given input (the standard one, or one grown for more replies).
using Maker = std::function<Operation(const Input&)>;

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
        fs::create_directories(work_);
        standard_ = makeInput("src", blockSize_);
        testsupport::writeFile(work_ / "added.txt", "an added file\n", 0644);
        for (const auto& [path, content] : standard_.tree) originalListing_.push_back(path);
        originalListing_.push_back("top");
        std::sort(originalListing_.begin(), originalListing_.end());
    }

    // members_ files of block bytes each under work_/name/top: incompressible, or (halfFull)
    // random letters of 16 kinds, which the compressing tools take much longer over per byte,
    // so a grown input reaches its length of run with less disk.
    Input makeInput(const std::string& name, size_t block, bool halfFull = false) {
        Input input;
        input.folder = work_ / name;
        input.members = members_;
        input.block = block;
        input.grown = halfFull;
        tessiva::removeTreeNoFollow(input.folder);
        fs::create_directories(input.folder / "top");
        std::mt19937_64 random(7);
        std::string bytes(block, '\0');
        for (int i = 0; i < members_; ++i) {
            for (size_t at = 0; at < block; at += sizeof(uint64_t)) {
                uint64_t word = random();
                if (halfFull) {
                    for (size_t i = at; i < std::min(at + 16, block); ++i, word >>= 4)
                        bytes[i] = static_cast<char>('a' + (word & 15));
                    at += 8;
                    continue;
                }
                std::memcpy(bytes.data() + at, &word, std::min(sizeof word, block - at));
            }
            const std::string path = "top/m" + std::to_string(1000 + i) + ".bin";
            testsupport::writeFile(input.folder / path, bytes, 0644);
            input.tree[path] = fingerprint(bytes);
        }
        return input;
    }

    fs::path made(const Input& input, const std::string& name, const std::vector<std::string>& tool) {
        const fs::path archive = work_ / ("pristine-" + input.folder.filename().string() + "-" + name);
        fs::remove(archive);
        std::vector<std::string> argv = tool;
        argv.push_back(archive.string());
        argv.push_back("top");
        const auto r = testsupport::runProgram(argv, {.cwd = input.folder});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return archive;
    }

    // The tool that makes archive name of a grown input: a zip there is compressed, since the
    // tools' checks of a compressed member (7zz t before and after each edit, the library's
    // inflating) take several times longer per byte than a stored copy.
    static std::vector<std::string> toolFor(const Input& input, const std::string& name,
                                            const std::vector<std::string>& tool) {
        if (input.grown && name.ends_with(".zip"))
            return {"/usr/bin/7zz", "a", "-tzip", "-bso0", "-bsp0", "-mx=1"};
        return tool;
    }

    // A write of archive name (made with tool) by order; what it lists afterwards.
    Maker writing(const std::string& label, const std::string& name, const std::vector<std::string>& tool,
                  std::function<ArchiveOrder(const fs::path&)> order, std::vector<std::string> after) {
        std::sort(after.begin(), after.end());
        return [=, this](const Input& input) {
            Operation op;
            op.name = label;
            op.usesSeven = label != "setComment";  // the comment is written by the worker itself
            op.archive = work_ / "edit" / name;
            const fs::path pristine = made(input, name, toolFor(input, name, tool));
            op.old = fileFingerprint(pristine);
            op.prepare = [archive = op.archive, pristine] {
                fs::create_directories(archive.parent_path());
                fs::remove(archive);
                fs::copy_file(pristine, archive);
            };
            op.order = [order, archive = op.archive] { return order(archive); };
            op.newListing = after;
            return op;
        };
    }

    Maker extracting(const std::string& label, const std::string& name,
                     const std::vector<std::string>& tool) {
        return [=, this](const Input& input) {
            Operation op;
            op.name = label;
            op.usesSeven = name.ends_with(".7z");  // the library reads the rest
            const fs::path archive = made(input, name, toolFor(input, name, tool));
            op.destination = work_ / "out";
            op.tree = input.tree;
            op.prepare = [this, destination = op.destination] {
                tessiva::removeTreeNoFollow(destination);
                fs::create_directories(destination);
                // A folder with a stage name and no receipt: no sweep may take it.
                fs::create_directories(destination / decoy_);
            };
            op.order = [archive, destination = op.destination] {
                return ArchiveOrder::Extract{archive, {}, destination};
            };
            return op;
        };
    }

    Maker creating() {
        return [this](const Input& input) {
            Operation op;
            op.name = "create";
            op.readsInput = true;
            op.archive = work_ / "new" / "made.tar.gz";
            op.prepare = [target = op.archive] {
                fs::create_directories(target.parent_path());
                fs::remove(target);
            };
            op.order = [source = input.folder / "top", target = op.archive] {
                return ArchiveOrder::Create{{source}, target, "tar.gz", 5, std::nullopt, false};
            };
            op.newListing = originalListing_;
            return op;
        };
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
            if (exists && op.old && fileFingerprint(op.archive) == op.old) {
                ++tally.oldArchive;
                EXPECT_FALSE(success) << "success reported, the archive unchanged";
            } else if (!exists) {
                EXPECT_FALSE(op.old) << "the archive is gone";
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
                std::map<std::string, std::pair<size_t, size_t>> found;
                for (const auto& file : fs::recursive_directory_iterator(entry.path()))
                    if (file.is_regular_file())
                        found["top/" + file.path().lexically_relative(entry.path()).string()] =
                            fingerprint(testsupport::readFile(file.path()));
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
        for (const auto& [call, count] : counts) {
            for (int k = 1; k <= count; ++k) {
                if (!inSample(k, count)) continue;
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

    // A whole run of op, which must succeed; the replies it sent before its final one.
    int wholeRun(const Operation& op) {
        op.prepare();
        const Run whole = runOnce(op, std::nullopt, "");
        cleanUpAfter(op);
        if (!whole.final) {
            ADD_FAILURE() << op.name << ": the worker died in a whole run";
            return -1;
        }
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&whole.final->value)) {
            ADD_FAILURE() << op.name << ": " << f->message;
            return -1;
        }
        return whole.replies;
    }

    // The operation on an input grown until a whole run sends at least minimumReplies replies
    // before its final one. Growth stops at maximumInput bytes, and where a bigger input
    // brings no more replies (a write that reports no progress of its own).
    std::pair<Operation, int> grownForReplies(const Maker& make) {
        size_t block = blockSize_;
        Operation op = make(standard_);
        int replies = wholeRun(op);
        for (int attempt = 0; replies >= 0 && replies < minimumReplies && attempt < 4; ++attempt) {
            const double wanted = 1.25 * minimumReplies / std::max(replies, 1);
            size_t next = static_cast<size_t>(static_cast<double>(block) * std::clamp(wanted, 2.0, 16.0));
            next = std::min<size_t>(next, maximumInput / members_) / 4096 * 4096;
            if (next <= block) break;
            const std::string previous = block == blockSize_ ? "" : grownName(block);
            block = next;
            const Input input = makeInput(grownName(block), block, true);
            Operation bigger = make(input);
            // Only the archive made of the files is needed from here on.
            if (!bigger.readsInput) tessiva::removeTreeNoFollow(input.folder);
            const int more = wholeRun(bigger);
            std::printf("%-16s grown to %ju bytes: %d replies (from %d)\n", op.name.c_str(), input.bytes(),
                        more, replies);
            std::fflush(stdout);
            if (more <= replies) {
                dropInput(grownName(block));
                break;
            }
            if (!previous.empty()) dropInput(previous);
            op = std::move(bigger);
            replies = more;
        }
        return {op, replies};
    }

    static std::string grownName(size_t block) { return "grown-" + std::to_string(block); }

    // Removes an input's files and the archives made of it.
    void dropInput(const std::string& name) {
        tessiva::removeTreeNoFollow(work_ / name);
        for (const fs::path& archive : namesIn(work_, "pristine-" + name + "-")) fs::remove(archive);
    }

    static std::vector<fs::path> namesIn(const fs::path& folder, const std::string& prefix) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
        return found;
    }

    void matrix(const Maker& make) {
        // (a) after each reply, on the grown input.
        Tally a;
        const auto [grown, replies] = grownForReplies(make);
        ASSERT_GE(replies, 0);
        for (int k = 1; k <= replies; ++k) {
            if (!inSample(k, replies)) continue;
            grown.prepare();
            judge(grown, runOnce(grown, k, ""), "after reply " + std::to_string(k), a);
            ++a.points;
        }
        std::printf("%-16s replies: %3d points, old %3d, new %3d, swept %3d (of %d replies)\n",
                    grown.name.c_str(), a.points, a.oldArchive, a.newArchive, a.swept, replies);
        std::fflush(stdout);
        for (const fs::path& input : namesIn(work_, "grown-")) dropInput(input.filename().string());

        // (b) on entering each changing call of the worker, then of 7zz, on the standard input.
        Tally b;
        const Operation op = make(standard_);
        ASSERT_GE(wholeRun(op), 0);
        const std::map<std::string, int> counts = countCalls(op);
        for (const auto& [call, count] : counts) {
            for (int k = 1; k <= count; ++k) {
                if (!inSample(k, count)) continue;
                op.prepare();
                const std::string inject = call + ":signal=KILL:when=" + std::to_string(k);
                judge(op, runOnce(op, std::nullopt, inject), inject, b);
                ++b.points;
            }
        }
        std::printf("%-16s calls: %4d points, old %4d, new %4d, swept %4d\n", op.name.c_str(), b.points,
                    b.oldArchive, b.newArchive, b.swept);
        std::fflush(stdout);
        const Tally c = toolMatrix(op);
        if (op.usesSeven)
            std::printf("%-16s 7zz calls: %4d points, old %4d, new %4d, swept %4d, failures reported %d\n",
                        op.name.c_str(), c.points, c.oldArchive, c.newArchive, c.swept, c.toolKills);
        std::fflush(stdout);
    }

    testsupport::TempFolder folder_{"kill"};
    fs::path root_, base_, work_;
    std::optional<testsupport::EnvGuard> tmpdir_;
    const int members_ = 200;
    const size_t blockSize_ = 65536;
    // The sample needs only a first, a middle and a last reply of a run long enough to have
    // them apart; the whole matrix wants many.
    const int minimumReplies = sampled() ? 12 : 50;
    const uintmax_t maximumInput = uintmax_t(2) << 30;
    Input standard_;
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

// The application's own kill tests: its processes are the WorkspaceSaveKill program (the
// window's save, a window's model, the next start's sweep), each killed on entering the k-th
// file-system-changing call of one of its processes or of the workers it starts.
class AppKills : public KillMatrix {
protected:
    void SetUp() override {
        KillMatrix::SetUp();
        program_ = testsupport::program("WorkspaceSaveKill");
        if (!fs::exists(program_)) GTEST_SKIP() << "built with the application only";
        home_ = root_ / "home";
        fs::create_directories(home_);
        environment_ = {"HOME=" + home_.string(),
                        "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                        "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
                        "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
                        "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
                        "QT_QPA_PLATFORM=offscreen"};
    }

    std::string worker() const { return testsupport::program("TessivaArchiveWorker").string(); }

    static std::string changingSet() {
        std::string set;
        for (const std::string& c : changingCalls) set += (set.empty() ? "" : ",") + c;
        return set;
    }

    // The calls of each changing kind in the busiest process (or thread) of one whole run of
    // argv, which must succeed.
    std::map<std::string, int> countedCalls(const std::vector<std::string>& argv) {
        const fs::path trace = root_ / "count.trace";
        std::vector<std::string> counted = {"/usr/bin/strace",       "-f", "-qq", "-o", trace.string(), "-e",
                                            "trace=" + changingSet()};
        counted.insert(counted.end(), argv.begin(), argv.end());
        const auto run = testsupport::runProgram(counted, {.environment = environment_});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        std::map<std::pair<std::string, std::string>, int> perProcess;
        {
            std::ifstream in(trace);
            const std::regex call(R"(^(\d+)\s+([a-z0-9_]+)\()");
            std::smatch m;
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, m, call)) ++perProcess[{m[2], m[1]}];
        }
        fs::remove(trace);
        std::map<std::string, int> counts;
        for (const auto& [key, n] : perProcess) counts[key.first] = std::max(counts[key.first], n);
        return counts;
    }

    // argv killed on entering the k-th call of that kind.
    testsupport::ProgramRun injected(const std::vector<std::string>& argv, const std::string& call, int k) {
        std::vector<std::string> traced = {"/usr/bin/strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           "/dev/null",
                                           "-e",
                                           "trace=" + call,
                                           "--inject=" + call + ":signal=KILL:when=" + std::to_string(k)};
        traced.insert(traced.end(), argv.begin(), argv.end());
        return testsupport::runProgram(traced, {.environment = environment_});
    }

    // Every point of the counted calls (the first, middle and last of each in the sample).
    void everyPoint(const std::map<std::string, int>& counts,
                    const std::function<void(const std::string&, int)>& body) {
        for (const auto& [call, count] : counts)
            for (int k = 1; k <= count; ++k) {
                if (!inSample(k, count)) continue;
                SCOPED_TRACE(call + " " + std::to_string(k));
                body(call, k);
            }
    }

    // Every stage folder and workspace below work_ and the private base, two minutes old: the
    // automatic pass leaves alone what was touched in the last minute, and the test restarts
    // at once.
    void ageLeftovers() const {
        const auto then = std::chrono::system_clock::now() - std::chrono::minutes(2);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // By hand, so that an entry that vanishes meanwhile ends nothing but its own branch.
        const std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (!entry.is_directory(error) || entry.is_symlink(error)) continue;
                const std::string name = entry.path().filename().string();
                if (tessiva::ArchiveStageReceipt::valid(name) || name.starts_with("Nubrak-Workspace-"))
                    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
                walk(entry.path());
            }
        };
        walk(work_);
        walk(base_);
    }

    std::vector<std::string> startPass() const { return {program_.string(), "start"}; }

    // The next start of the application: its launch pass and the hourly one after it (the
    // automatic pass), which must end well. Two, because a pass that removes a folder holding
    // another stage (a worker's stage in a workspace or in an extraction stage) leaves that
    // stage's receipt, and a folder whose time it changed, to the pass after.
    void nextStart() {
        for (int pass = 0; pass < 2; ++pass) {
            ageLeftovers();
            const auto run = testsupport::runProgram(startPass(), {.environment = environment_});
            EXPECT_EQ(run.status, 0) << run.err;
        }
    }

    // The windows' scratch workspaces under the private base.
    std::vector<fs::path> workspaces() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(base_))
            if (entry.path().filename().string().starts_with("Nubrak-Workspace-"))
                found.push_back(entry.path());
        return found;
    }

    fs::path program_, home_;
    std::vector<std::string> environment_;
};

// The window's save of a working copy (a process of its own with the worker it starts for
// the check) killed on entering each changing call of either process: the archive is the
// old file or the saved copy, and the next start leaves no save stage and no receipt.
TEST_F(AppKills, SaveOfAWorkingCopy) {
    const fs::path pristine = made(standard_, "a.zip", zipTool);
    const fs::path copy = work_ / "scratch/a.zip";
    fs::create_directories(copy.parent_path());
    fs::copy_file(pristine, copy);
    ASSERT_EQ(testsupport::runProgram({sevenZip(), "d", "-bd", copy.string(), "top/m1000.bin"}).status, 0);
    const auto oldBytes = fileFingerprint(pristine), newBytes = fileFingerprint(copy);
    const fs::path archive = work_ / "edit/a.zip";
    fs::create_directories(archive.parent_path());
    const auto reset = [&] {
        fs::remove(archive);
        fs::copy_file(pristine, archive);
    };
    const std::vector<std::string> save = {program_.string(), "save", worker(), archive.string(),
                                           copy.string()};
    reset();
    const std::map<std::string, int> counts = countedCalls(save);
    ASSERT_EQ(fileFingerprint(archive), newBytes);

    int points = 0, old = 0, saved = 0, swept = 0;
    everyPoint(counts, [&](const std::string& call, int k) {
        reset();
        const int status = injected(save, call, k).status;
        ++points;
        const auto now = fileFingerprint(archive);
        EXPECT_TRUE(now == oldBytes || now == newBytes)
            << "the archive is neither the old nor the saved file";
        if (now == oldBytes) {
            ++old;
            EXPECT_NE(status, 0) << "success reported, the archive unchanged";
        } else {
            ++saved;
        }
        if (!stagesBelow(work_).empty() || receipts() > 0) ++swept;
        nextStart();
        sweep();  // and the worker's stages, as the maintenance removes them
        EXPECT_EQ(stagesBelow(work_), std::vector<fs::path>{});
        EXPECT_EQ(receipts(), 0u);
    });
    std::printf("%-16s calls: %4d points, old %4d, new %4d, swept %4d\n", "save (window)", points, old, saved,
                swept);
}

// A zip inside a zip, opened in a window's model, edited and saved: the save replaces the
// inner archive's scratch file, the write-back puts it into the outer archive. Killed on
// entering each changing call of the application or of a worker it runs, the outer archive
// is the old file or a valid new one whose inner archive holds the edit, and the next start
// leaves no stage and no receipt.
TEST_F(AppKills, NestedWriteBackThroughTheWindow) {
    const fs::path build = work_ / "nested";
    fs::create_directories(build / "inner");
    std::vector<std::string> innerMembers;
    for (const auto& [path, print] : standard_.tree) {
        if (innerMembers.size() == 20) break;
        fs::copy_file(standard_.folder / path, build / "inner" / fs::path(path).filename());
        innerMembers.push_back(fs::path(path).filename().string());
    }
    ASSERT_EQ(testsupport::runProgram({sevenZip(), "a", "-tzip", "-bso0", "-mx=0", "../inner.zip", "."},
                                      {.cwd = build / "inner"})
                  .status,
              0);
    testsupport::writeFile(build / "o.txt", "the outer archive's own member\n", 0644);
    const fs::path pristine = build / "outer.zip";
    ASSERT_EQ(testsupport::runProgram(
                  {sevenZip(), "a", "-tzip", "-bso0", "-mx=0", pristine.string(), "o.txt", "inner.zip"},
                  {.cwd = build})
                  .status,
              0);
    const auto oldBytes = fileFingerprint(pristine);
    std::vector<std::string> withAddition = innerMembers;
    withAddition.push_back("added.txt");
    std::sort(withAddition.begin(), withAddition.end());
    const std::vector<std::string> outerListing = {"inner.zip", "o.txt"};

    const fs::path archive = work_ / "edit/outer.zip";
    fs::create_directories(archive.parent_path());
    const auto reset = [&] {
        fs::remove(archive);
        fs::copy_file(pristine, archive);
        for (const fs::path& workspace : workspaces()) tessiva::removeTreeNoFollow(workspace);
    };
    // The inner archive as the outer one holds it now, listed; nothing when either is not valid.
    const auto innerNow = [&]() -> std::optional<std::vector<std::string>> {
        if (validListing(archive) != outerListing) return std::nullopt;
        const fs::path back = root_ / "inner-back.zip";
        const auto bytes =
            testsupport::runProgram({sevenZip(), "x", "-so", "--", archive.string(), "inner.zip"});
        if (bytes.status != 0) return std::nullopt;
        testsupport::writeFile(back, bytes.out, 0600);
        return validListing(back);
    };
    const std::vector<std::string> window = {
        program_.string(), "window", worker(), archive.string(), (work_ / "added.txt").string(), "inner.zip"};
    reset();
    const std::map<std::string, int> counts = countedCalls(window);
    ASSERT_EQ(innerNow(), withAddition) << "a whole write-back";

    int points = 0, old = 0, written = 0, swept = 0, unsaved = 0;
    everyPoint(counts, [&](const std::string& call, int k) {
        reset();
        const testsupport::ProgramRun run = injected(window, call, k);
        const int status = run.status;
        ++points;
        if (fileFingerprint(archive) == oldBytes) {
            ++old;
            EXPECT_NE(status, 0) << "success reported, the outer archive unchanged";
            // The inner archive the window showed, once saved, is the only copy of the edit
            // until the outer archive holds it: its workspace must stay marked, or the next
            // start removes it.
            const size_t at = run.out.find("shown ");
            if (at != std::string::npos) {
                const fs::path shown = run.out.substr(at + 6, run.out.find('\n', at) - at - 6);
                if (fs::exists(shown) && validListing(shown) == withAddition) {
                    ++unsaved;
                    bool marked = false;
                    for (const fs::path& workspace : workspaces())
                        if (shown.string().starts_with(workspace.string() + "/"))
                            marked = fs::exists(workspace / ".pending-edits");
                    EXPECT_TRUE(marked) << "a saved nested edit left for the sweep: " << shown;
                }
            }
        } else {
            ++written;
            EXPECT_EQ(innerNow(), withAddition)
                << "the outer archive is neither the old one nor a valid new one";
        }
        if (!stagesBelow(work_).empty() || receipts() > 0) ++swept;
        nextStart();
        EXPECT_EQ(stagesBelow(work_), std::vector<fs::path>{});
        EXPECT_EQ(receipts(), 0u);
        for (const fs::path& workspace : workspaces()) {
            std::string entries;
            for (const auto& entry : fs::recursive_directory_iterator(workspace))
                entries += " " + entry.path().lexically_relative(workspace).string();
            EXPECT_TRUE(fs::exists(workspace / ".pending-edits"))
                << "a workspace without edits stayed:" << entries;
        }
    });
    reset();
    std::printf(
        "%-16s calls: %4d points, old %4d (of them %d with the saved edit kept), new %4d, swept %4d\n",
        "nested (window)", points, old, unsaved, written, swept);
}

// The next start's sweep killed on entering each of its changing calls, over what killed
// runs leave: a worker's stage full of files in a destination, a save stage beside an
// archive, an extraction stage holding a worker's stage, a receipt being written when its
// writer died, and two windows' workspaces, one with pending edits. Every kill leaves the
// user's files, a decoy folder with a stage name but no receipt, and the workspace with
// pending edits as they were; the following sweep removes every leftover the killed one did
// not get to.
TEST_F(AppKills, ASweepKilledMidwayIsFinishedByTheNext) {
    const fs::path out = work_ / "out", edit = work_ / "edit", exported = work_ / "exported";
    const fs::path receiptsFolder = base_ / std::string(tessiva::ArchiveStageReceipt::folder);
    const std::string decoy = ".orvwork-" + tessiva::newUuid();
    const std::map<fs::path, std::string> userFiles = {
        {out / "report.txt", "the user's own file\n"},
        {out / decoy / "inside.txt", "not a stage: no receipt names it\n"},
        {edit / "a.zip", "the user's archive\n"},
    };
    const auto plant = [&] {
        for (const fs::path& folder : {out, edit, exported}) tessiva::removeTreeNoFollow(folder);
        tessiva::removeTreeNoFollow(receiptsFolder);
        for (const fs::path& workspace : workspaces()) tessiva::removeTreeNoFollow(workspace);
        for (const auto& [file, text] : userFiles) {
            fs::create_directories(file.parent_path());
            testsupport::writeFile(file, text, 0644);
        }
        fs::create_directories(exported);
        // The leftovers come from a process that made its stages as the programs do, and ended.
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                const auto fill = [](const fs::path& stage, int files) {
                    fs::create_directories(stage / "sub");
                    for (int i = 0; i < files; ++i)
                        testsupport::writeText(stage / (i % 3 ? "sub" : "") / ("f" + std::to_string(i)),
                                               std::string(512, 'x'));
                };
                using tessiva::ArchiveStageIntent::makeStage;
                fill(makeStage(out, ".orvwork-" + tessiva::newUuid(), base_), 30);
                fill(makeStage(edit, ".orvane-save-" + tessiva::newUuid(), base_), 1);
                const fs::path outer = makeStage(exported, ".orv-export-" + tessiva::newUuid(), base_);
                fill(makeStage(outer, ".orvwork-" + tessiva::newUuid(), base_), 10);
                fill(tessiva::ArchiveScratch::make(base_), 12);
                const fs::path pending = tessiva::ArchiveScratch::make(base_);
                fill(pending, 3);
                testsupport::writeText(pending / ".pending-edits", "");
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(status, 0);
        testsupport::writeFile(receiptsFolder / (".orvane-save-" + tessiva::newUuid() + "." +
                                                 std::to_string(child) + ".partial"),
                               "{\"path\":", 0600);
    };
    const auto userFilesIntact = [&] {
        for (const auto& [file, text] : userFiles) EXPECT_EQ(testsupport::readFile(file), text) << file;
        const std::vector<fs::path> spaces = workspaces();
        EXPECT_EQ(std::count_if(spaces.begin(), spaces.end(),
                                [](const fs::path& w) { return fs::exists(w / ".pending-edits"); }),
                  1)
            << "the workspace with pending edits";
    };
    const std::vector<std::string> sweeping = startPass();
    plant();
    ageLeftovers();
    ASSERT_GE(stagesBelow(work_).size(), 4u);
    const std::map<std::string, int> counts = countedCalls(sweeping);
    nextStart();
    ASSERT_EQ(stagesBelow(work_), std::vector<fs::path>{out / decoy});
    ASSERT_EQ(workspaces().size(), 1u);

    int points = 0, finished = 0, leftForNext = 0;
    everyPoint(counts, [&](const std::string& call, int k) {
        plant();
        ageLeftovers();
        injected(sweeping, call, k);
        ++points;
        userFilesIntact();
        const bool left = stagesBelow(work_).size() > 1 || receipts() > 0 || workspaces().size() > 1;
        (left ? leftForNext : finished)++;
        nextStart();
        userFilesIntact();
        EXPECT_EQ(stagesBelow(work_), std::vector<fs::path>{out / decoy}) << "left after the next sweep";
        EXPECT_EQ(receipts(), 0u) << "receipts left after the next sweep";
        EXPECT_EQ(workspaces().size(), 1u) << "a workspace without pending edits stayed";
    });
    std::printf("%-16s calls: %4d points, finished by the killed sweep %4d, by the next %4d\n", "sweep (app)",
                points, finished, leftForNext);
}

}  // namespace
