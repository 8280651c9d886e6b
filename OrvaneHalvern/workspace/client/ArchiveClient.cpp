#include "workspace/client/ArchiveClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/Defaults.h"
#include "foundation/WorkerText.h"
#include "platform/Bundle.h"
#include "platform/TemporaryBase.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveImport.h"
#include "protocol/ArchiveRequest.h"
#include "protocol/Cancellation.h"
#include "protocol/FileDescriptor.h"
#include "protocol/WorkerLifetime.h"
#include "workspace/client/ReplyReader.h"
#include "workspace/client/WorkerStaging.h"

namespace halvern::ArchiveClient {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tessiva::ArchiveIPCError;
using tessiva::ArchiveOrder;
using tessiva::ArchiveReply;

QMutex& programMutex() {
    static QMutex mutex;
    return mutex;
}
QString& programOverride() {
    static QString path;
    return path;
}

std::string utf8(const QString& text) { return text.toStdString(); }

std::optional<std::string> utf8(const Password& password) {
    if (!password) return std::nullopt;
    return password->toStdString();
}

std::atomic<bool>& ending() {
    static std::atomic<bool> flag{false};
    return flag;
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold anything: the fields go on after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == parent) children.push_back(pid_t(std::atoi(entry->d_name)));
    }
    ::closedir(proc);
    return children;
}

