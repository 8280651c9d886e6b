#pragma once
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace runner_test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A shell script tool, executable.
inline fs::path writeScript(const fs::path& path, const std::string& body) {
    writeText(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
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

// Waits until a file exists with content, and returns that content.
inline std::optional<std::string> awaitFile(const fs::path& path,
                                            std::chrono::milliseconds within = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ignored;
        if (fs::exists(path, ignored) && fs::file_size(path, ignored) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return readText(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Each test gets a private TMPDIR (mkdtemp makes it 0700) as the user's temporary
// directory, so work folders and receipts can be counted afterwards.
class PrivateTemporary : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) savedTmpdir_ = old;
        char pattern[] = "/tmp/runner-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        ::setenv("TMPDIR", base_.c_str(), 1);
        scratch_ = base_ / "fixtures";
        fs::create_directory(scratch_);
    }
    void TearDown() override {
        if (savedTmpdir_) ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Work folders left in the temporary directory, and receipts left in its receipts folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(base_))
            if (entry.path().filename().string().rfind(".orvwork-", 0) == 0)
                found.push_back(entry.path().filename().string());
        const fs::path receipts = base_ / ".Nubrak-Stages-v1";
        std::error_code error;
        if (fs::is_directory(receipts, error))
            for (const auto& entry : fs::directory_iterator(receipts))
                found.push_back("receipt " + entry.path().filename().string());
        return found;
    }

    fs::path base_;
    fs::path scratch_;
    std::optional<std::string> savedTmpdir_;
};

}  // namespace runner_test
