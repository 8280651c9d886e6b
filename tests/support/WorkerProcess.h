#pragma once
// Starts a worker program with pipes on its standard input and output, as the
// application does, and talks to it through the real channel.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"

extern char** environ;

namespace testsupport {

// A program of the build; ORVANE_TEST_BIN_DIR points a long run at a frozen copy of the
// programs, so that a rebuild meanwhile does not swap them under it.
inline std::filesystem::path program(const std::string& name) {
    if (const char* frozen = std::getenv("ORVANE_TEST_BIN_DIR"); frozen && *frozen)
        return std::filesystem::path(frozen) / name;
    return std::filesystem::path(ORVANE_BIN_DIR) / name;
}

inline std::string framed(const std::string& body) {
    auto n = static_cast<uint32_t>(body.size());
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)} +
           body;
}

inline std::string lengthPrefix(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

class WorkerProcess {
public:
    // environment: variables to set ("" value with unset=true removes it). launcher: a
    // program and its arguments that start the worker (strace, for one), or nothing.
    // errors: the file the worker's standard error goes to (the null device by default).
    explicit WorkerProcess(const std::filesystem::path& executable,
                           const std::map<std::string, std::optional<std::string>>& environment = {},
                           const std::vector<std::string>& launcher = {},
                           const std::filesystem::path& errors = "/dev/null") {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : environment) {
            if (value)
                env[key] = *value;
            else
                env.erase(key);
        }
        std::vector<std::string> envText;
        for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& text : envText) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = launcher;
        words.push_back(executable.string());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string path = words.front();
        int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) throw std::system_error(rc, std::generic_category(), "posix_spawn " + path);
    }

    ~WorkerProcess() {
        closeInput();
        closeOutput();
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }

    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    void send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // the worker stopped reading; what it answers tells the rest
            done += static_cast<size_t>(n);
        }
    }

    void sendRequest(const tessiva::ArchiveRequest& request) {
        send(framed(tessiva::encodeMessage(request)));
    }

    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    void closeOutput() {
        if (output_ >= 0) ::close(output_);
        output_ = -1;
    }

    // The next reply; throws when none arrives within timeout or the stream ends.
    tessiva::ArchiveReply readReply(double timeout = 60) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        return tessiva::ArchiveChannel::read<tessiva::ArchiveReply>(
            output_, tessiva::ArchiveChannel::replyLimit, [deadline] {
                if (std::chrono::steady_clock::now() > deadline)
                    throw std::runtime_error("no reply from the worker in time");
            });
    }

    // Every reply up to and including the final one.
    std::vector<tessiva::ArchiveReply> readUntilFinal(double timeout = 60) {
        std::vector<tessiva::ArchiveReply> replies;
        do {
            replies.push_back(readReply(timeout));
        } while (!replies.back().isFinal());
        return replies;
    }

    // The same without a deadline, for a test whose fault would be a hang: the test's own
    // time limit ends it then, however busy the machine is otherwise.
    std::vector<tessiva::ArchiveReply> readUntilFinalWithoutDeadline() {
        std::vector<tessiva::ArchiveReply> replies;
        do {
            replies.push_back(tessiva::ArchiveChannel::read<tessiva::ArchiveReply>(
                output_, tessiva::ArchiveChannel::replyLimit));
        } while (!replies.back().isFinal());
        return replies;
    }

    // True when nothing more comes: the output ends without another byte.
    bool outputEnds(double timeout = 30) {
        try {
            (void)tessiva::ArchiveChannel::readFrame(output_, tessiva::ArchiveChannel::replyLimit,
                                                     deadlineTick(timeout));
            return false;
        } catch (const tessiva::ArchiveIPCError& e) {
            return std::string(e.what()) == tessiva::ArchiveChannel::brokenConnectionMessage;
        }
    }

    pid_t pid() const { return pid_; }

    // The exit status; -1 when the process did not exit within timeout or died by a signal.
    int wait(double timeout = 60) {
        if (exitStatus_) return *exitStatus_;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        while (true) {
            int status = 0;
            pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return *exitStatus_;
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    static tessiva::ArchiveChannel::Tick deadlineTick(double timeout) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        return [deadline] {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the worker's output did not end in time");
        };
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> exitStatus_;
};

inline tessiva::ArchiveRequest request(tessiva::ArchiveOrder order,
                                       std::optional<std::string> password = std::nullopt) {
    return tessiva::ArchiveRequest{1, std::move(order), std::move(password), {}, false, std::nullopt, false};
}

}  // namespace testsupport
