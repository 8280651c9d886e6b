#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ArchiveEngineContexts.h"
#include "engine/EngineSettings.h"

extern char** environ;

namespace creation_test {

namespace fs = std::filesystem;

inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with an argument vector (no shell), optionally in cwd, with text on stdin.
inline RunResult run(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd = std::nullopt,
                     const std::string& input = "") {
    char pattern[] = "/tmp/creation-run-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path outPath = folder / "out", errPath = folder / "err", inPath = folder / "in";
    writeBytes(inPath, input);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (cwd && ::chdir(cwd->c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readBytes(outPath);
    result.err = readBytes(errPath);
    fs::remove_all(folder);
    return result;
}

inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

inline std::string sevenPath() {
    const char* env = std::getenv("ORVANE_ENGINE_PATH");
    return env && *env ? env : "/usr/bin/7zz";
}

// The member paths 7zz lists (technical listing), sorted.
inline std::vector<std::string> sevenPaths(const fs::path& archive, const std::string& password = "") {
    std::vector<std::string> args = {sevenPath(), "l", "-ba", "-slt"};
    args.push_back("-p" + password);
    args.push_back("--");
    args.push_back(archive.string());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    std::vector<std::string> paths;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Path = ", 0) == 0) paths.push_back(line.substr(7));
    return sorted(paths);
}

// The member paths bsdtar lists, sorted, trailing "/" of folders removed.
inline std::vector<std::string> tarPaths(const fs::path& archive) {
    const RunResult r = run({"bsdtar", "-tf", archive.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> paths;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        while (line.size() > 1 && line.back() == '/') line.pop_back();
        paths.push_back(line);
    }
    return sorted(paths);
}

inline bool sevenTests(const fs::path& archive, const std::string& password = "") {
    return run({sevenPath(), "t", "-p" + password, "--", archive.string()}).status == 0;
}

inline std::string memberText(const fs::path& archive, const std::string& member,
                              const std::string& password = "") {
    const RunResult r = run({sevenPath(), "x", "-so", "-p" + password, "--", archive.string(), member});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

inline std::string tarMemberText(const fs::path& archive, const std::string& member) {
    const RunResult r = run({"bsdtar", "-xOf", archive.string(), member});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Names of the entries in a folder, hidden ones included, sorted.
inline std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return sorted(names);
}

// Each test gets a private user temporary base (TMPDIR, 0700) and a fresh folder inside it;
// settings are cleared. Work folders and receipts can be counted afterwards.
class CreationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) savedTmpdir_ = old;
        char pattern[] = "/tmp/creation-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        ::setenv("TMPDIR", base_.c_str(), 1);
        dir_ = base_ / "work";
        fs::create_directories(dir_);
        tessiva::ArchiveEngine::clearSettings();
    }
    void TearDown() override {
        tessiva::ArchiveEngine::clearSettings();
        if (savedTmpdir_)
            ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Work folders (".orvwork-*") left anywhere below dir_ or in the temporary base.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> found;
        for (const fs::path& root : {base_, dir_}) {
            for (const auto& e : fs::recursive_directory_iterator(root)) {
                if (e.path().filename().string().rfind(".orvwork-", 0) == 0) found.push_back(e.path());
            }
        }
        return found;
    }
    // Receipt files left in the temporary base's receipt folder.
    size_t receipts() const {
        const fs::path folder = base_ / ".Nubrak-Stages-v1";
        if (!fs::exists(folder)) return 0;
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
        return n;
    }

    fs::path file(const std::string& relative, const std::string& content) {
        const fs::path p = dir_ / relative;
        writeBytes(p, content);
        return p;
    }

    fs::path base_;
    fs::path dir_;

private:
    std::optional<std::string> savedTmpdir_;
};

}  // namespace creation_test
