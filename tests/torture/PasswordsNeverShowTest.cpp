// A password given to the worker never shows: not in the command line, environment or open
// descriptor names of the worker or any process below it (sampled every 5 ms while real
// orders run), not in any file the runs leave or pass through, not in the worker's standard
// error, and not in a failure text, where it is masked as "•••". Through the archive window
// too: the prompt answered by the scripted presenter, the application's own folders, the
// stages while they exist and every output searched for the password in the forms a program
// could write it (as it is, UTF-16, hex, base64).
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

// The password as a program could write it: as it is, in UTF-16 (either byte order), in hex
// (either case) and in base64 at each of the three alignments it can start at (the characters
// made of its bytes alone).
std::vector<std::pair<std::string, std::string>> writtenForms(const std::string& password) {
    static const char* const digits = "0123456789abcdef";
    static const char* const upper = "0123456789ABCDEF";
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::pair<std::string, std::string>> forms = {{"plain", password}};
    std::string little, big, hex, hexUpper;
    for (const char c : password) {
        const auto byte = static_cast<unsigned char>(c);
        little.append(1, c).append(1, '\0');
        big.append(1, '\0').append(1, c);
        hex.append(1, digits[byte >> 4]).append(1, digits[byte & 15]);
        hexUpper.append(1, upper[byte >> 4]).append(1, upper[byte & 15]);
    }
    forms.insert(forms.end(), {{"UTF-16LE", little}, {"UTF-16BE", big}, {"hex", hex}, {"HEX", hexUpper}});
    for (size_t shift = 0; shift < 3; ++shift) {
        const std::string part = password.substr(shift, (password.size() - shift) / 3 * 3);
        std::string encoded;
        for (size_t i = 0; i < part.size(); i += 3) {
            const uint32_t group = uint32_t(static_cast<unsigned char>(part[i])) << 16 |
                                   uint32_t(static_cast<unsigned char>(part[i + 1])) << 8 |
                                   uint32_t(static_cast<unsigned char>(part[i + 2]));
            for (int bits = 18; bits >= 0; bits -= 6) encoded += alphabet[(group >> bits) & 63];
        }
        forms.emplace_back("base64+" + std::to_string(shift), encoded);
    }
    return forms;
}

// The names of the forms found in `text`.
std::vector<std::string> formsIn(const std::string& text,
                                 const std::vector<std::pair<std::string, std::string>>& forms) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : forms)
        if (text.find(bytes) != std::string::npos) found.push_back(name);
    return found;
}

// Watches a process and its descendants every 5 ms: command lines, environments and the
// targets of their open descriptors, for every written form of the password.
class ProcessWatch {
public:
    ProcessWatch(pid_t root, const std::string& password, bool descriptors)
        : root_(root),
          forms_(writtenForms(password)),
          descriptors_(descriptors),
          thread_([this] { loop(); }) {}
    ~ProcessWatch() {
        stop_ = true;
        thread_.join();
    }
    int hits() const { return hits_; }
    int samples() const { return samples_; }
    int looks() const { return looks_; }  // processes read, summed over the samples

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
                if (!formsIn(seen, forms_).empty()) ++hits_;
                ++looks_;
            }
            ++samples_;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    pid_t root_;
    std::vector<std::pair<std::string, std::string>> forms_;
    bool descriptors_;
    std::atomic<bool> stop_{false};
    std::atomic<int> hits_{0}, samples_{0}, looks_{0};
    std::thread thread_;
};

