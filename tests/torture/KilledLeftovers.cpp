// What real processes killed with SIGKILL leave, and what the next start of the real
// application (its launch pass) and a manual pass ("立即清理") make of it. Each case lists the
// private base, the destination folders and the recovery folder with a hash of every file
// before and after, and checks that exactly the named leftovers are gone and nothing else
// changed. The leftovers' times are set back two minutes first: the launch pass leaves alone
// whatever was touched in the last minute.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "maintenance/HalvernMaintenance.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Uuid.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"
#include "support/WorkerProcess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One item of a listing: its kind ('d', 'f', 'l'), its size and the hash of its bytes.
struct Item {
    char kind = '?';
    uintmax_t size = 0;
    size_t hash = 0;
    bool operator==(const Item&) const = default;
};
using Listing = std::map<std::string, Item>;

std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << item.kind << ':' << item.size << ':' << item.hash;
}

// Every item below each root (the root's own path as the key's start), links not followed.
Listing listingOf(const std::vector<fs::path>& roots) {
    Listing listing;
    for (const fs::path& root : roots) {
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(root, error))) continue;
        for (auto it = fs::recursive_directory_iterator(root, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            Item item;
            if (S_ISDIR(st.st_mode)) {
                item.kind = 'd';
            } else if (S_ISLNK(st.st_mode)) {
                item.kind = 'l';
                item.hash = std::hash<std::string>{}(fs::read_symlink(it->path()).string());
            } else {
                item.kind = 'f';
                item.size = static_cast<uintmax_t>(st.st_size);
                item.hash = std::hash<std::string>{}(testsupport::readFile(it->path()));
            }
            listing[it->path().string()] = item;
        }
    }
    return listing;
}

// The listing without path, everything below it and a half-written copy of it
// ("path.<pid>.partial"): a process killed while it rewrote a record leaves one, and the
// next start's sweep takes it with the record.
Listing without(Listing listing, const fs::path& path) {
    const std::string key = path.string();
    const auto partialOf = [&](const std::string& name) {
        return name.starts_with(key + ".") && name.ends_with(".partial");
    };
    for (auto it = listing.begin(); it != listing.end();)
        it = it->first == key || it->first.starts_with(key + "/") || partialOf(it->first) ? listing.erase(it)
                                                                                          : std::next(it);
    return listing;
}

bool isStageName(const std::string& name, std::string_view prefix = {}) {
    return tessiva::ArchiveStageReceipt::valid(name) && name.starts_with(prefix);
}

// The stage folders of prefix directly in folder.
std::vector<fs::path> stagesIn(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (isStageName(entry.path().filename().string(), prefix)) found.push_back(entry.path());
    return found;
}