void ignoreBrokenPipes() {
    // A write to a worker that has gone away must fail with EPIPE, not end the app.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// One running worker: its process and our ends of its pipes.
class WorkerProcess {
public:
    WorkerProcess() = default;
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    ~WorkerProcess() {
        closeWriter();
        closeReader();
        if (pid_ > 0 && !reaped_) kill();
    }

    void launch(const QString& program, const QStringList& environment) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) throw launchError(errno);
        if (::pipe2(output, O_CLOEXEC) != 0) {
            const int error = errno;
            ::close(input[0]);
            ::close(input[1]);
            throw launchError(error);
        }
        const QByteArray programBytes = QFile::encodeName(program);
        std::vector<std::string> envStrings;
        for (const QString& entry : environment) envStrings.push_back(entry.toStdString());
        std::vector<char*> envp;
        for (auto& entry : envStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string argv0 = programBytes.toStdString();
        char* argv[] = {argv0.data(), nullptr};

        // Started by hand rather than spawned, for the one step no spawn attribute takes: the
        // kernel signals the worker when the thread that starts it ends, and this thread stays in
        // the call until the worker is gone, so the signal comes when the application ends. The
        // report pipe carries the exec's error; it closes unwritten when the exec succeeds.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            const int error = errno;
            for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
            throw launchError(error);
        }
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        const pid_t parent = ::getpid();
        // The child shares this process's memory until its exec, this thread waiting meanwhile,
        // as a spawn does: a fork would copy the page tables of the whole application, holding
        // its memory map locked, and every other thread that touches a new page (the GUI
        // thread among them) would wait for the copy, on a loaded machine for tens of
        // milliseconds. So the child runs on a stack of its own and only makes system calls;
        // its file table and signal handlers are its own copies.
        const auto child = [&]() -> int {
            const auto fail = [&](int error) {
                ssize_t ignored = ::write(report[1], &error, sizeof error);
                (void)ignored;
                ::_exit(127);
            };
            ::prctl(PR_SET_PDEATHSIG, tessiva::parentEndedSignal);
            // A group of its own, so that ending it reaches whatever the worker left in its group.
            ::setpgid(0, 0);
            if (::getppid() != parent) ::_exit(127);
            for (int number = 1; number < NSIG; ++number) {
                if (number == SIGKILL || number == SIGSTOP) continue;
                struct sigaction action {};
                action.sa_handler = SIG_DFL;
                sigemptyset(&action.sa_mask);
                ::sigaction(number, &action, nullptr);
            }
            // Both pipe ends above the standard numbers first, so that one dup2 cannot
            // overwrite the other's source.
            const int in = ::fcntl(input[0], F_DUPFD_CLOEXEC, 10);
            const int out = ::fcntl(output[1], F_DUPFD_CLOEXEC, 10);
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (in < 0 || out < 0 || null < 0) fail(errno);
            if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
                ::dup2(null, STDERR_FILENO) < 0)
                fail(errno);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(programBytes.constData(), argv, envp.data());
            fail(errno);
            return 127;
        };
        using Child = decltype(child);
        constexpr std::size_t childStack = 64 * 1024;
        std::unique_ptr<unsigned char[]> stack(new unsigned char[childStack]);
        const pid_t pid =
            ::clone([](void* body) { return (*static_cast<const Child*>(body))(); }, stack.get() + childStack,
                    CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<void*>(static_cast<const void*>(&child)));
        const int forkError = pid < 0 ? errno : 0;
        // Also from this side, so that a group signal sent before the child ran reaches it.
        if (pid > 0) ::setpgid(pid, pid);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(report[1]);
        ::close(input[0]);
        ::close(output[1]);
        int rc = forkError;
        if (pid > 0) {
            int error = 0;
            ssize_t got;
            do {
                got = ::read(report[0], &error, sizeof error);
            } while (got < 0 && errno == EINTR);
            if (got == sizeof error) {
                rc = error;
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
        ::close(report[0]);
        if (rc != 0) {
            ::close(input[1]);
            ::close(output[0]);
            throw launchError(rc);
        }
        pid_ = pid;
        writer_.reset(input[1]);
        reader_.reset(output[0]);
    }

    int writer() const { return writer_.fd(); }
    int reader() const { return reader_.fd(); }

    void closeWriter() { writer_.reset(); }
    void closeReader() { reader_.reset(); }

    // Waits up to `limit` for the worker to exit; true when it has. The kernel wakes the wait
    // the moment the worker ends (a process descriptor turns readable); a worker that exits
    // right after its final reply would otherwise cost a sleep step per call. Where no such
    // descriptor can be had, the wait looks again every `step`.
    bool waitForExit(std::chrono::milliseconds limit, std::chrono::milliseconds step) {
        const auto deadline = Clock::now() + limit;
        if (reap(false)) return true;
        if (const tessiva::FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
            process) {
            while (true) {
                if (reap(false)) return true;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) return false;
                pollfd p{process.fd(), POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
            }
        }
        while (true) {
            if (reap(false)) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(step);
        }
    }

    // Ends the worker and its tools, whatever state they are in (a stopped
    // worker too). The worker's group is stopped first, so it starts no tool
    // while its tools are found; each tool leads a group of its own, which is
    // killed before the worker's own group.
    void kill() {
        if (pid_ > 0 && !reaped_) {
            ::kill(-pid_, SIGSTOP);
            for (const pid_t tool : childrenOf(pid_)) {
                if (::kill(-tool, SIGKILL) != 0) ::kill(tool, SIGKILL);
            }
            ::kill(-pid_, SIGKILL);
            killed_ = true;
        }
        reap(true);
    }

    pid_t pid() const { return pid_; }
    // Ended by kill(), not by itself.
    bool killed() const { return killed_; }

    bool exitedCleanly() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

private:
    static ArchiveIPCError launchError(int error) {
        return ArchiveIPCError(tessiva::userText(launchFailureText, std::strerror(error)));
    }

    bool reap(bool block) {
        if (reaped_ || pid_ <= 0) return true;
        while (true) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
            if (got == pid_) {
                status_ = status;
                reaped_ = true;
                return true;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            // ECHILD: someone else reaped it; count it as gone, not as clean.
            status_ = -1;
            reaped_ = true;
            return true;
        }
    }

    pid_t pid_ = -1;
    tessiva::FileDescriptor writer_;
    tessiva::FileDescriptor reader_;
    bool reaped_ = false;
    bool killed_ = false;
    int status_ = -1;
};

template <typename Case>
const Case& expect(const ArchiveReply& reply) {
    if (const Case* value = reply.as<Case>()) return *value;
    throw unexpected();
}

std::vector<QString> fileList(const ArchiveReply& reply) {
    std::vector<QString> files;
    for (const auto& path : expect<ArchiveReply::Files>(reply).files) files.push_back(fromPath(path));
    return files;
}

std::vector<fs::path> pathList(const QStringList& paths) {
    std::vector<fs::path> result;
    result.reserve(paths.size());
    for (const QString& path : paths) result.push_back(toPath(path));
    return result;
}

std::vector<std::string> textList(const QStringList& texts) {
    std::vector<std::string> result;
    result.reserve(texts.size());
    for (const QString& text : texts) result.push_back(utf8(text));
    return result;
}

}  // namespace

const tessiva::SynchronousArchiveContext<ProgressCallback>& progressContext() {
    static const tessiva::SynchronousArchiveContext<ProgressCallback> context;
    return context;
}

const tessiva::SynchronousArchiveContext<int64_t>& cpuBudgetContext() {
    static const tessiva::SynchronousArchiveContext<int64_t> context;
    return context;
}

tessiva::ArchiveIPCError unexpected() { return ArchiveIPCError(tessiva::userText(unexpectedMessage)); }

