#include "engine/tools/ArchiveEngineRunner.h"

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "engine/core/FailureWording.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/tools/ToolProgress.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/PathText.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/UserText.h"
#include "protocol/Utf8.h"
#include "protocol/Uuid.h"
#include "protocol/WriteFully.h"

extern char** environ;

namespace tessiva {

namespace ArchiveEngine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t stdoutLimit = 134217728;  // 128 MiB
constexpr int64_t stderrLimit = 8388608;    // 8 MiB
// A 1 MiB pipe and read buffer: a member streamed out of 7zz crosses in a few hundred large
// reads rather than thousands of 64 KiB ones, each with its poll, wake-up and write.
constexpr size_t pipeReadSize = 1 << 20;
constexpr int pipeCapacity = 1 << 20;
constexpr int pollMilliseconds = 25;
constexpr auto cyclePause = std::chrono::milliseconds(25);
constexpr int terminateGraceRounds = 10;
constexpr size_t keptErrorCharacters = 1200;
constexpr size_t passwordLimit = 4096;
constexpr const char* outputTooLarge = TESSIVA_TEXT("归档目录或工具输出过大，已停止读取。");

std::string toolName(const std::filesystem::path& tool) { return lastComponent(tool.string()); }

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string errorText(int error) { return std::generic_category().message(error); }

// Reads a whole file opened by path (no link followed); nothing on any failure.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

bool fileContains(const std::filesystem::path& path, std::string_view needle) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return false;
    std::string window;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        window.append(buffer, static_cast<size_t>(n));
        if (window.find(needle) != std::string::npos) return true;
        window.erase(0, window.size() - std::min(window.size(), needle.size()));
    }
}

std::optional<int64_t> sizeOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return static_cast<int64_t>(status.st_size);
}

void writeAll(int fd, const char* data, size_t size) {
    if (const int error = writeFully(fd, data, size)) throwErrno(error, "write");
}

// Unicode white space and line breaks, as trimmed from tool text.
size_t spaceLength(std::string_view text, size_t i) {
    static constexpr std::string_view wide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    const char c = text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (const std::string_view w : wide)
        if (text.substr(i, w.size()) == w) return w.size();
    return 0;
}

std::string trimmed(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t n = spaceLength(text, begin);
        if (n == 0) break;
        begin += n;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back over one code point and test it.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const size_t n = spaceLength(text, start);
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

const std::string& cachedToolLocale() {
    static const std::string locale = [] {
        const locale_t probe = ::newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(0));
        if (probe == locale_t(0)) return std::string("C.UTF-8");
        ::freelocale(probe);
        return std::string("en_US.UTF-8");
    }();
    return locale;
}

std::vector<std::string> toolEnvironment() {
    std::vector<std::string> environment;
    const std::string locale = "LC_ALL=" + cachedToolLocale();
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view item(*entry);
        if (item.starts_with("LC_ALL=") || item.starts_with("COPYFILE_DISABLE=")) continue;
        environment.emplace_back(item);
    }
    environment.push_back(locale);
    environment.emplace_back("COPYFILE_DISABLE=1");
    return environment;
}

// The started tool. The child is reaped only at the very end (waitid with WNOWAIT
// until then), so its pid stays taken and signalling its process group can never
// reach a stranger that reused the number.
class Child {
public:
    struct Setup {
        std::filesystem::path tool;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::optional<std::filesystem::path> cwd;
        int input = -1, output = -1, error = -1;
        bool ignoreStatusSignal = false;  // bsdtar: SIGUSR1 ignored until it installs its handler
    };

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    void launch(const Setup& setup);
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int status() const { return status_; }

    bool running() {
        if (pid_ <= 0 || exited_) return false;
        for (;;) {
            siginfo_t info{};
            const int result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            if (result == 0) {
                if (info.si_pid != pid_) return true;
                exited_ = true;
                // A death by signal counts as that signal's number, never as success.
                status_ = info.si_code == CLD_EXITED ? info.si_status : std::max(1, info.si_status);
                return false;
            }
            if (errno == EINTR) continue;
            // The process reaps its children itself (SIGCHLD ignored): the pid
            // answers while the tool runs; once it is gone the outcome is unknown.
            if (::kill(pid_, 0) == 0) return true;
            exited_ = true;
            reaped_ = true;
            status_ = -1;
            return false;
        }
    }

    // Blocks in poll on the child's pidfd (or sleeps) for at most the cycle pause.
    void pause() {
        if (pidfd_.valid() && running()) {
            pollfd entry{pidfd_.fd(), POLLIN, 0};
            ::poll(&entry, 1, pollMilliseconds);
        } else {
            std::this_thread::sleep_for(cyclePause);
        }
    }

    int pidfd() const { return pidfd_.fd(); }

