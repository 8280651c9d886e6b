#pragma once
// Fixtures of the listing tests: a private temporary folder per test, the real tools run
// with argument vectors, and archives built from a small deterministic tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ArchiveEntry.h"
#include "protocol/ReferenceDate.h"

namespace listing_test {

namespace fs = std::filesystem;

// Every fixture file and folder gets this modification time (an even second, so ZIP's
// two-second DOS times hold it exactly).
inline constexpr time_t fixtureTime = 1'700'000'000;
inline constexpr double fixtureDate = tessiva::referenceDateFromUnix(static_cast<double>(fixtureTime));

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline void setTime(const fs::path& path, time_t when = fixtureTime) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Every path below root, deepest first, then root itself, gets the fixture time.
inline void stampTree(const fs::path& root) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
    for (const fs::path& path : paths) setTime(path);
    setTime(root);
}

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string output;
};

// Runs a program (no shell) with its output captured; standard input is empty.
inline RunResult run(const std::vector<std::string>& args, const fs::path& cwd = {},
                     const std::vector<std::string>& extraEnvironment = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        for (const std::string& assignment : extraEnvironment)
            ::putenv(const_cast<char*>(assignment.c_str()));
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    RunResult result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs a program that must succeed.
inline std::string must(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    RunResult result = run(args, cwd);
    EXPECT_EQ(result.status, 0) << args[0] << " failed:\n" << result.output;
    return result.output;
}

// Runs a python3 script with arguments (sys.argv[1:]); for hostile fixtures the real
// tools refuse to write.
inline void python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    must(argv);
}

// A private temporary folder (0700) that is also the process's TMPDIR for the test, so the
// runner's work folders and receipts land there and can be counted.
class TemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) savedTmpdir_ = old;
        char pattern[] = "/tmp/listing-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        ::setenv("TMPDIR", base_.c_str(), 1);
        dir_ = base_ / "fixtures";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        if (savedTmpdir_)
            ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // ".orvwork-" folders and receipts left in the temporary base.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(base_))
            if (entry.path().filename().string().rfind(".orvwork-", 0) == 0)
                found.push_back(entry.path().filename().string());
        std::error_code error;
        const fs::path receipts = base_ / ".Nubrak-Stages-v1";
        if (fs::is_directory(receipts, error))
            for (const auto& entry : fs::directory_iterator(receipts))
                found.push_back("receipt " + entry.path().filename().string());
        return found;
    }

    fs::path base_;
    fs::path dir_;
    std::optional<std::string> savedTmpdir_;
};

// The small tree most archives are made from:
//   docs/ (folder)   docs/readme.txt (6 bytes)   docs/中文名.txt (13 bytes)
//   empty/ (folder)  top.bin (1000 bytes)
inline fs::path makeTree(const fs::path& root) {
    fs::create_directories(root / "docs");
    fs::create_directories(root / "empty");
    writeText(root / "docs" / "readme.txt", "hello\n");
    writeText(root / "docs" / "中文名.txt", "中文内容\n");
    writeText(root / "top.bin", std::string(1000, 'x'));
    stampTree(root);
    return root;
}

inline std::vector<tessiva::ArchiveEntry> treeRows(bool withTimes = true) {
    std::optional<double> when;
    if (withTimes) when = fixtureDate;
    return {
        {"docs", true, 0, when},  {"docs/readme.txt", false, 6, when}, {"docs/中文名.txt", false, 13, when},
        {"empty", true, 0, when}, {"top.bin", false, 1000, when},
    };
}

inline std::vector<tessiva::ArchiveEntry> sorted(std::vector<tessiva::ArchiveEntry> rows) {
    std::sort(rows.begin(), rows.end(),
              [](const tessiva::ArchiveEntry& a, const tessiva::ArchiveEntry& b) { return a.path < b.path; });
    return rows;
}

inline std::string describe(const std::vector<tessiva::ArchiveEntry>& rows) {
    std::ostringstream out;
    for (const auto& row : rows) {
        out << row.path << (row.isDirectory ? "/" : "") << " size=" << row.size << " modified=";
        if (row.modified)
            out << std::fixed << *row.modified;
        else
            out << "none";
        out << "\n";
    }
    return out.str();
}

}  // namespace listing_test
