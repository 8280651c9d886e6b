/*
 * Drives the batch compression queue with real worker processes and checks its naming, scheduling,
 * progress, cancelling and cleanup. A submission plans and reserves the output names before it
 * returns, then works through its rows in a limited number of slots, so tests read the names at
 * once but wait for the run to end before they check the results. Worker processes are counted
 * through /proc to compare what the queue reports with what the system runs. The stored defaults,
 * window hooks and presenter are shared by the whole process, so a test that changes them has to
 * put them back.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFileInfo>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "CreationAppFixtures.h"
#include "creation/BatchCompressionCenter.h"
#include "creation/CreationOutput.h"
#include "creation/widgets/BatchCompressionHooks.h"
#include "foundation/Defaults.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "workspace/client/ArchiveClient.h"

using namespace creationtest;
using halvern::BatchCompressionCenter;
using halvern::BatchCompressionInput;
using halvern::BatchCompressionRow;
using halvern::BatchCompressionRun;
using halvern::BatchCompressionSettings;
using State = BatchCompressionRow::State;
using testsupport::TempFolder;

namespace {

BatchCompressionSettings zip(int level = 1) {
    BatchCompressionSettings settings;
    settings.format = "zip";
    settings.level = level;
    return settings;
}

// The same seed gives the same bytes, which keeps runs repeatable. Random data hardly compresses,
// so the requested size directly sets how much work a worker gets.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

bool finished(const std::shared_ptr<BatchCompressionRun>& run) { return !run->isActive(); }

// Worker processes that are children of this test.
int workersAlive() {
    // Without a readable /proc the count is 0, so a test waiting for workers to appear would time
    // out rather than pass.
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = ::readdir(proc)) {
        // Only entries that start with a digit are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // A process can end between the directory read and this one. The line then stays empty and
        // the check for parentheses skips it.
        std::getline(stat, line);
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // it runs from the first "(" to the last ")".
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        int ppid = 0;
        char state = 0;
        // State and parent id follow the name: " S 100 ..." gives state S and parent 100.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        // Linux cuts this name to 15 characters, so TessivaArchiveWorker appears as
        // "TessivaArchiveW" and only a prefix can be compared. State Z is a process that has
        // exited but has not been reaped yet, which no longer counts as alive.
        if (ppid == ::getpid() && comm.rfind("TessivaArchive", 0) == 0 && state != 'Z') ++count;
    }
    ::closedir(proc);
    return count;
}

std::vector<QString> plannedNames(const BatchCompressionRun& run) {
    std::vector<QString> names;
    for (const auto& row : run.rows) names.push_back(QFileInfo(row->plannedOutput).fileName());
    return names;
}

}  // namespace

TEST(BatchQueue, ParallelismTableAndBudget) {
    struct Case {
        int budget, rows, parallelism, cores;
    };
    // The slots are the smallest of 4, the budget and the row count, but at least 1. The cores per
    // slot are the budget divided by the slots, rounded down, and again at least 1. A budget of 6
    // with 5 rows gives 4 slots with 1 core each; 10 with 3 rows gives 3 slots with 3 cores.
    const Case cases[] = {{8, 10, 4, 2}, {8, 2, 2, 4},  {6, 5, 4, 1}, {10, 3, 3, 3},
                          {2, 10, 2, 1}, {1, 10, 1, 1}, {0, 1, 1, 1}, {3, 5, 3, 1}};
    for (const Case& c : cases) {
        const auto [p, cores] = BatchCompressionCenter::parallelismFor(c.budget, c.rows);
        EXPECT_EQ(p, c.parallelism) << c.budget << " " << c.rows;
        EXPECT_EQ(cores, c.cores) << c.budget << " " << c.rows;
    }
    auto& d = halvern::Defaults::standard();
    const int cpus = std::max(1, QThread::idealThreadCount());
    // Zero and negative values mean no cap, and a value above the processor count is cut to it.
    // The expectation for 3 uses min so that it also holds on smaller machines.
    for (const auto& [stored, expected] : std::vector<std::pair<int, int>>{
             {0, cpus}, {-2, cpus}, {cpus, cpus}, {cpus + 5, cpus}, {1, 1}, {3, std::min(3, cpus)}}) {
        d.setInteger("maxArchiveCores", stored);
        EXPECT_EQ(BatchCompressionCenter::defaultBudget(), expected) << stored;
    }
    d.setString("maxArchiveCores", "2");  // a text is no cap
    EXPECT_EQ(BatchCompressionCenter::defaultBudget(), cpus);
    // The setting outlives this test, so it is removed before others ask for the default budget.
    d.remove("maxArchiveCores");
}

TEST(BatchQueue, PlanningSkipsTakenNamesAndVolumes) {
    struct Case {
        std::string existing;
        std::string planned;
    };
    // Parts of a split ZIP, with three digits after .zip or as .z01, block the name just as the
    // archive itself does, and letter case is ignored. A two-digit .zip.01 and a .7z of the same
    // stem do not block it.
    const Case cases[] = {
        {"Report.zip.001", "Report 2.zip"}, {"report.z01", "Report 2.zip"}, {"REPORT.ZIP", "Report 2.zip"},
        {"Report.zip.01", "Report.zip"},    {"Report.7z", "Report.zip"},
    };
    BatchCompressionCenter center([] { return 2; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        // A new folder for each case keeps the archive made in one from blocking a name in the
        // next.
        TempFolder root("plan");
        testsupport::writeFile(root / "Report.pdf", "pdf");
        testsupport::writeFile(root / c.existing, "x");
        auto run = center.submit({{q(root / "Report.pdf"), q(root.path())}}, zip(), nullptr, false);
        // Names are planned inside submit(), so they can be checked before any row has finished.
        EXPECT_EQ(plannedNames(*run), std::vector<QString>{QString::fromStdString(c.planned)});
        ASSERT_TRUE(waitFor([&] { return finished(run); }));
        EXPECT_EQ(run->completed, 1);
    }
    // A name stored decomposed blocks the composed one; two items of one stem take turns.
    TempFolder root("plan");
    testsupport::writeFile(root / "Caf\xC3\xA9.txt", "c");
    // Here the accent is a separate character after a plain e, while the source name uses the
    // single character é. The bytes differ but the names count as equal, so the new archive
    // becomes number 2.
    testsupport::writeFile(root / "Cafe\xCC\x81.zip", "d");
    testsupport::writeFile(root / "Report.pdf", "p");
    testsupport::writeFile(root / "Report.docx", "d");
    auto run = center.submit({{q(root / "Caf\xC3\xA9.txt"), q(root.path())},
                              {q(root / "Report.pdf"), q(root.path())},
                              {q(root / "Report.docx"), q(root.path())}},
                             zip(), nullptr, false);
    EXPECT_EQ(plannedNames(*run),
              (std::vector<QString>{QString::fromUtf8("Caf\xC3\xA9 2.zip"), "Report.zip", "Report 2.zip"}));
    ASSERT_TRUE(waitFor([&] { return finished(run); }));
    EXPECT_EQ(run->completed, 3);
    // An ended run must give its reserved names back, or later submissions would skip numbers that
    // are free.
    EXPECT_TRUE(center.reservations().isEmpty());
    // A folder reached through a link, or named in another case, is the same folder.
    fs::create_symlink(root.path(), root / "link");
    // The key resolves the link in the folder part and folds case, even though neither file
    // exists.
    EXPECT_EQ(halvern::batchReservationKey(q(root / "link" / "X.zip")),
              halvern::batchReservationKey(q(root / "x.ZIP")));
    fs::create_directories(root / "plain");
    fs::create_symlink(root / "plain", root / "alias");
    // Both rows go to the same real folder under two spellings. Without resolving the alias, both
    // would be planned as Report.zip and collide.
    auto same = center.submit(
        {{q(root / "Report.pdf"), q(root / "plain")}, {q(root / "Report.pdf"), q(root / "alias")}}, zip(),
        nullptr, false);
    EXPECT_EQ(plannedNames(*same), (std::vector<QString>{"Report.zip", "Report 2.zip"}));
    ASSERT_TRUE(waitFor([&] { return finished(same); }));
    EXPECT_EQ(same->completed, 2);
    EXPECT_TRUE(center.reservations().isEmpty());
}

TEST(BatchQueue, SecondSubmissionSeesTheFirstOnesReservations) {
    TempFolder root("plan");
    testsupport::writeFile(root / "Report.pdf", "pdf");
    BatchCompressionCenter center([] { return 2; });
    // The folder lock held here keeps the first run from publishing.
    const int held = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Both runs are submitted under this lock, so Report.zip is not on disk when the second one is
    // planned.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto first = center.submit({{q(root / "Report.pdf"), q(root.path())}}, zip(), nullptr, false);
    auto second = center.submit({{q(root / "Report.pdf"), q(root.path())}}, zip(), nullptr, false);
    EXPECT_EQ(plannedNames(*first), std::vector<QString>{"Report.zip"});
    // The number 2 can come only from the first run's reservation, as no archive has been
    // published yet.
    EXPECT_EQ(plannedNames(*second), std::vector<QString>{"Report 2.zip"});
    EXPECT_EQ(center.reservations().size(), 2);
    ::close(held);
    ASSERT_TRUE(waitFor([&] { return finished(first) && finished(second); }));
    EXPECT_TRUE(center.reservations().isEmpty());
    // The reservations are gone by now, but both archives are on disk, so the files themselves
    // push this name to 3.
    auto third = center.submit({{q(root / "Report.pdf"), q(root.path())}}, zip(), nullptr, false);
    EXPECT_EQ(plannedNames(*third), std::vector<QString>{"Report 3.zip"});
    ASSERT_TRUE(waitFor([&] { return finished(third); }));
    expectSevenTests(root / "Report.zip");
    expectSevenTests(root / "Report 2.zip");
}

TEST(BatchQueue, AtMostFourWorkersOverTwoRunsWithProgressForward) {
    TempFolder root("many");
    std::vector<BatchCompressionInput> a, b;
    for (int i = 0; i < 20; ++i) {
        const fs::path item = root / "in" / ("item" + std::to_string(i));
        fs::create_directories(item);
        // Each item gets its own seed and 1.5 MB that hardly shrinks, so rows last long enough to
        // overlap and to report progress.
        testsupport::writeFile(item / "data.bin", randomBytes(1'500'000, static_cast<unsigned>(i)));
        testsupport::writeFile(item / "text.txt", std::string(200000, 'x'));
        (i < 10 ? a : b).push_back({q(item), q(root / "out")});
    }
    fs::create_directories(root / "out");
    // A budget of 8 with 10 rows gives 4 slots of 2 cores, as in the table above. The second run
    // has to share those slots rather than add its own.
    BatchCompressionCenter center([] { return 8; });
    std::atomic<bool> watching{true};
    std::atomic<int> most{0};
    // Samples the process list about every 3 ms from its own thread, so the value found is a lower
    // bound of the true peak. Only this thread writes to most, so the separate load and store
    // cannot lose an update.
    std::thread watcher([&] {
        while (watching) {
            most = std::max(most.load(), workersAlive());
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    auto first = center.submit(a, zip(9), nullptr, false);
    auto second = center.submit(b, zip(9), nullptr, false);
    EXPECT_EQ(first->parallelism, 4);
    EXPECT_EQ(first->coresPerSlot, 2);
    // Rows started from now on run through this wrapper: each job sees its granted cores bound
    // as the worker client's core limit (which every request then carries) and a progress
    // callback.
    std::mutex boundMutex;
    std::vector<std::pair<std::optional<int64_t>, bool>> bound;
    for (const auto& run : {first, second}) {
        auto original = run->work;
        // The original function is copied into the wrapper, which would otherwise end up calling
        // itself. The mutex and the vector are held by reference, so the runs must finish before
        // they go out of scope.
        run->work = [original, &boundMutex, &bound](int index, const QString& source,
                                                    const QString& planned) {
            {
                // Several jobs can start at the same moment, so the shared vector is written under
                // the lock.
                std::lock_guard lock(boundMutex);
                bound.emplace_back(halvern::ArchiveClient::cpuBudgetContext().get(),
                                   halvern::ArchiveClient::progressContext().get().has_value());
            }
            return original(index, source, planned);
        };
    }
    std::map<const BatchCompressionRow*, std::vector<int>> seen;
    bool secondEarly = false;
    for (const auto& run : {first, second})
        for (const auto& row : run->rows) {
            const BatchCompressionRow* r = row.get();
            // With center as the context object, the slot runs in the center's thread, so seen and
            // secondEarly need no lock. The row and the run are captured by value because they are
            // loop variables.
            QObject::connect(r, &BatchCompressionRow::changed, &center, [&, r, run] {
                // Completion adds 1000, so a finished row gives 1100 and can be told apart from
                // one that merely reports 100 percent.
                seen[r].push_back(r->percentage.value_or(0) + (r->state == State::completed ? 1000 : 0));
                // A row of the second run must not start while the first run still has one
                // waiting; slots go out in order of submission.
                if (run == second && r->state == State::running)
                    for (const auto& f : first->rows)
                        if (f->state == State::waiting) secondEarly = true;
            });
        }
    ASSERT_TRUE(waitFor([&] { return finished(first) && finished(second); }, 180000));
    // The watcher has to be stopped and joined here, because destroying a thread that is still
    // joinable ends the program.
    watching = false;
    watcher.join();
    std::printf("most workers alive at once: %d\n", most.load());
    EXPECT_LE(most.load(), 4);
    // The upper limit alone would also hold for a queue that ran one row at a time; this shows
    // that rows really overlap.
    EXPECT_GE(most.load(), 2);
    EXPECT_FALSE(secondEarly);
    EXPECT_EQ(first->completed + second->completed, 20);
    for (const auto& run : {first, second})
        for (const auto& row : run->rows) {
            EXPECT_EQ(row->assignedCores, 2);
            const auto& values = seen[row.get()];
            ASSERT_FALSE(values.empty());
            // Progress may stand still but must not go back, and the values before the last stay
            // at 99 or below. So 100 appears only together with completion, as the 1100 checked
            // next.
            for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
            for (size_t i = 0; i + 1 < values.size(); ++i) EXPECT_LE(values[i], 99);
            EXPECT_EQ(values.back(), 1100);
            EXPECT_EQ(*row->output, row->plannedOutput);
        }
    EXPECT_EQ(first->progressUnits, 1000);
    EXPECT_EQ(bound.size(), 16u);  // all but the four started at submission
    for (const auto& [cores, progress] : bound) {
        EXPECT_EQ(cores, std::optional<int64_t>(2));
        EXPECT_TRUE(progress);
    }
    // Takes items 0, 7 and 14, so archives from both runs are tested.
    for (int i = 0; i < 20; i += 7) expectSevenTests(root / "out" / ("item" + std::to_string(i) + ".zip"));
}

TEST(BatchQueue, CancellingARunLeavesNothing) {
    TempFolder root("cancel");
    std::vector<BatchCompressionInput> inputs;
    for (int i = 0; i < 8; ++i) {
        const fs::path item = root / ("big" + std::to_string(i) + ".bin");
        // Eight files of 24 MB that hardly compress, packed at level 9, keep the workers busy well
        // past the moment of cancelling.
        testsupport::writeFile(item, randomBytes(24'000'000, static_cast<unsigned>(i)));
        inputs.push_back({q(item), q(root / "out")});
    }
    fs::create_directories(root / "out");
    BatchCompressionCenter center([] { return 4; });
    BatchCompressionSettings settings;
    settings.format = "7z";
    settings.level = 9;
    int endedCalls = 0;
    auto run =
        center.submit(inputs, settings, nullptr, false, {}, [&](BatchCompressionRun&) { ++endedCalls; });
    // Waits for the queue's own records and for the real processes, since a worker can be recorded
    // before it shows up in /proc.
    ASSERT_TRUE(waitFor([&] { return run->workers.size() == 4 && workersAlive() == 4; }));
    // Lets the workers get into the compression before they are stopped. This thread does not
    // handle events meanwhile, so the row states stay as they were.
    QThread::msleep(300);
    center.cancel(*run);
    EXPECT_TRUE(run->cancelledAsBatch);
    // Rows with a worker only become cancelling, because the process still has to stop, while
    // waiting rows end at once. That makes 4 cancelled now and 8 after the wait.
    for (size_t i = 0; i < run->rows.size(); ++i)
        EXPECT_EQ(run->rows[i]->state, i < 4 ? State::cancelling : State::cancelled) << i;
    EXPECT_EQ(run->cancelled, 4);
    EXPECT_TRUE(run->isActive());
    ASSERT_TRUE(waitFor([&] { return finished(run); }));
    EXPECT_EQ(run->cancelled, 8);
    // The callback belongs to the run, not to its rows, so it comes once although eight rows
    // ended.
    EXPECT_EQ(endedCalls, 1);
    EXPECT_TRUE(namesIn(root / "out").empty());
    // A process may still be exiting when its row has already ended, so this is given up to five
    // seconds.
    EXPECT_TRUE(waitFor([] { return workersAlive() == 0; }, 5000));
    EXPECT_TRUE(center.runs().empty());
    center.cancel(*run, 0);  // an ended row: nothing changes
    EXPECT_EQ(run->cancelled, 8);
}

TEST(BatchQueue, OutputInsideASourceFolderOfTheBatchFails) {
    TempFolder root("inside");
    fs::create_directories(root / "A");
    testsupport::writeFile(root / "A" / "b.txt", "bee");
    BatchCompressionCenter center([] { return 2; });
    // The first row packs folder A while the second wants to write its archive into A. That could
    // change a source during reading, so the second row must fail without stopping the first.
    auto run = center.submit({{q(root / "A"), q(root.path())}, {q(root / "A" / "b.txt"), q(root / "A")}},
                             zip(), nullptr, false);
    ASSERT_TRUE(waitFor([&] { return finished(run); }));
    EXPECT_EQ(run->rows[0]->state, State::completed);
    EXPECT_EQ(run->rows[1]->state, State::failed);
    EXPECT_EQ(run->rows[1]->message, "存储位置不能位于本批次的来源文件夹内。");
    // The list holds row indexes, so 1 is the second row.
    EXPECT_EQ(run->failureOrder, std::vector<int>{1});
    EXPECT_EQ(run->successfulOutputs(), std::vector<QString>{q(root / "A.zip")});
    EXPECT_EQ(namesIn(root / "A"), std::vector<std::string>{"b.txt"});
    expectSevenTests(root / "A.zip");
    // Without a panel a run with failures leaves the list at once.
    EXPECT_TRUE(center.runs().empty());
}

TEST(BatchQueue, ClosingWindowCancelsAndWaitsForItsRuns) {
    TempFolder root("owner");
    std::vector<BatchCompressionInput> inputs;
    for (int i = 0; i < 3; ++i) {
        const fs::path item = root / ("f" + std::to_string(i) + ".bin");
        testsupport::writeFile(item, randomBytes(24'000'000, static_cast<unsigned>(i + 10)));
        inputs.push_back({q(item), q(root.path())});
    }
    BatchCompressionCenter center([] { return 3; });
    halvern::installBatchCompressionHooks(center);
    // Plain objects are enough here: an owner only identifies which runs belong to which window.
    QObject window, other;
    BatchCompressionSettings settings;
    settings.format = "7z";
    settings.level = 9;
    auto run = center.submit(inputs, settings, &window, false);
    auto& services = halvern::windowServices();
    EXPECT_TRUE(services.batchCompressionActive(&window));
    EXPECT_FALSE(services.batchCompressionActive(&other));
    EXPECT_TRUE(center.isActive());
    ASSERT_TRUE(waitFor([&] { return workersAlive() >= 1; }));
    services.cancelBatchCompression(&window);
    // The window's closing polls every 0.08 s until its runs have ended.
    int polls = 0;
    while (services.batchCompressionActive(&window)) {
        ++polls;
        // The loop is limited to 400 rounds of 80 ms, about 32 seconds, so a run that does not end
        // fails the test instead of hanging it.
        ASSERT_LT(polls, 400);
        // The condition is constantly false, which turns waitFor into a plain 80 ms wait.
        waitFor([] { return false; }, 80);
    }
    EXPECT_FALSE(center.isActive());
    // A row may finish just before the cancel reaches it, so only the sum of both counts is
    // certain.
    EXPECT_EQ(run->cancelled + run->completed, 3);
    for (const auto& row : run->rows) {
        // Only cancelled rows must leave no archive; one that completed in time keeps its output.
        if (row->state == State::cancelled) {
            EXPECT_FALSE(fs::exists(row->plannedOutput.toStdString()));
        }
    }
    // The installed hooks are tied to the local center, so they must be replaced before it is
    // destroyed at the end of the test.
    services.batchCompressionActive = [](QObject*) { return false; };
    services.cancelBatchCompression = [](QObject*) {};
}

TEST(BatchQueue, OwnerGoneEmptyRunAndRefusedFormat) {
    TempFolder root("misc");
    BatchCompressionCenter center([] { return 2; });
    bool ended = false;
    // With nothing to do the run ends inside submit(), so the callback has fired by the time the
    // next line reads the flag.
    auto empty = center.submit({}, zip(), nullptr, true, {}, [&](BatchCompressionRun&) { ended = true; });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(empty->isActive());
    EXPECT_TRUE(center.runs().empty());
    bool resumed = false;
    // Waiting on a run that has already ended calls back at once; otherwise a late caller would
    // wait forever.
    empty->waitForCompletion([&] { resumed = true; });
    EXPECT_TRUE(resumed);
    BatchCompressionSettings bad = zip();
    bad.format = "zip/../../x";
    testsupport::writeFile(root / "f.txt", "f");
    // The refusal has to come before anything is reserved or written, as the folder listing and
    // the empty reservations confirm.
    EXPECT_THROW(center.submit({{q(root / "f.txt"), q(root.path())}}, bad), tessiva::ArchiveIPCError);
    EXPECT_EQ(namesIn(root.path()), std::vector<std::string>{"f.txt"});
    EXPECT_TRUE(center.reservations().isEmpty());
    auto owner = std::make_unique<QObject>();
    testsupport::writeFile(root / "g.bin", randomBytes(8'000'000, 3));
    auto run = center.submit({{q(root / "g.bin"), q(root.path())}}, zip(9), owner.get(), false);
    EXPECT_TRUE(center.isActive(owner.get()));
    // Deleting the owner does not stop its run; the center still counts as active while the work
    // goes on.
    owner.reset();
    EXPECT_TRUE(center.isActive());
    // A null owner matches no run, even though one is active at this point. That differs from
    // isActive() without an argument, which covers all runs.
    for (QObject* gone : {static_cast<QObject*>(nullptr)}) EXPECT_FALSE(center.isActive(gone));
    ASSERT_TRUE(waitFor([&] { return finished(run); }));
}

namespace {

// A file box kept in a temporary folder: products under Products/<UUID>, index.json a list.
class FolderBox : public halvern::BatchBoxStore {
public:
    // With refuse set, accept() throws for any product, which lets a test reach the failure path
    // after the compression itself has succeeded.
    explicit FolderBox(fs::path root, bool refuse = false) : root_(std::move(root)), refuse_(refuse) {}
    QString productFolder(const QUuid& id) const override {
        return q(root_ / "Products" / id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    }
    halvern::BoxList load() override { return entries_; }
    // Adopts the list it is given, appends the new product and returns the result, so an entry
    // missing from that list is dropped from the store as well. Both checks come before the
    // assignment, so a refused product leaves the stored list unchanged.
    halvern::BoxList accept(const halvern::BoxList& entries, const QString& product,
                            const QUuid& id) override {
        if (refuse_) throw tessiva::ArchiveIPCError("产物不在本次文件盒目录中。");
        // Compares the folder part of the path as text, so the product must lie directly in the
        // folder made for this id.
        if (QFileInfo(product).absolutePath() != productFolder(id))
            throw tessiva::ArchiveIPCError("产物不在本次文件盒目录中。");
        entries_ = entries;
        entries_.push_back({id, QFileInfo(product).fileName(), std::nullopt, halvern::BoxEntry::now()});
        return entries_;
    }
    // Removes the product's whole folder. Errors are swallowed, so calling it for a folder that
    // was not created does no harm.
    void discard(const QUuid& id) override {
        std::error_code ignored;
        fs::remove_all(productFolder(id).toStdString(), ignored);
    }

private:
    fs::path root_;
    bool refuse_;
    std::vector<halvern::BoxEntry> entries_;
};

}  // namespace

TEST(BatchQueue, SubmitIntoTheFileBox) {
    TempFolder root("box");
    testsupport::writeFile(root / "notes.txt", "notes");
    fs::create_directories(root / "folder");
    testsupport::writeFile(root / "folder" / "x", "x");
    BatchCompressionCenter center([] { return 2; });
    auto store = std::make_shared<FolderBox>(root / "box");
    std::vector<QUuid> stored;
    // Box submissions name no target folder, because the store supplies a separate one for each
    // product id. The callback collects the id of each product stored.
    auto run = center.submitBox(
        {q(root / "notes.txt"), q(root / "folder")}, store, zip(), nullptr, false,
        [&](const QUuid& id, const std::vector<halvern::BoxEntry>&) { stored.push_back(id); });
    ASSERT_TRUE(waitFor([&] { return finished(run); }));
    ASSERT_EQ(run->completed, 2);
    ASSERT_EQ(stored.size(), 2u);
    // The box keeps the full source name, giving notes.txt.zip, where an ordinary submission
    // replaces the extension and turns Report.pdf into Report.zip.
    EXPECT_EQ(QFileInfo(*run->rows[0]->output).fileName(), "notes.txt.zip");
    // The mask leaves just the permission bits: the product's folder is open to its owner only.
    EXPECT_EQ(testsupport::modeOf(fs::path(run->rows[0]->output->toStdString()).parent_path()) & 0777, 0700u);
    expectSevenTests(run->rows[1]->output->toStdString());

    // The archive is made, but the store turns it down. The row must then fail with the store's
    // own message, report no output and leave no product folder behind.
    auto refusing = std::make_shared<FolderBox>(root / "box2", true);
    auto failed = center.submitBox({q(root / "notes.txt")}, refusing, zip(), nullptr, false, {});
    ASSERT_TRUE(waitFor([&] { return finished(failed); }));
    EXPECT_EQ(failed->failed, 1);
    EXPECT_EQ(failed->rows[0]->message, "产物不在本次文件盒目录中。");
    EXPECT_FALSE(failed->rows[0]->output.has_value());
    EXPECT_TRUE(namesIn(root / "box2" / "Products").empty());
}

TEST(BatchQueue, AWorkspaceWindowClosesOnceItsRunsHaveEnded) {
    TempFolder root("window");
    std::vector<BatchCompressionInput> inputs;
    for (int i = 0; i < 3; ++i) {
        const fs::path item = root / ("w" + std::to_string(i) + ".bin");
        testsupport::writeFile(item, randomBytes(24'000'000, static_cast<unsigned>(i + 20)));
        inputs.emplace_back(q(item), q(root.path()));
    }
    BatchCompressionCenter center([] { return 3; });
    halvern::installBatchCompressionHooks(center);
    auto* controller = new halvern::WorkspaceController(false);
    controller->isLastWorkspace = [] { return false; };
    bool closed = false;
    controller->onClose = [&closed] { closed = true; };
    controller->window()->show();
    BatchCompressionSettings settings;
    settings.format = "7z";
    settings.level = 9;
    // The controller is passed as the owner, which is how closing its window finds this run.
    auto run = center.submit(inputs, settings, controller, false);
    ASSERT_TRUE(waitFor([] { return workersAlive() >= 1; }));
    // The window asks first; the user picks cancelling the work and closing.
    auto presenter = std::make_shared<halvern::ScriptedPresenter>();
    // The answer is scripted before close() because the alert is raised during that call, as the
    // count right after it shows.
    presenter->answerAlertWithButton("取消任务并关闭");
    auto previous = halvern::installPresenter(presenter);
    controller->window()->close();
    EXPECT_EQ(presenter->alerts.size(), 1);
    EXPECT_FALSE(closed);  // its rows are still stopping
    EXPECT_TRUE(run->cancelledAsBatch);
    // The window reports closing only once its rows have ended, so by then the run is inactive and
    // no worker process is left.
    ASSERT_TRUE(waitFor([&] { return closed; }, 30000));
    EXPECT_FALSE(run->isActive());
    EXPECT_EQ(run->cancelled + run->completed, 3);
    EXPECT_EQ(workersAlive(), 0);
    // The presenter and the two hooks are global and must be reset before the local center goes
    // away. The controller is released through deleteLater(), which leaves its destruction to the
    // event loop.
    halvern::installPresenter(previous);
    halvern::windowServices().batchCompressionActive = [](QObject*) { return false; };
    halvern::windowServices().cancelBatchCompression = [](QObject*) {};
    controller->deleteLater();
}