    void signal(int number) {
        if (pid_ > 0 && !reaped_) ::kill(pid_, number);
    }

    // The stop sequence: terminate the group, a short grace, then kill it; wait for the
    // child; sweep what is left of its group; reap it.
    void stop() noexcept {
        if (pid_ <= 0 || reaped_) return;
        if (running()) {
            ::kill(-pid_, SIGTERM);
            for (int round = 0; round < terminateGraceRounds && running(); ++round)
                std::this_thread::sleep_for(cyclePause);
            if (running()) ::kill(-pid_, SIGKILL);
            while (!exited_) {
                siginfo_t info{};
                if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0 || errno != EINTR)
                    running();
            }
        }
        if (!reaped_) {
            ::kill(-pid_, SIGKILL);
            int ignored = 0;
            while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
        pidfd_.reset();
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    bool reaped_ = false;
    int status_ = 0;
    FileHandle pidfd_;
};

// Everything between fork and exec is async-signal-safe: the vectors are built before.
void Child::launch(const Setup& setup) {
    std::vector<char*> argv;
    const std::string program = setup.tool.string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : setup.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& item : setup.environment) envp.push_back(const_cast<char*>(item.c_str()));
    envp.push_back(nullptr);
    const std::string cwd = setup.cwd ? setup.cwd->string() : std::string();
    const bool changeFolder = setup.cwd.has_value();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throwErrno(errno, "pipe");
    FileHandle reportRead(report[0]), reportWrite(report[1]);

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const auto fail = [&](int error) {
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        };
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        for (int number = 1; number < NSIG; ++number) {
            if (number == SIGKILL || number == SIGSTOP) continue;
            struct sigaction action {};
            action.sa_handler = (number == SIGUSR1 && setup.ignoreStatusSignal) ? SIG_IGN : SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(number, &action, nullptr);
        }
        // Lift the three sources above the standard numbers first, so none is
        // overwritten by another's dup2.
        const int in = ::fcntl(setup.input, F_DUPFD_CLOEXEC, 10);
        const int out = ::fcntl(setup.output, F_DUPFD_CLOEXEC, 10);
        const int err = ::fcntl(setup.error, F_DUPFD_CLOEXEC, 10);
        if (in < 0 || out < 0 || err < 0) fail(errno);
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail(errno);
#ifdef SYS_close_range
        // Whatever a library opened without close-on-exec does not reach the tool.
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
        if (changeFolder && ::chdir(cwd.c_str()) != 0) fail(errno);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        fail(errno);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) throwErrno(forkError, "fork " + program);
    // Also here, so the group exists before this side can signal it.
    ::setpgid(pid, pid);
    pid_ = pid;
#ifdef SYS_pidfd_open
    const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
    if (pidfd >= 0) {
        ::fcntl(static_cast<int>(pidfd), F_SETFD, FD_CLOEXEC);
        pidfd_ = FileHandle(static_cast<int>(pidfd));
    }