void hurryCancelledWorkers(bool on) { ending().store(on); }

void setWorkerProgram(const QString& path) {
    QMutexLocker lock(&programMutex());
    programOverride() = path;
}

QString workerProgram() {
    {
        QMutexLocker lock(&programMutex());
        if (!programOverride().isEmpty()) return programOverride();
    }
    return Bundle::workerPath();
}

RequestSettings currentRequestSettings() {
    Defaults& defaults = Defaults::standard();
    RequestSettings settings;
    settings.exclusions = textList(defaults.settingStringList(QStringLiteral("exclusions")));
    settings.excludeMacMetadata = defaults.settingBool(QStringLiteral("excludeMacMetadata"));
    settings.maxArchiveCores = defaults.settingInteger(QStringLiteral("maxArchiveCores"));
    settings.skipDMGVerification = defaults.settingBool(QStringLiteral("skipDMGVerification"));
    return settings;
}

QStringList workerEnvironment() {
    QStringList environment;
    for (const char* key : {"HOME", "USER", "LOGNAME", "LANG", "TZ"}) {
        if (const char* value = ::getenv(key))
            environment << QString::fromLocal8Bit(key) + u'=' + QString::fromLocal8Bit(value);
    }
    environment << QStringLiteral("TMPDIR=") + temporaryBase();
    environment << QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
    environment << QStringLiteral("ORVANE_ENGINE_PATH=") + Bundle::enginePath();
    return environment;
}

namespace {

tessiva::ArchiveRequest requestFor(ArchiveOrder order, const Password& password) {
    const RequestSettings settings = currentRequestSettings();
    tessiva::ArchiveRequest request;
    request.order = std::move(order);
    request.password = utf8(password);
    request.exclusions = settings.exclusions;
    request.excludeMacMetadata = settings.excludeMacMetadata;
    request.maxArchiveCores = cpuBudgetContext().get().value_or(settings.maxArchiveCores);
    request.skipDMGVerification = settings.skipDMGVerification;
    return request;
}

ArchiveReply exchange(const tessiva::ArchiveRequest& request, EntrySink* sink) {
    tessiva::Task::checkCancellation();
    ignoreBrokenPipes();

    const fs::path base = temporaryBasePath();
    const QStringList environment = workerEnvironment();
    const ArchiveOrder& order = request.order;

    WorkerProcess worker;
    worker.launch(workerProgram(), environment);
    KnownStaging staging(order, base);

    auto teardown = [&] {
        worker.closeWriter();
        if (!worker.waitForExit(std::chrono::milliseconds(exitWaitMs), std::chrono::milliseconds(30)))
            worker.kill();
        worker.closeReader();
        staging.cleanUp();
        if (worker.killed()) staging.clearLeftoversOf(worker.pid());
    };

    try {
        tessiva::ArchiveChannel::write(request, worker.writer(), tessiva::ArchiveChannel::requestLimit);
    } catch (...) {
        teardown();
        throw;
    }

    std::optional<Clock::time_point> cancelledAt;
    const tessiva::ArchiveChannel::Tick tick = [&] {
        if (!tessiva::Task::isCancelled()) return;
        if (!cancelledAt) {
            cancelledAt = Clock::now();
            worker.closeWriter();  // the worker takes the end of its input as the cancel signal
            return;
        }
        const bool hurried = ending().load();
        if (Clock::now() - *cancelledAt <= std::chrono::milliseconds(hurried ? endingGraceMs : cancelGraceMs))
            return;
        // The application is ending: the worker goes now, before its work folders are removed.
        if (hurried) worker.kill();
        throw tessiva::CancellationError();
    };
    const std::optional<ProgressCallback> progress = progressContext().get();

    while (true) {
        ArchiveReply reply;
        try {
            reply = readReply(worker.reader(), tessiva::ArchiveChannel::replyLimit, tick, sink);
        } catch (...) {
            teardown();
            throw;
        }
        if (const auto* report = reply.as<ArchiveReply::Progress>()) {
            // A stage text is worded in the user's language; a member path stays as it is.
            if (progress && *progress)
                (*progress)(report->text ? wordedText(*report->text) : QString::fromStdString(report->label),
                            report->done, report->total);
            continue;
        }
        if (const auto* folder = reply.as<ArchiveReply::Temporary>()) {
            staging.observe(folder->folder);
            continue;
        }
        if (const auto* failure = reply.as<ArchiveReply::Failure>()) {
            teardown();
            throw ArchiveIPCError(failure->message, failure->text);
        }
        if (reply.as<ArchiveReply::Cancelled>()) {
            teardown();
            throw tessiva::CancellationError();
        }
        // The final reply. The worker exits right after it; one that does not
        // within the limit is killed, and the call fails as an abnormal exit.
        worker.closeWriter();
        if (sink && reply.as<ArchiveReply::Entries>()) sink->complete();  // while the worker exits
        if (!worker.waitForExit(std::chrono::milliseconds(exitWaitMs), std::chrono::milliseconds(2))) {
            worker.kill();
            worker.closeReader();
            staging.cleanUp();
            staging.clearLeftoversOf(worker.pid());
            throw ArchiveIPCError(tessiva::userText(abnormalExitMessage));
        }
        if (!worker.exitedCleanly()) {
            worker.closeReader();
            staging.cleanUp();
            throw ArchiveIPCError(tessiva::userText(abnormalExitMessage));
        }
        worker.closeReader();
        return reply;
    }
}

}  // namespace

