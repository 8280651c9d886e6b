// Eight workers at once: on eight archives, and on one archive (eight extractions into one
// destination, eight updates that each add a file). No two runs share a stage name, every
// extraction publishes whole under its own name, and no update is lost: the archive holds the
// files of exactly the updates that answered success, every other one was refused as changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/WorkerProcess.h"

namespace {

namespace fs = std::filesystem;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

constexpr int workers = 8;

using Clock = std::chrono::steady_clock;

// One order's outcome. The two times feed mostAtOnce, the announced folders feed
// expectDistinctStages.
struct Answer {
    ArchiveReply final;
    std::vector<fs::path> announced;   // the work folders the run announced
    Clock::time_point sent, answered;  // the order sent, its final reply read
};

// Starts a worker, waits until every worker of the round has started, then gives it the order:
// the orders go out together, none of them after another has already finished.
Answer ask(ArchiveOrder order, std::latch& started) {
    testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"));
    // The latch is sized to the number of orders, so ask must arrive exactly once per order; with
    // one arrival fewer, the others would wait here for good.
    started.arrive_and_wait();
    Answer answer;
    answer.sent = Clock::now();
    worker.sendRequest(testsupport::request(std::move(order)));
    // Each reply is moved into final in turn, so the last one read stays there. A work folder has
    // to be copied out before that move, since t points into the reply being moved.
    for (ArchiveReply& reply : worker.readUntilFinal(300)) {
        if (const auto* t = std::get_if<ArchiveReply::Temporary>(&reply.value))
            answer.announced.push_back(t->folder);
        answer.final = std::move(reply);
    }
    // Taken before the wait for the process to end, so a worker's shutdown does not count as time
    // its order was running.
    answer.answered = Clock::now();
    worker.wait(60);
    return answer;
}

// The most orders that were running at one moment: sent and not yet answered.
size_t mostAtOnce(const std::vector<Answer>& answers) {
    // Each answer becomes +1 at its start and -1 at its end, and the highest running sum is the
    // overlap. Runs from 0 to 5 and from 3 to 8 give +1, +1, -1, -1, so the sum goes 1, 2, 1, 0
    // and the result is 2.
    std::vector<std::pair<Clock::time_point, int>> steps;
    for (const Answer& a : answers) steps.insert(steps.end(), {{a.sent, 1}, {a.answered, -1}});
    // At one instant an answer ends before an order starts.
    std::sort(steps.begin(), steps.end());
    int running = 0, most = 0;
    for (const auto& [when, step] : steps) most = std::max(most, running += step);
    return static_cast<size_t>(most);
}

// Runs the orders at once, each in a worker of its own, and says how many ran together.
std::vector<Answer> atOnce(const std::vector<ArchiveOrder>& orders) {
    // Declared before the futures on purpose: a future from std::async waits for its task when
    // destroyed, and locals go in reverse order, so the latch outlives the threads that use it.
    std::latch started(static_cast<std::ptrdiff_t>(orders.size()));
    std::vector<std::future<Answer>> running;
    // The async policy is required. A deferred task would run only inside get(), and the first one
    // would wait at the latch for tasks that had not begun.
    for (const ArchiveOrder& order : orders)
        running.push_back(std::async(std::launch::async, [&started, order] { return ask(order, started); }));
    std::vector<Answer> answers;
    // Collected in the order given, not in the order finished, so answers[i] belongs to orders[i].
    // The update test relies on that.
    for (auto& r : running) answers.push_back(r.get());
    const size_t most = mostAtOnce(answers);
    std::printf("workers at once: %zu of %zu orders running together at the most\n", most, orders.size());
    EXPECT_GT(most, 1u) << "the orders ran one after another";
    return answers;
}

// Callers read an empty string as "not a failure".
std::string failureOf(const ArchiveReply& reply) {
    if (const auto* f = std::get_if<ArchiveReply::Failure>(&reply.value)) return f->message;
    return "";
}

// Maps relative path to content for regular files only, so folders are not compared. A missing
// folder makes the iterator throw, which fails the test instead of yielding an empty map.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] = testsupport::readFile(entry.path());
    return files;
}

class ManyWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.path();
        base_ = root_ / "tmp";
        fs::create_directories(base_);
        ::chmod(base_.c_str(), 0700);
        tmpdir_.emplace("TMPDIR", base_.string());
        fs::create_directories(root_ / "src/top");
        // Letters repeat after 26 files but lengths do not: f0 and f26 are both all 'a', with
        // 20000 and 20026 bytes. No two files are equal, so swapped contents would show.
        for (int i = 0; i < 40; ++i)
            testsupport::writeFile(root_ / "src/top" / ("f" + std::to_string(i) + ".txt"),
                                   std::string(20000 + i, static_cast<char>('a' + i % 26)), 0644);
        source_ = treeOf(root_ / "src/top");
    }

    fs::path zip(const std::string& name) {
        const fs::path archive = root_ / name;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(
            testsupport::runProgram({"zip", "-qr", archive.string(), "top"}, {.cwd = root_ / "src"}).status,
            0);
        return archive;
    }

    // Every announced folder's name, across all runs: none appears twice.
    static void expectDistinctStages(const std::vector<Answer>& answers, size_t atLeast) {
        std::multiset<std::string> names;
        for (const Answer& a : answers)
            for (const fs::path& folder : a.announced) names.insert(folder.filename().string());
        // Without this floor, runs that announced no folder would pass the uniqueness check with 0
        // equal to 0.
        EXPECT_GE(names.size(), atLeast);
        // The multiset keeps repeats and the set drops them: names a, a, b give 3 against 2.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
            << "a stage name reused";
        std::printf("stage names collected: %zu, collisions: %zu\n", names.size(),
                    names.size() - std::set<std::string>(names.begin(), names.end()).size());
    }

    void expectNoLeftovers() {
        std::error_code error;
        for (const auto& e : fs::recursive_directory_iterator(root_, error))
            EXPECT_EQ(e.path().filename().string().rfind(".orvwork-", 0), std::string::npos) << e.path();
        // The stages folder itself may remain, but only empty. The exists check comes first
        // because is_empty throws on a missing path.
        EXPECT_FALSE(fs::exists(base_ / ".Nubrak-Stages-v1") && !fs::is_empty(base_ / ".Nubrak-Stages-v1"));
    }

    // Declared first so that it is destroyed last, after the environment guard that was given a
    // path inside it.
    testsupport::TempFolder folder_{"many"};
    fs::path root_, base_;
    std::optional<testsupport::EnvGuard> tmpdir_;
    std::map<std::string, std::string> source_;
};

