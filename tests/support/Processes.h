#pragma once
// Waiting for processes a test started, directly or through the program it drives.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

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