ArchiveReply call(const ArchiveOrder& order, const Password& password, EntrySink* sink) {
    tessiva::Task::checkCancellation();
    return exchange(requestFor(order, password), sink);
}

tessiva::ArchiveDetails info(const QString& archive, const Password& password) {
    return expect<ArchiveReply::Details>(call(ArchiveOrder::Info{toPath(archive)}, password)).details;
}

std::vector<QString> sourceVolumes(const QString& archive, const Password& password) {
    return fileList(call(ArchiveOrder::SourceVolumes{toPath(archive)}, password));
}

std::vector<tessiva::TransferEntry> list(const QString& archive, const Password& password) {
    ArchiveReply reply = call(ArchiveOrder::List{toPath(archive)}, password);
    expect<ArchiveReply::Entries>(reply);
    return std::move(std::get<ArchiveReply::Entries>(reply.value).entries);
}

namespace {

// Builds the tree while the reply is still being decoded: for a large reply
// the rows go in batches to a second thread that adds them to the tree, so
// decoding and building overlap; small replies are built in line.
class IndexSink final : public EntrySink {
public:
    ~IndexSink() override { stopHelper(); }

    void expect(std::size_t bodyBytes) override {
        if (bodyBytes <= (1u << 20) || helper_.joinable()) return;
        builder_.reserve(bodyBytes / 90);  // a listing row takes about 90 bytes on the wire
        helper_ = std::thread([this] { buildBatches(); });
    }

    void entry(std::string_view path, bool isDirectory, int64_t size,
               std::optional<double> modified) override {
        QString text = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        if (!helper_.joinable()) {
            builder_.addOwned(std::move(text), isDirectory, size, modified);
            return;
        }
        batch_.push_back(Row{std::move(text), isDirectory, size, modified});
        if (batch_.size() >= kBatch) hand();
    }

    void complete() override {
        if (helper_.joinable()) {
            hand();
            stopHelper();
        }
        index = builder_.finish();
    }

    ArchiveIndex take() { return index ? std::move(*index) : builder_.finish(); }

    std::optional<ArchiveIndex> index;

private:
    struct Row {
        QString path;
        bool isDirectory;
        int64_t size;
        std::optional<double> modified;
    };
    static constexpr size_t kBatch = 4096;
    static constexpr size_t kQueued = 4;  // batches waiting for the builder at most

    void hand() {
        if (batch_.empty()) return;
        {
            // A builder that falls behind (a loaded machine) holds the decoder back rather
            // than letting decoded rows pile up beside the tree.
            std::unique_lock lock(mutex_);
            space_.wait(lock, [&] { return queue_.size() < kQueued; });
            queue_.push_back(std::move(batch_));
        }
        ready_.notify_one();
        batch_ = {};
        batch_.reserve(kBatch);
    }

    void stopHelper() {
        if (!helper_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        helper_.join();
    }

    void buildBatches() {
        while (true) {
            std::vector<Row> rows;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return done_ || !queue_.empty(); });
                if (queue_.empty()) return;
                rows = std::move(queue_.front());
                queue_.pop_front();
            }
            space_.notify_one();
            for (Row& row : rows)
                builder_.addOwned(std::move(row.path), row.isDirectory, row.size, row.modified);
        }
    }

    ArchiveIndexBuilder builder_;
    std::vector<Row> batch_;
    std::deque<std::vector<Row>> queue_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable space_;
    bool done_ = false;
    std::thread helper_;
};

}  // namespace

ArchiveIndex listIndex(const QString& archive, const Password& password) {
    IndexSink sink;
    expect<ArchiveReply::Entries>(call(ArchiveOrder::List{toPath(archive)}, password, &sink));
    return sink.take();
}

