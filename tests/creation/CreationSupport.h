#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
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

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "protocol/Cancellation.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace creation_test {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::sorted;
using testsupport::writeText;
using RunResult = testsupport::ProgramRun;

// Runs a program with an argument vector (no shell), optionally in cwd, with text on stdin;
// standard output and standard error are kept apart.
inline RunResult run(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd = std::nullopt,
                     const std::string& input = "") {
    return testsupport::runProgram(argv, {.cwd = cwd.value_or(fs::path()), .input = input});
}

// What a body ends with, in the words a case states: an EngineFailure's reason, "safety: "
// and the description of a safety limit, "cancelled", "other: " and any other error's text,
// or success.
inline std::string outcome(const std::function<void()>& body, const std::string& success = "ok") {
    try {
        body();
    } catch (const tessiva::EngineFailure& e) {
        return e.reason();
    } catch (const tessiva::ArchiveSafetyError& e) {
        return "safety: " + e.errorDescription().value_or("");
    } catch (const tessiva::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return success;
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
        base_ = temporary_.path();
        dir_ = base_ / "work";
        fs::create_directories(dir_);
        tessiva::ArchiveEngine::clearSettings();
    }
    void TearDown() override { tessiva::ArchiveEngine::clearSettings(); }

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
    size_t receipts() const { return temporary_.receipts(); }

    fs::path file(const std::string& relative, const std::string& content) {
        const fs::path p = dir_ / relative;
        writeText(p, content);
        return p;
    }

    testsupport::TemporaryBase temporary_{"creation-test"};
    fs::path base_;
    fs::path dir_;
};

}  // namespace creation_test