void setBack(const fs::path& item, std::chrono::seconds by) {
    const auto when = std::chrono::system_clock::now() - by;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A program started in a process group of its own, its standard output read line by line.
class Spawned {
public:
    Spawned(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& errors) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        for (const std::string& set : environment) {
            const std::string name = set.substr(0, set.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
            env.push_back(set);
        }
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) ::dup2(null, 0);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Spawned() {
        if (pid_ > 0 && !reaped_) {
            ::kill(-pid_, SIGKILL);
            wait(10s);
        }
        ::close(out_);
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }

    // True once the program wrote line; false at the end of its output or after within.
    bool waitForLine(const std::string& line, std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                const std::string got = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (got == line) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            struct pollfd p {
                out_, POLLIN, 0
            };
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // The program's group and the groups of everything it started: the application starts
    // each worker, and the worker each tool, in a group of its own, and a crash or a logout
    // ends or stops them all at once.
    void signalGroup(int signal) const {
        std::vector<pid_t> pending{pid_}, groups;
        while (!pending.empty()) {
            const pid_t process = pending.back();
            pending.pop_back();
            if (const pid_t group = ::getpgid(process);
                group > 0 && group != ::getpgrp() &&
                std::find(groups.begin(), groups.end(), group) == groups.end())
                groups.push_back(group);
            std::error_code error;
            for (const auto& task :
                 fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
                std::ifstream children(task.path() / "children");
                for (pid_t child; children >> child;) pending.push_back(child);
            }
        }
        for (const pid_t group : groups) ::kill(-group, signal);
    }

    // The exit status (128 + the signal that ended it); -1 when it still runs after within.
    int wait(std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= until) return -1;
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    std::string buffer_;
};

// Reaps the killed programs' own children (a worker, a session bus), which come to this
// process as it is their subreaper: a zombie still answers the null signal, and would count
// as a live owner.
void reapOrphans() {
    for (int quiet = 0; quiet < 10;) {
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, WNOHANG);
        if (done < 0) return;  // no children left
        if (done == 0) {
            ++quiet;
            std::this_thread::sleep_for(20ms);
        }
    }
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 30s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class KilledLeftovers : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.path();
        home_ = root_ / "home";
        base_ = root_ / "tmp";
        fs::create_directories(home_);
        fs::create_directories(base_);
        ::chmod(base_.c_str(), 0700);
        receipts_ = base_ / std::string(tessiva::ArchiveStageReceipt::folder);
        const std::vector<std::pair<std::string, fs::path>> places = {
            {"HOME", home_},
            {"TMPDIR", base_},
            {"XDG_CONFIG_HOME", home_ / ".config"},
            {"XDG_CACHE_HOME", home_ / ".cache"},
            {"XDG_DATA_HOME", home_ / ".local/share"},
            {"XDG_STATE_HOME", home_ / ".local/state"},
            {"XDG_RUNTIME_DIR", root_ / "run"},
        };
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        for (const auto& [name, value] : places) {
            guards_.push_back(std::make_unique<testsupport::EnvGuard>(name.c_str(), value.string()));
            environment_.push_back(name + "=" + value.string());
        }
        // The application on no session bus of the test's: each start is a first instance.
        guards_.push_back(std::make_unique<testsupport::EnvGuard>("DBUS_SESSION_BUS_ADDRESS", std::nullopt));
        environment_.push_back("QT_QPA_PLATFORM=offscreen");
        recovery_ = QDir(halvern::HalvernMaintenance::recoveryDirectory()).filesystemAbsolutePath();
        fs::create_directories(recovery_);
    }

    std::string bin(const std::string& name) const { return testsupport::program(name).string(); }

    // count files of size bytes under "big", zipped into archive: stored incompressible bytes,
    // or (slow) letters of 16 kinds compressed with bzip2, which takes the reader seconds.
    fs::path bigZip(const fs::path& archive, int count, size_t size, bool slow = false) {
        const fs::path source = root_ / ("source-" + archive.stem().string());
        fs::create_directories(source / "big");
        std::mt19937_64 random(11);
        std::string bytes(size, '\0');
        for (int i = 0; i < count; ++i) {
            for (size_t at = 0; at + 16 <= size; at += 16) {
                uint64_t word = random();
                if (!slow) {
                    std::memcpy(bytes.data() + at, &word, 8);
                    word = random();
                    std::memcpy(bytes.data() + at + 8, &word, 8);
                    continue;
                }
                for (size_t i = at; i < at + 16; ++i, word >>= 4)
                    bytes[i] = static_cast<char>('a' + (word & 15));
            }
            testsupport::writeFile(source / "big" / ("part" + std::to_string(1000 + i) + ".bin"), bytes,
                                   0644);
        }
        fs::create_directories(archive.parent_path());
        const auto made = testsupport::runProgram({"/usr/bin/7zz", "a", "-tzip", slow ? "-mm=BZip2" : "-mx=0",
                                                   "-bso0", "-bsp0", archive.string(), "big"},
                                                  {.cwd = source});
        EXPECT_EQ(made.status, 0) << made.err;
        tessiva::removeTreeNoFollow(source);
        return archive;
    }

    // Every stage folder and workspace below the roots, and every receipt, two minutes old.
    void ageLeftovers(const std::vector<fs::path>& roots) {
        for (const fs::path& root : roots) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(root, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (isStageName(name) || name.starts_with("Nubrak-Workspace-")) setBack(it->path(), 120s);
            }
        }
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(receipts_, error)) setBack(entry.path(), 120s);
    }

    // The next start of the application: it runs until done() holds (its launch pass has
    // removed what it should), then ends as on a termination signal.
    void nextStart(const std::function<bool()>& done, const std::string& what) {
        Spawned app({bin("OrvaneHalvern")}, environment_, root_ / "app.err");
        // Up and watching its termination signals before anything is judged or sent.
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(eventually(done)) << "the launch pass did not remove " << what;
        app.signalGroup(SIGTERM);
        const int status = app.wait(30s);
        EXPECT_EQ(status, 0) << "the application did not end on SIGTERM";
        // Its own window's workspace goes with it.
        EXPECT_TRUE(eventually([&] { return workspaces().size() == expectedWorkspaces_; }, 10s));
    }

    std::vector<fs::path> workspaces() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(base_, error))
            if (entry.path().filename().string().starts_with("Nubrak-Workspace-"))
                found.push_back(entry.path());
        return found;
    }

    static bool hasPendingEdits(const fs::path& workspace) {
        return fs::exists(workspace / ".pending-edits");
    }

    fs::path receiptOf(const fs::path& stage) const { return receipts_ / stage.filename(); }

    testsupport::TempFolder folder_{"leftovers"};
    fs::path root_, home_, base_, receipts_, recovery_;
    std::vector<std::unique_ptr<testsupport::EnvGuard>> guards_;
    std::vector<std::string> environment_;
    size_t expectedWorkspaces_ = 0;  // what a finished start leaves in the private base
};

