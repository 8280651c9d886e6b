#pragma once
// Runs the real tools the way the tests need them: an argument vector (no shell), an
// optional working folder, text on standard input, output captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;  // the exit status; 128 + the signal that ended it; 127 when it did not start
    std::string out;  // standard output, and standard error too when merged
    std::string err;  // standard error when kept apart
};

struct RunOptions {
    fs::path cwd{};                          // the program's working folder; the test's own when empty
    std::string input{};                     // all of standard input
    std::vector<std::string> environment{};  // "NAME=value" entries set for the program
    bool mergeErrors = false;                // standard error into out, in the order written
};

inline ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options = {}) {
    ProgramRun result;
    if (argv.empty()) return result;
    // Standard input is a memory file holding all of the input: the program reads it at its
    // own pace, and a program that never reads it cannot stall the test.
    const int in = ::memfd_create("test-input", MFD_CLOEXEC);
    if (in < 0) return result;
    for (size_t written = 0; written < options.input.size();) {
        const ssize_t n = ::write(in, options.input.data() + written, options.input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(in);
            return result;
        }
        written += static_cast<size_t>(n);
    }
    ::lseek(in, 0, SEEK_SET);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in);
        return result;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in);
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(options.mergeErrors ? out[1] : err[1], 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        for (const std::string& assignment : options.environment) {
            const size_t equals = assignment.find('=');
            if (equals != std::string::npos)
                ::setenv(assignment.substr(0, equals).c_str(), assignment.c_str() + equals + 1, 1);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // Both outputs are drained together, so neither pipe ever fills up.
    int streams[2] = {out[0], err[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    char buffer[65536];
    while (streams[0] >= 0 || streams[1] >= 0) {
        pollfd fds[2] = {{streams[0], POLLIN, 0}, {streams[1], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (streams[k] < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(streams[k], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(streams[k]);
                streams[k] = -1;
            } else {
                sinks[k]->append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (int fd : streams)
        if (fd >= 0) ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Runs a program that must succeed (a test failure otherwise) and returns what it wrote
// on standard output and standard error.
inline std::string must(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const ProgramRun result = runProgram(argv, {.cwd = cwd, .mergeErrors = true});
    EXPECT_EQ(result.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " failed:\n"
                                << result.out;
    return result.out;
}

// Runs a python3 script with arguments (sys.argv[1:]) that must succeed: fixtures that the
// archiving tools refuse to write.
inline void python(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    must(argv);
}

}  // namespace testsupport
