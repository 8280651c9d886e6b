#pragma once
// An X server of the test's own (Xvfb on a display it picks itself), and a
// wait for a condition that another process makes true.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

// Xvfb on a free display, told through -displayfd; ended with the object.
// name() is empty when the server could not start.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: without it the server resets each time its last client leaves (a probe
            // of xprop, say), and a client connecting meanwhile (a window manager starting) is
            // refused.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                     "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        ssize_t n = 0, got = 0;
        while (got < ssize_t(sizeof buffer - 1) &&
               (n = ::read(fds[0], buffer + got, sizeof buffer - 1 - got)) > 0) {
            got += n;
            if (std::string(buffer).find('\n') != std::string::npos) break;
        }
        ::close(fds[0]);
        std::string number(buffer);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// True once condition() holds, checked every `step` until `limit` has passed.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(step);
    }
    return condition();
}

}  // namespace testsupport