// The worker, extracting a large archive into a folder that also holds the user's files and
// a folder with a stage name but no receipt, killed with its process group after its first
// progress reply: the next start removes its stage and its receipt, nothing else.
TEST_F(KilledLeftovers, AWorkerKilledAfterItsFirstProgress) {
    const fs::path archive = bigZip(root_ / "archives/big.zip", 40, 1 << 20, true);
    const fs::path destination = root_ / "dest";
    const std::string decoy = ".orvwork-" + tessiva::newUuid();
    fs::create_directories(destination / "mine");
    testsupport::writeFile(destination / "notes.txt", "the user's notes\n", 0644);
    testsupport::writeFile(destination / "mine/photo.bin", std::string(4096, 'p'), 0644);
    fs::create_directories(destination / decoy);
    testsupport::writeFile(destination / decoy / "kept.txt", "no receipt names this folder\n", 0644);

    {
        // setsid makes the worker the leader of a group of its own, so the group can be killed.
        testsupport::WorkerProcess worker(bin("TessivaArchiveWorker"), {}, {"/usr/bin/setsid"});
        worker.sendRequest(testsupport::request(tessiva::ArchiveOrder::Extract{archive, {}, destination}));
        // Its first progress reply with its stage made (the reply before the stage only
        // says that the extraction is being prepared).
        bool progressed = false;
        while (!progressed) {
            const tessiva::ArchiveReply reply = worker.readReply(60);
            ASSERT_FALSE(reply.isFinal()) << "the extraction ended before its first progress reply";
            progressed = std::holds_alternative<tessiva::ArchiveReply::Progress>(reply.value) &&
                         stagesIn(destination, ".orvwork-").size() > 1;
        }
        ::kill(-worker.pid(), SIGKILL);
        worker.closeInput();
        worker.wait(30);
    }
    std::vector<fs::path> stages = stagesIn(destination, ".orvwork-");
    std::erase(stages, destination / decoy);
    ASSERT_EQ(stages.size(), 1u) << "the killed worker left no stage";
    const fs::path stage = stages[0];
    ASSERT_TRUE(fs::exists(receiptOf(stage)));

    const std::vector<fs::path> roots = {base_, destination, recovery_};
    ageLeftovers(roots);
    const Listing before = listingOf(roots);
    nextStart([&] { return !fs::exists(stage) && !fs::exists(receiptOf(stage)); }, "the worker's stage");
    EXPECT_EQ(listingOf(roots), without(without(before, stage), receiptOf(stage)));
}

