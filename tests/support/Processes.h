#pragma once
// Waiting for processes a test started, directly or through the program it drives.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

// The text of a file under /proc (a process's cmdline, stat, environ), or nothing once the
// process is gone: a read of a process that ends meanwhile fails with ESRCH, which a stream
// would throw.
inline std::string procText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// True once pid no longer runs (gone, or a zombie waiting for its new parent).
inline bool processGone(pid_t pid, std::chrono::milliseconds within = std::chrono::milliseconds(3000)) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport
