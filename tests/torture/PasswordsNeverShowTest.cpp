// A password given to the worker never shows: not in the command line, environment or open
// descriptor names of the worker or any process below it (sampled every 5 ms while real
// orders run), not in any file the runs leave or pass through, not in the worker's standard
// error, and not in a failure text, where it is masked as "•••".
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <list>
#include <map>
#include <optional>
#include <random>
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

// What the file holds, or as much as could be read: a process that ends while its /proc files
// are read makes the read fail with ESRCH, which the stream library throws from its buffer
// (and, in the watch's thread, would end the test program).
std::string fileText(const fs::path& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

// 64 printable bytes that can also stand in a file name and mean nothing to a shell or a
// tool's wildcard matching.
std::string randomPassword() {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()+,.;=@^_{}~";
    std::random_device device;
    std::mt19937 random(device());
    std::string password;
    for (int i = 0; i < 64; ++i) password += alphabet[random() % alphabet.size()];
    return password;
}

// Watches the worker and its descendants every 5 ms: command lines, environments and the
// targets of their open descriptors.
class ProcessWatch {
public:
    ProcessWatch(pid_t root, std::string needle, bool descriptors)
        : root_(root), needle_(std::move(needle)), descriptors_(descriptors), thread_([this] { loop(); }) {}
    ~ProcessWatch() {
        stop_ = true;
        thread_.join();
    }
    int hits() const { return hits_; }
    int samples() const { return samples_; }

private:
    static std::optional<pid_t> parentOf(pid_t pid) {
        const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return std::nullopt;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent;
        if (!(rest >> state >> parent)) return std::nullopt;
        return parent;
    }

    void loop() {
        while (!stop_) {
            std::set<pid_t> family = {root_};
            std::map<pid_t, pid_t> parents;
            if (DIR* proc = ::opendir("/proc")) {
                while (dirent* e = ::readdir(proc)) {
                    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
                    if (pid <= 0) continue;
                    if (const auto parent = parentOf(pid)) parents[pid] = *parent;
                }
                ::closedir(proc);
            }
            for (bool grew = true; grew;) {
                grew = false;
                for (const auto& [pid, parent] : parents)
                    if (family.count(parent) && family.insert(pid).second) grew = true;
            }
            for (pid_t pid : family) {
                const std::string base = "/proc/" + std::to_string(pid);
                std::string seen = fileText(base + "/cmdline") + fileText(base + "/environ");
                if (descriptors_) {
                    std::error_code error;
                    for (const auto& fd : fs::directory_iterator(base + "/fd", error)) {
                        std::error_code linkError;
                        seen += fs::read_symlink(fd.path(), linkError).native() + "\n";
                    }
                }
                if (seen.find(needle_) != std::string::npos) ++hits_;
            }
            ++samples_;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    pid_t root_;
    std::string needle_;
    bool descriptors_;
    std::atomic<bool> stop_{false};
    std::atomic<int> hits_{0}, samples_{0};
    std::thread thread_;
};

class PasswordsNeverShow : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.path();
        base_ = root_ / "tmp";
        fs::create_directories(base_);
        ::chmod(base_.c_str(), 0700);
        for (const char* variable : {"TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const fs::path folder = std::string(variable) == "TMPDIR" ? base_ : root_ / variable;
            fs::create_directories(folder);
            environment_.emplace_back(variable, folder.string());
        }
        fs::create_directories(root_ / "src/docs");
        testsupport::writeFile(root_ / "src/a.txt", std::string(300000, 'a'), 0644);
        testsupport::writeFile(root_ / "src/docs/b.txt", "bravo\n", 0644);
        testsupport::writeFile(root_ / "added.txt", "added\n", 0644);
        password_ = randomPassword();
    }

    fs::path made(const std::string& name, const std::vector<std::string>& switches) {
        const fs::path archive = root_ / name;
        std::vector<std::string> argv = {"/usr/bin/7zz", "a", "-bso0", "-bsp0", "-p" + password_};
        argv.insert(argv.end(), switches.begin(), switches.end());
        argv.insert(argv.end(), {archive.string(), "a.txt", "docs"});
        EXPECT_EQ(testsupport::runProgram(argv, {.cwd = root_ / "src"}).status, 0);
        return archive;
    }

    // Runs one order with the given password under the watch; the final reply. Without the
    // watch, for an archive whose own path holds the password: a tool given that path
    // shows it in its command line, as a name, not as a password.
    ArchiveReply run(ArchiveOrder order, const std::string& password, bool watched = true) {
        testsupport::WorkerProcess worker(testsupport::program("TessivaArchiveWorker"), {}, {}, errors_);
        ArchiveReply last;
        {
            std::optional<ProcessWatch> watch;
            if (watched) watch.emplace(worker.pid(), password_, true);
            worker.sendRequest(testsupport::request(std::move(order), password));
            last = worker.readUntilFinal(120).back();
            worker.closeInput();
            worker.wait(60);
            if (watch) {
                processHits_ += watch->hits();
                samples_ += watch->samples();
            }
        }
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&last.value)) failures_.push_back(f->message);
        return last;
    }

    static std::string failureOf(const ArchiveReply& reply) {
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&reply.value)) return f->message;
        return "";
    }

    // Every file below root whose bytes hold the password; the archives are named apart.
    std::vector<fs::path> filesHolding(const std::set<fs::path>& except) const {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root_, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file() || except.count(it->path())) continue;
            if (fileText(it->path()).find(password_) != std::string::npos) found.push_back(it->path());
        }
        return found;
    }

    testsupport::TempFolder folder_{"secret"};
    fs::path root_, base_;
    std::list<testsupport::EnvGuard> environment_;
    fs::path errors_ = folder_.path() / "worker-stderr.txt";
    std::string password_;
    std::vector<std::string> failures_;
    int processHits_ = 0, samples_ = 0;
};

TEST_F(PasswordsNeverShow, InRealRunsOfEveryOrder) {
    const fs::path zip = made("aes.zip", {"-tzip", "-mem=AES256"});
    const fs::path seven = made("hidden.7z", {"-mhe=on"});
    const fs::path out = root_ / "out";
    fs::create_directories(out / "z");
    fs::create_directories(out / "s");

    const auto expectSuccess = [&](const ArchiveReply& reply, const char* what) {
        EXPECT_EQ(failureOf(reply), "") << what;
    };
    expectSuccess(run(ArchiveOrder::List{zip}, password_), "list zip");
    expectSuccess(run(ArchiveOrder::List{seven}, password_), "list 7z");
    expectSuccess(run(ArchiveOrder::Info{seven}, password_), "info");
    expectSuccess(run(ArchiveOrder::Extract{zip, {}, out / "z"}, password_), "extract zip");
    expectSuccess(run(ArchiveOrder::Extract{seven, {}, out / "s"}, password_), "extract 7z");
    expectSuccess(run(ArchiveOrder::Update{zip, {root_ / "added.txt"}, {}}, password_), "update");
    expectSuccess(run(ArchiveOrder::Rename{seven, "a.txt", "renamed.txt"}, password_), "rename");
    expectSuccess(
        run(ArchiveOrder::Create{{root_ / "src/a.txt"}, root_ / "made.7z", "7z", 5, std::nullopt, false},
            password_),
        "create");
    EXPECT_TRUE(testsupport::readFile(out / "z/a.txt") == std::string(300000, 'a'));

    // The wrong password: a password failure, and the wrong one shows nowhere either.
    const std::string wrong = randomPassword();
    const ArchiveReply refused = run(ArchiveOrder::List{seven}, wrong);
    EXPECT_NE(failureOf(refused), "");
    EXPECT_EQ(failureOf(refused).find(wrong), std::string::npos);

    // A failure whose text would hold the password: the archive's name holds it.
    const fs::path named = root_ / (password_ + ".zip");
    testsupport::writeFile(named, "not an archive", 0644);
    const std::string text = failureOf(run(ArchiveOrder::List{named}, password_, false));
    EXPECT_NE(text.find("•••"), std::string::npos) << text;

    for (const std::string& f : failures_) EXPECT_EQ(f.find(password_), std::string::npos) << f;
    EXPECT_EQ(fileText(errors_).find(password_), std::string::npos) << "in the worker's standard error";
    const auto holding = filesHolding({zip, seven, root_ / "made.7z"});
    EXPECT_TRUE(holding.empty()) << holding.front();
    EXPECT_EQ(processHits_, 0);
    EXPECT_GT(samples_, 20);
    std::printf("password samples: %d, hits in processes: %d, files holding it: %zu, failure texts: %zu\n",
                samples_, processHits_, holding.size(), failures_.size());
}

}  // namespace