// The window's save of an edited archive killed midway: the next start removes the save
// stage and its receipt; the archive is the old or the new one; the window's workspace,
// which holds the pending edits, stays and is counted as kept for recovery.
TEST_F(KilledLeftovers, AWindowKilledInTheMiddleOfASave) {
    const fs::path archive = bigZip(root_ / "docs/report.zip", 60, 1 << 20);
    const fs::path added = root_ / "added.txt";
    testsupport::writeFile(added, "an added member\n", 0644);
    const std::string oldBytes = testsupport::readFile(archive);
    {
        Spawned window({bin("WorkspaceSaveKill"), "window", bin("TessivaArchiveWorker"), archive.string(),
                        added.string()},
                       environment_, root_ / "window.err");
        ASSERT_TRUE(window.waitForLine("saving", 60s));
        ASSERT_TRUE(
            eventually([&] { return !stagesIn(archive.parent_path(), ".orvane-save-").empty(); }, 30s));
        window.signalGroup(SIGKILL);
        window.wait(30s);
    }
    reapOrphans();
    const std::vector<fs::path> stages = stagesIn(archive.parent_path(), ".orvane-save-");
    ASSERT_EQ(stages.size(), 1u);
    const fs::path stage = stages[0];
    ASSERT_TRUE(fs::exists(receiptOf(stage)));
    const std::vector<fs::path> spaces = workspaces();
    ASSERT_EQ(spaces.size(), 1u);
    ASSERT_TRUE(hasPendingEdits(spaces[0]));
    const auto listing = testsupport::runProgram({"/usr/bin/7zz", "l", "-ba", "-slt", archive.string()});
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/7zz", "t", archive.string()}).status, 0);
    if (testsupport::readFile(archive) != oldBytes) {
        EXPECT_NE(listing.out.find("Path = added.txt"), std::string::npos)
            << "neither the old nor the new archive";
    }

    expectedWorkspaces_ = 1;
    const std::vector<fs::path> roots = {base_, archive.parent_path(), recovery_};
    ageLeftovers(roots);
    const Listing before = listingOf(roots);
    nextStart([&] { return !fs::exists(stage) && !fs::exists(receiptOf(stage)); }, "the save stage");
    EXPECT_EQ(listingOf(roots), without(without(before, stage), receiptOf(stage)));

    // The kept workspace is what the storage card counts under "编辑与恢复文件".
    const auto sizes = halvern::HalvernMaintenance::storage().sizes();
    EXPECT_TRUE(
        sizes.protectedLocations.contains(QUrl::fromLocalFile(QString::fromStdString(spaces[0].string()))));
    EXPECT_GT(sizes.recovery, 0);
}

// The window killed during an extraction, and its worker with it: the extraction stage with
// the worker's stage inside it goes with its receipt at the next start, and the worker's
// receipt, whose folder no longer exists, by the pass after.
TEST_F(KilledLeftovers, AWindowKilledDuringAnExtraction) {
    const fs::path archive = bigZip(root_ / "archives/big.zip", 40, 1 << 20, true);
    const fs::path destination = root_ / "dest";
    fs::create_directories(destination);
    testsupport::writeFile(destination / "notes.txt", "the user's notes\n", 0644);
    fs::path outer, inner;
    {
        Spawned window({bin("WorkspaceSaveKill"), "extract", bin("TessivaArchiveWorker"), archive.string(),
                        destination.string()},
                       environment_, root_ / "window.err");
        ASSERT_TRUE(window.waitForLine("extracting", 60s));
        ASSERT_TRUE(eventually(
            [&] {
                for (const fs::path& stage : stagesIn(destination, ".orv-export-"))
                    for (const fs::path& worker : stagesIn(stage / "raw", ".orvwork-")) {
                        outer = stage;
                        inner = worker;
                        return true;
                    }
                return false;
            },
            30s));
        window.signalGroup(SIGKILL);
        window.wait(30s);
    }
    reapOrphans();
    ASSERT_TRUE(fs::exists(receiptOf(outer)));
    ASSERT_TRUE(fs::exists(receiptOf(inner)));

    const std::vector<fs::path> roots = {base_, destination, recovery_};
    ageLeftovers(roots);
    const Listing before = listingOf(roots);
    nextStart([&] { return !fs::exists(outer) && !fs::exists(receiptOf(outer)); }, "the extraction stage");
    nextStart([&] { return !fs::exists(receiptOf(inner)); }, "the worker's receipt");
    EXPECT_EQ(listingOf(roots), without(without(without(before, outer), receiptOf(outer)), receiptOf(inner)));
}