// Reads every file below a folder again and again while a run goes on, so that what a stage or
// a scratch folder holds only for a moment is searched too; what it found, by file and form.
class TreeWatch {
public:
    TreeWatch(fs::path root, std::vector<std::pair<std::string, std::string>> forms)
        : root_(std::move(root)), forms_(std::move(forms)), thread_([this] { loop(); }) {}
    ~TreeWatch() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // After stop().
    const std::set<std::string>& found() const { return found_; }
    const std::set<fs::path>& files() const { return files_; }
    int samples() const { return samples_; }

private:
    void loop() {
        while (!stop_) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(root_, error);
                 it != fs::recursive_directory_iterator(); it.increment(error)) {
                std::error_code kind;
                if (!it->is_regular_file(kind)) continue;
                files_.insert(it->path());
                for (const std::string& form : formsIn(fileText(it->path()), forms_))
                    found_.insert(it->path().string() + " (" + form + ")");
            }
            ++samples_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    fs::path root_;
    std::vector<std::pair<std::string, std::string>> forms_;
    std::set<std::string> found_;
    std::set<fs::path> files_;
    std::atomic<bool> stop_{false};
    std::atomic<int> samples_{0};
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
            std::optional<TreeWatch> tree;
            if (watched) {
                watch.emplace(worker.pid(), password_, true);
                tree.emplace(root_, writtenForms(password_));
            }
            worker.sendRequest(testsupport::request(std::move(order), password));
            last = worker.readUntilFinal(120).back();
            worker.closeInput();
            worker.wait(60);
            if (watch) {
                processHits_ += watch->hits();
                samples_ += watch->samples();
                tree->stop();
                treeFound_.insert(tree->found().begin(), tree->found().end());
                treeFiles_.insert(tree->files().begin(), tree->files().end());
            }
        }
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&last.value)) failures_.push_back(f->message);
        return last;
    }

    static std::string failureOf(const ArchiveReply& reply) {
        if (const auto* f = std::get_if<ArchiveReply::Failure>(&reply.value)) return f->message;
        return "";
    }

    // Every file below root whose bytes hold the password; the archives are named apart. The
    // files and bytes read are counted.
    std::vector<fs::path> filesHolding(const std::set<fs::path>& except) {
        std::vector<fs::path> found;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root_, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (!it->is_regular_file() || except.count(it->path())) continue;
            const std::string text = fileText(it->path());
            ++filesSearched_;
            bytesSearched_ += text.size();
            if (text.find(password_) != std::string::npos) found.push_back(it->path());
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
    size_t filesSearched_ = 0, bytesSearched_ = 0;
    std::set<std::string> treeFound_;  // while the orders ran
    std::set<fs::path> treeFiles_;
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
    for (const std::string& place : treeFound_)
        ADD_FAILURE() << "while the orders ran, the password is in " << place;
    EXPECT_EQ(processHits_, 0);
    EXPECT_GT(samples_, 20);
    std::printf(
        "password samples: %d, hits in processes: %d, files searched: %zu (%zu bytes) after the runs "
        "and %zu while they ran, files holding it: %zu, failure texts: %zu\n",
        samples_, processHits_, filesSearched_, bytesSearched_, treeFiles_.size(),
        holding.size() + treeFound_.size(), failures_.size());
}