std::vector<QString> extract(const QString& archive, const QStringList& paths, const QString& destination,
                             const Password& password) {
    return fileList(
        call(ArchiveOrder::Extract{toPath(archive), textList(paths), toPath(destination)}, password));
}

std::vector<QString> exportAll(const QString& archive, const QString& destination, const Password& password,
                               bool auxiliary, bool diskLayout) {
    return fileList(
        call(ArchiveOrder::ExportAll{toPath(archive), toPath(destination), auxiliary, diskLayout}, password));
}

void create(const QStringList& inputs, const QString& target, const QString& format, int64_t level,
            const Password& password, std::optional<int64_t> volumeMB, bool excludeMacMetadata) {
    expect<ArchiveReply::Success>(call(ArchiveOrder::Create{pathList(inputs), toPath(target), utf8(format),
                                                            level, volumeMB, excludeMacMetadata},
                                       password));
}

void update(const QString& archive, const QStringList& adding, const QStringList& removing,
            const Password& password) {
    expect<ArchiveReply::Success>(
        call(ArchiveOrder::Update{toPath(archive), pathList(adding), textList(removing)}, password));
}

void rename(const QString& archive, const QString& from, const QString& to, const Password& password) {
    expect<ArchiveReply::Success>(
        call(ArchiveOrder::Rename{toPath(archive), utf8(from), utf8(to)}, password));
}

void put(const QStringList& files, const QString& folder, const QString& archive, const Password& password) {
    expect<ArchiveReply::Success>(
        call(ArchiveOrder::Put{pathList(files), utf8(folder), toPath(archive)}, password));
}

void importItems(const std::vector<tessiva::ArchiveImport>& items, const QString& folder,
                 const QString& archive, const Password& password) {
    tessiva::Task::checkCancellation();
    // Many items (a whole folder's worth of files handed over at once) do not
    // fit in one request: they go in several, each as large as the limit
    // allows, one after another into the same archive. The planned names are
    // distinct, so a later part never clashes with an earlier one.
    tessiva::ArchiveRequest request =
        requestFor(ArchiveOrder::ImportItems{{}, utf8(folder), toPath(archive)}, password);
    auto& order = std::get<ArchiveOrder::ImportItems>(request.order.value);
    // The request without items, and room for the separators between them.
    const std::size_t fixed = tessiva::encodeMessage(request).size();
    const std::size_t room =
        tessiva::ArchiveChannel::requestLimit > fixed ? tessiva::ArchiveChannel::requestLimit - fixed : 0;
    const std::optional<ProgressCallback> progress = progressContext().get();
    const auto total = static_cast<int64_t>(items.size());
    std::size_t next = 0;
    do {
        order.items.clear();
        const std::size_t first = next;
        std::size_t used = 0;
        while (next < items.size()) {
            nlohmann::json json;
            to_json(json, items[next]);
            const std::size_t size = tessiva::dumpMessage(json).size() + (order.items.empty() ? 0 : 1);
            // An item that cannot go even alone is still sent: the channel names the fault.
            if (!order.items.empty() && used + size > room) break;
            used += size;
            order.items.push_back(items[next++]);
        }
        const bool alone = first == 0 && next == items.size();
        if (alone || !progress || !*progress) {
            expect<ArchiveReply::Success>(exchange(request, nullptr));
            continue;
        }
        // The worker reports on its own part; the bound callback hears of the whole add. The
        // worker's steps report each from zero (the add, then the test of the copy): the part
        // keeps the furthest it reached, so the whole add never goes back.
        const auto before = static_cast<int64_t>(first);
        const auto part = static_cast<int64_t>(order.items.size());
        int64_t furthest = 0;
        const ProgressCallback whole = [&](const QString& label, int64_t done, int64_t of) {
            const int64_t within =
                of > 0 ? std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(done) / of * part), 0,
                                             part)
                       : 0;
            furthest = std::max(furthest, within);
            (*progress)(label, before + furthest, total);
        };
        progressContext().withValue(whole,
                                    [&] { expect<ArchiveReply::Success>(exchange(request, nullptr)); });
        (*progress)(QString(), static_cast<int64_t>(next), total);
    } while (next < items.size());
}

void setComment(const QString& archive, const QString& comment) {
    expect<ArchiveReply::Success>(
        call(ArchiveOrder::SetComment{toPath(archive), utf8(comment)}, std::nullopt));
}

fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

QString fromPath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

}  // namespace halvern::ArchiveClient