TEST_F(ManyWorkers, EightArchivesAtOnce) {
    std::vector<ArchiveOrder> lists, extracts;
    for (int i = 0; i < workers; ++i) {
        const fs::path archive = zip("a" + std::to_string(i) + ".zip");
        fs::create_directories(root_ / ("out" + std::to_string(i)));
        lists.push_back(ArchiveOrder::List{archive});
        extracts.push_back(ArchiveOrder::Extract{archive, {}, root_ / ("out" + std::to_string(i))});
    }
    for (const Answer& a : atOnce(lists)) {
        const auto* entries = std::get_if<ArchiveReply::Entries>(&a.final.value);
        ASSERT_NE(entries, nullptr) << failureOf(a.final);
        // The 40 files plus one entry for the folder "top", which zip -r stores too: 41.
        EXPECT_EQ(entries->entries.size(), source_.size() + 1);
    }
    const std::vector<Answer> answers = atOnce(extracts);
    for (const Answer& a : answers) EXPECT_EQ(failureOf(a.final), "");
    for (int i = 0; i < workers; ++i) EXPECT_EQ(treeOf(root_ / ("out" + std::to_string(i)) / "top"), source_);
    expectDistinctStages(answers, workers);
    expectNoLeftovers();
}

TEST_F(ManyWorkers, EightExtractionsIntoOneDestination) {
    const fs::path archive = zip("one.zip");
    const fs::path destination = root_ / "out";
    fs::create_directories(destination);
    const std::vector<Answer> answers =
        atOnce(std::vector<ArchiveOrder>(workers, ArchiveOrder::Extract{archive, {}, destination}));
    std::set<std::string> published;
    for (const Answer& a : answers) {
        const auto* files = std::get_if<ArchiveReply::Files>(&a.final.value);
        ASSERT_NE(files, nullptr) << failureOf(a.final);
        for (const fs::path& f : files->files) published.insert(f.filename().string());
    }
    // Which run gets which name is left open; only the whole set is fixed. Two runs reporting one
    // name would collapse in the published set and leave it short.
    std::set<std::string> expected = {"top"};
    for (int i = 2; i <= workers; ++i) expected.insert("top (" + std::to_string(i) + ")");
    EXPECT_EQ(published, expected);
    for (const std::string& name : expected) EXPECT_EQ(treeOf(destination / name), source_) << name;
    expectDistinctStages(answers, workers);
    expectNoLeftovers();
}

TEST_F(ManyWorkers, EightUpdatesOfOneArchiveLoseNothing) {
    const fs::path archive = zip("shared.zip");
    std::vector<ArchiveOrder> updates;
    for (int i = 0; i < workers; ++i) {
        // Each update adds a different file name, so a file found in the archive points to one
        // update.
        const fs::path added = root_ / ("add" + std::to_string(i)) / ("new" + std::to_string(i) + ".txt");
        fs::create_directories(added.parent_path());
        testsupport::writeFile(added, "update " + std::to_string(i) + "\n", 0644);
        updates.push_back(ArchiveOrder::Update{archive, {added}, {}});
    }
    const std::vector<Answer> answers = atOnce(updates);
    std::set<std::string> expected;
    for (const auto& [path, content] : source_) expected.insert("top/" + path);
    expected.insert("top");
    int succeeded = 0;
    for (int i = 0; i < workers; ++i) {
        const std::string failure = failureOf(answers[i].final);
        if (failure.empty()) {
            ++succeeded;
            expected.insert("new" + std::to_string(i) + ".txt");
        } else {
            EXPECT_EQ(failure, "归档已由其他任务修改，请刷新后重试。");
        }
    }
    // If all eight were refused, the comparison below would still hold, so at least one success is
    // demanded.
    EXPECT_GE(succeeded, 1);
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/7zz", "t", archive.string()}).status, 0);
    // With -slt each entry prints a "Path = " line, and -ba drops the header, which would
    // otherwise add the archive's own path.
    const auto listing = testsupport::runProgram({"/usr/bin/7zz", "l", "-ba", "-slt", archive.string()});
    std::set<std::string> listed;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Path = ", 0) == 0) listed.insert(line.substr(7));
    // Equality checks both ways: a missing name is a lost update, an extra one a refused update
    // that was written anyway.
    EXPECT_EQ(listed, expected);
    std::printf("concurrent updates: %d succeeded, %d refused as changed, lost: %zu\n", succeeded,
                workers - succeeded, expected.size() - listed.size());
    expectNoLeftovers();
}

}  // namespace