// A second instance of the application on a session bus of its own, with the same home,
// stopped in the middle of a save: while it lives, neither the first instance's launch pass
// nor a manual pass touches its stage, its receipt or its workspaces. Once it is killed, the
// next manual pass removes its stage and the workspace without pending edits, and keeps the
// one with them.
TEST_F(KilledLeftovers, ASecondInstanceStoppedMidSave) {
    const fs::path archive = bigZip(root_ / "docs/report.zip", 60, 1 << 20);
    const fs::path added = root_ / "added.txt";
    testsupport::writeFile(added, "an added member\n", 0644);
    Spawned second({"/usr/bin/dbus-run-session", "--", bin("WorkspaceSaveKill"), "window",
                    bin("TessivaArchiveWorker"), archive.string(), added.string(), "--viewer"},
                   environment_, root_ / "second.err");
    ASSERT_TRUE(second.waitForLine("saving", 60s));
    ASSERT_TRUE(eventually([&] { return !stagesIn(archive.parent_path(), ".orvane-save-").empty(); }, 30s));
    second.signalGroup(SIGSTOP);
    const fs::path stage = stagesIn(archive.parent_path(), ".orvane-save-").at(0);
    ASSERT_TRUE(fs::exists(receiptOf(stage)));
    std::vector<fs::path> spaces = workspaces();
    ASSERT_EQ(spaces.size(), 2u) << "the edited window's workspace and the viewing one's";
    std::sort(spaces.begin(), spaces.end(),
              [](const fs::path& a, const fs::path& b) { return hasPendingEdits(a) > hasPendingEdits(b); });
    ASSERT_TRUE(hasPendingEdits(spaces[0]));
    ASSERT_FALSE(hasPendingEdits(spaces[1]));

    // A leftover of an ended process beside them, which the launch pass removes: once it is
    // gone the pass has judged everything else too.
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::path ended;
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            (void)tessiva::ArchiveStageIntent::makeStage(elsewhere, ".orvwork-" + tessiva::newUuid(), base_);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
    ended = stagesIn(elsewhere, ".orvwork-").at(0);

    expectedWorkspaces_ = 2;
    const std::vector<fs::path> roots = {base_, archive.parent_path(), elsewhere, recovery_};
    ageLeftovers(roots);
    const Listing before = listingOf(roots);
    nextStart([&] { return !fs::exists(ended) && !fs::exists(receiptOf(ended)); },
              "an ended process's stage");
    halvern::HalvernMaintenance::clean();
    const Listing live = without(without(before, ended), receiptOf(ended));
    EXPECT_EQ(listingOf(roots), live) << "a live instance's stage, receipt or workspace was touched";

    second.signalGroup(SIGKILL);
    second.wait(30s);
    reapOrphans();
    halvern::HalvernMaintenance::clean();
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_FALSE(fs::exists(receiptOf(stage)));
    EXPECT_TRUE(fs::exists(spaces[0])) << "the workspace with pending edits was removed";
    EXPECT_FALSE(fs::exists(spaces[1]));
    // Whatever else the killed instance was running (its worker's listing) may have left its
    // own stage: only recorded stages of ended owners may go besides the named ones.
    Listing expected = without(without(without(live, stage), receiptOf(stage)), spaces[1]);
    Listing after = listingOf(roots);
    for (auto it = expected.begin(); it != expected.end();) {
        const fs::path path(it->first);
        if (!after.contains(it->first) && isStageName(path.filename().string(), ".orvwork-") &&
            path.parent_path() == receipts_)
            it = expected.erase(it);
        else
            ++it;
    }
    EXPECT_EQ(after, expected);
}

}  // namespace

int main(int argc, char** argv) {
    // The programs' children killed with them are reaped here, not left as zombies.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