// The same password through the archive window: a 7z whose names need it (the first answer
// wrong, so the retry prompt comes too) and an AES zip that lists without it and asks when it
// is extracted, each opened and extracted whole by the window's own program. Searched: every
// file below the test's folder while the run goes on and after it (the private home with its
// config, cache, data, state and runtime folders, the temporary base with the stages and the
// window's scratch, the destination), the program's standard output and error and the
// worker's standard error; watched: the program and every process below it.
TEST_F(PasswordsNeverShow, ThroughTheWindow) {
    const fs::path window = testsupport::program("passwords_window_run");
    if (!fs::exists(window)) GTEST_SKIP() << "built without the application";
    const fs::path seven = made("hidden.7z", {"-mhe=on"});
    const fs::path zip = made("aes.zip", {"-tzip", "-mem=AES256"});
    const std::string wrong = randomPassword();

    // The application's own folders in a private home; no session bus to reach anything else.
    std::vector<std::string> environment = {
        "HOME=" + (root_ / "home").string(), "QT_QPA_PLATFORM=offscreen", "LANGUAGE=zh_CN",
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root_ / "no-bus").string()};
    for (const char* variable : {"XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(root_ / variable);
        ::chmod((root_ / variable).c_str(), 0700);
        environment.push_back(std::string(variable) + "=" + (root_ / variable).string());
    }
    fs::create_directories(root_ / "home");
    // The worker as the window starts it, its standard error kept where the search reads it
    // (the window gives it the null device).
    const fs::path workerErrors = root_ / "window-worker-stderr.txt";
    const fs::path worker = root_ / "worker-keeping-errors";
    testsupport::writeFile(worker,
                           "#!/bin/sh\nexec 2>>'" + workerErrors.string() + "'\nexec '" +
                               testsupport::program("TessivaArchiveWorker").string() + "' \"$@\"\n",
                           0755);

    auto forms = writtenForms(password_);
    for (auto& form : writtenForms(wrong)) forms.emplace_back("wrong " + form.first, form.second);
    struct Case {
        fs::path archive;
        std::string answers;
    };
    const Case cases[] = {{seven, wrong + "\n" + password_ + "\n"}, {zip, password_ + "\n"}};
    // What a failing run said, fit for the test's log.
    const auto masked = [&](std::string text) {
        for (const std::string& secret : {password_, wrong})
            for (size_t at; (at = text.find(secret)) != std::string::npos;)
                text.replace(at, secret.size(), "•••");
        return text;
    };
    int processHits = 0, processSamples = 0, processLooks = 0, treeSamples = 0;
    std::set<std::string> found;
    std::set<fs::path> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive.filename().string());
        const fs::path out = root_ / ("window-" + c.archive.stem().string());
        fs::create_directories(out);
        testsupport::ProgramRun run;
        {
            TreeWatch tree(root_, forms);
            ProcessWatch processes(::getpid(), password_, true);
            ProcessWatch wrongInProcesses(::getpid(), wrong, true);
            run =
                testsupport::runProgram({window.string(), c.archive.string(), out.string(), worker.string()},
                                        {.input = c.answers, .environment = environment});
            tree.stop();
            found.insert(tree.found().begin(), tree.found().end());
            seen.insert(tree.files().begin(), tree.files().end());
            treeSamples += tree.samples();
            processHits += processes.hits() + wrongInProcesses.hits();
            processSamples += processes.samples();
            processLooks += processes.looks();
        }
        // Kept as files, so the search below reads them as it reads the rest.
        testsupport::writeFile(root_ / (c.archive.stem().string() + "-stdout.txt"), run.out, 0600);
        testsupport::writeFile(root_ / (c.archive.stem().string() + "-stderr.txt"), run.err, 0600);
        ASSERT_EQ(run.status, 0) << "the window's run failed: " << masked(run.err);
        EXPECT_NE(run.out.find("window run: "), std::string::npos) << run.out;
        std::printf("%s", run.out.c_str());
        // Extracted whole, in one folder named after the archive.
        const fs::path extracted = out / c.archive.stem();
        EXPECT_TRUE(testsupport::readFile(extracted / "a.txt") == std::string(300000, 'a')) << extracted;
        EXPECT_EQ(testsupport::readFile(extracted / "docs/b.txt"), "bravo\n");
    }

    // After the runs, every file below the test's folder.
    size_t bytes = 0, files = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file()) continue;
        const std::string text = fileText(it->path());
        bytes += text.size();
        ++files;
        for (const std::string& form : formsIn(text, forms))
            found.insert(it->path().string() + " (" + form + ")");
    }
    const auto sizeOf = [&](const fs::path& file) { return fileText(file).size(); };
    for (const std::string& place : found) ADD_FAILURE() << "the password is in " << place;
    EXPECT_EQ(processHits, 0) << "the password is in a command line, an environment or a descriptor's name";
    EXPECT_TRUE(fs::exists(workerErrors)) << "the window did not start the worker given";
    EXPECT_GT(processSamples, 20);
    EXPECT_GT(treeSamples, 2);
    std::printf(
        "window password watch: %zu forms searched in %zu files (%zu bytes after the runs, %zu files "
        "seen while they ran), app stdout %zu B, app stderr %zu B, worker stderr %zu B; %d process "
        "samples (%d process reads), %d tree samples; hits in files: %zu, in processes: %d\n",
        forms.size(), files, bytes, seen.size(),
        sizeOf(root_ / "hidden-stdout.txt") + sizeOf(root_ / "aes-stdout.txt"),
        sizeOf(root_ / "hidden-stderr.txt") + sizeOf(root_ / "aes-stderr.txt"), sizeOf(workerErrors),
        processSamples, processLooks, treeSamples, found.size(), processHits);
}

}  // namespace