#endif
    reportWrite.reset();
    int error = 0;
    ssize_t n;
    while ((n = ::read(reportRead.fd(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof error)) {
        stop();
        pid_ = -1;
        throw EngineFailure(userText("无法启动 %1$@: %2$@", toolName(setup.tool), errorText(error)));
    }
}

// The resources of one command, released in a fixed order on every way out.
struct CommandRun {
    std::filesystem::path work;
    Child child;
    FileHandle statusReader;
    FileHandle input;
    FileHandle pipeRead;
    FileHandle errorFile;
    FileHandle outputFile;  // empty when the caller's body takes standard output

    CommandRun() = default;
    CommandRun(const CommandRun&) = delete;
    CommandRun& operator=(const CommandRun&) = delete;
    ~CommandRun() {
        child.stop();
        statusReader.reset();
        input.reset();
        pipeRead.reset();
        errorFile.reset();
        outputFile.reset();
        if (!work.empty()) ArchiveStageReceipt::discard(work);
    }
};

void checkCaps(const CommandRun& run, bool collectingOutput) {
    if (collectingOutput) {
        const auto size = sizeOf(run.outputFile.fd());
        if (size && *size > stdoutLimit) throw ArchiveSafetyError(userText(outputTooLarge));
    }
    const auto size = sizeOf(run.errorFile.fd());
    if (size && *size > stderrLimit) throw ArchiveSafetyError(userText(outputTooLarge));
}

// What a tool wrote into an anonymous file, from its start, at most the error text's limit.
std::string readBackFrom(int fd) {
    std::string data;
    char buffer[65536];
    for (off_t at = 0; static_cast<int64_t>(data.size()) <= stderrLimit;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return data;
}

std::string readStatus(const FileHandle& reader) {
    std::string data(statusReadLimit, '\0');
    ssize_t n;
    while ((n = ::read(reader.fd(), data.data(), data.size())) < 0 && errno == EINTR) {
    }
    data.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return data;
}

}  // namespace

bool exists(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

FileHandle freshHandle(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw EngineFailure(
            userText("无法创建文件 %1$@：%2$@", lastComponent(path.string()), errorText(error)));
    }
    return FileHandle(fd);
}

std::filesystem::path temporary(const std::filesystem::path& directory) {
    const std::string name = ".orvwork-" + newUuid();
    std::filesystem::path folder = directory / name;
    // Recorded before it exists: a worker killed between the folder and its receipt would
    // leave a folder no sweep may take.
    try {
        folder = ArchiveStageIntent::makeStage(directory, name);
    } catch (const std::system_error& error) {
        throw std::filesystem::filesystem_error("无法创建工作文件夹", folder, error.code());
    }
    if (const auto announce = temporaryContext().get(); announce && *announce) (*announce)(folder);
    return folder;
}

bool isPasswordFailure(const std::string& text, bool promptSeen) {
    return isSevenPasswordFailure(text, promptSeen) || isLibraryPasswordFailure(text);
}

UserText toolErrorText(const std::filesystem::path& tool, const std::vector<std::string>& args,
                       const std::string& stderrText, int exitStatus, bool tarStatus, bool promptSeen) {
    const std::string name = toolName(tool);
    std::string text = lossyUtf8(stderrText);
    if (tarStatus) text = withoutTarStatusLines(text);
    if (isSeven(tool)) text = stripProgressNoise(text);
    text = trimmed(text);
    if (isPasswordFailure(text, promptSeen)) return userText(passwordFailureMessage);
    if (auto known = recognisedToolText(text)) return std::move(*known);
    if (!text.empty()) {
        const std::string subcommand = args.empty() ? std::string() : args.front();
        return userText("%1$@ %2$@：%3$@", name, subcommand, firstCodePoints(text, keptErrorCharacters));
    }
    return userText("归档操作失败（%@），请确认格式和口令。", exitStatus);
}

std::string toolLocale() { return cachedToolLocale(); }

std::string command(const std::filesystem::path& tool, const std::vector<std::string>& args,
                    const CommandOptions& options) {
    if (options.respectCancellation) Task::checkCancellation();
    const std::string name = toolName(tool);
    {
        struct stat status {};
        if (::stat(tool.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            ::access(tool.c_str(), X_OK) != 0)
            throw EngineFailure(userText("缺少归档工具 %@。", name));
    }
    if (options.password) {
        const std::string& password = *options.password;
        if (password.size() > passwordLimit ||
            password.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw EngineFailure(userText("归档口令须为 4096 字节以内的单行文本。"));
    }

    CommandRun run;
    const bool collectingOutput = !options.body.has_value() && !options.sink;
    if (collectingOutput) {
        run.work = temporary(userTemporaryDirectory());
        run.outputFile = freshHandle(run.work / "stdout");
        run.errorFile = freshHandle(run.work / "stderr");
    } else {
        // Standard output goes to the caller: the error text alone needs no folder of its own (a
        // stage, its receipt, two names made and removed on a busy disk for each tool run). It
        // goes into an anonymous memory file, held to the same limit as the file.
        run.errorFile = FileHandle(::memfd_create("tessiva-stderr", MFD_CLOEXEC));
        if (!run.errorFile) throw EngineFailure(userText("无法准备归档任务。"));
    }

    const auto progress = ArchiveEngine::progress();
    const bool reporting = progress && *progress;
    const std::string subcommand = args.empty() ? std::string() : args.front();
    const bool report = reporting && isSeven(tool) && sevenReportsProgress(subcommand);
    const bool tarStatus = reporting && tool == bsdtar() && options.tarEntries.has_value();

    Child::Setup setup;
    setup.tool = tool;
    setup.arguments = processArguments(tool, args, report, settingMaxArchiveCores());
    setup.environment = toolEnvironment();
    setup.cwd = options.cwd;
    setup.ignoreStatusSignal = ignoresStatusSignalAtStart(tool);

    FileHandle pipeWrite;
    if (!collectingOutput) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "pipe");
        run.pipeRead = FileHandle(ends[0]);
        pipeWrite = FileHandle(ends[1]);
        // Best effort: a smaller system limit leaves the default capacity, which works as well.
        (void)::fcntl(ends[0], F_SETPIPE_SZ, pipeCapacity);
    }
    setup.output = collectingOutput ? run.outputFile.fd() : pipeWrite.fd();
    setup.error = run.errorFile.fd();

    // The password goes through an anonymous memory file: no name on any disk ever
    // holds it, and the child reads end of input right after the answers.
    run.input = FileHandle(::memfd_create("tessiva-input", MFD_CLOEXEC));
    if (!run.input) throw EngineFailure(userText("无法准备归档任务。"));
    if (options.password) {
        const std::string answers = sevenPasswordAnswers(*options.password);
        writeAll(run.input.fd(), answers.data(), answers.size());
    }
    if (::lseek(run.input.fd(), 0, SEEK_SET) != 0) throwErrno(errno, "lseek");
    setup.input = run.input.fd();

    Clock::time_point lastStatus = Clock::time_point::min();
    if (report || tarStatus) {
        // A reader of its own, whose offset the tool's writes do not move.
        const std::string errorPath = run.work.empty() ? "/proc/self/fd/" + std::to_string(run.errorFile.fd())
                                                       : (run.work / "stderr").native();
        run.statusReader =
            FileHandle(::open(errorPath.c_str(), O_RDONLY | (run.work.empty() ? 0 : O_NOFOLLOW) | O_CLOEXEC));
        if (!run.statusReader) throwErrno(errno, "open stderr");
        if (tarStatus) lastStatus = Clock::now();
    }
    SevenPercentStatus sevenStatus;
    TarCommandStatus tarState;
    const auto statusStep = [&] {
        if (tarStatus) {
            run.child.signal(SIGUSR1);
            const std::string data = readStatus(run.statusReader);
            if (const auto done = tarState.consume(data, *options.tarEntries))
                ArchiveEngine::reportStage(userText(statusLabel), *done,
                                           *options.tarEntries * TarCommandStatus::unitsPerEntry);
        } else {
            const std::string data = readStatus(run.statusReader);
            if (const auto percent = sevenStatus.consume(data))
                ArchiveEngine::reportStage(userText(statusLabel), *percent, 100);
        }
    };

    run.child.launch(setup);
    pipeWrite.reset();

    std::optional<Clock::time_point> deadline;
    if (options.timeout)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(*options.timeout));

    std::vector<char> buffer;
    if (!collectingOutput) buffer.resize(pipeReadSize);
    bool pipeOpen = !collectingOutput;
    while (pipeOpen || run.child.running()) {
        if (deadline && Clock::now() >= *deadline) throw EngineFailure(userText("系统处理超时：%@", name));
        if (options.respectCancellation) Task::checkCancellation();
        checkCaps(run, collectingOutput);
        if (pipeOpen) {
            pollfd entries[2] = {{run.pipeRead.fd(), POLLIN, 0}, {run.child.pidfd(), POLLIN, 0}};
            const nfds_t count = run.child.pidfd() >= 0 && run.child.running() ? 2 : 1;
            const int ready = ::poll(entries, count, pollMilliseconds);
            if (ready < 0) {
                if (errno == EINTR) continue;
                throw EngineFailure(userText("无法读取解压输出。"));
            }
            if (ready == 0 || entries[0].revents == 0) continue;
            const ssize_t n = ::read(run.pipeRead.fd(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                throw EngineFailure(userText("解压输出中断。"));
            }
            if (n == 0) {
                pipeOpen = false;
                continue;
            }
            if (options.budget) options.budget->debit(n);
            if (options.body)
                writeAll(*options.body, buffer.data(), static_cast<size_t>(n));
            else
                options.sink(buffer.data(), static_cast<size_t>(n));
            continue;
        }
        if (run.statusReader) {
            const auto now = Clock::now();
            if (lastStatus == Clock::time_point::min() ||
                now - lastStatus >= std::chrono::duration<double>(statusInterval)) {
                lastStatus = now;
                statusStep();
            }
        }
        run.child.pause();
    }

    if (options.respectCancellation) Task::checkCancellation();
    checkCaps(run, collectingOutput);
    const int status = run.child.status();
    if (status == 0) {
        if (!collectingOutput) return std::string();
        auto output = readFile(run.work / "stdout");
        if (!output) throwErrno(errno ? errno : EIO, "read stdout");
        if (!isValidUtf8(*output)) throw EngineFailure(userText("工具输出不是有效的 UTF-8 文本。"));
        return std::move(*output);
    }
    const std::string errorOutput = run.work.empty() ? readBackFrom(run.errorFile.fd())
                                                     : readFile(run.work / "stderr").value_or(std::string());
    // 7zz shows its password prompt on standard output; with -so that output is the
    // caller's data and 7zz prints no prompt at all, but any stop at a prompt there
    // can only be a password question.
    const bool promptSeen =
        isSeven(tool) && (collectingOutput ? fileContains(run.work / "stdout", sevenPasswordPrompt) : true);
    throw EngineFailure(toolErrorText(tool, args, errorOutput, status, tarStatus, promptSeen));
}

}  // namespace ArchiveEngine
}  // namespace tessiva
