#pragma once
#include <gtest/gtest.h>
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

#include "engine/core/EngineErrors.h"
#include "support/Files.h"
#include "support/Processes.h"
#include "support/TempFolder.h"

namespace runner_test {

namespace fs = std::filesystem;

using testsupport::processGone;
using testsupport::readFile;
using testsupport::writeText;

// A shell script tool, executable.
inline fs::path writeScript(const fs::path& path, const std::string& body) {
    writeText(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Waits until a file exists with content, and returns that content.
inline std::optional<std::string> awaitFile(
    const fs::path& path, std::chrono::milliseconds within = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ignored;
        if (fs::exists(path, ignored) && fs::file_size(path, ignored) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return readFile(path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The reason of the EngineFailure body throws, or "<no EngineFailure>".
template <typename Body>
std::string failureOf(Body&& body) {
    try {
        body();
    } catch (const tessiva::EngineFailure& failure) {
        return failure.reason();
    }
    return "<no EngineFailure>";
}

// Each test gets a private TMPDIR (mkdtemp makes it 0700) as the user's temporary
// directory, so work folders and receipts can be counted afterwards.
class PrivateTemporary : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = temporary_.path();
        scratch_ = base_ / "fixtures";
        fs::create_directory(scratch_);
    }

    // Work folders left in the temporary directory, and receipts left in its receipts folder.
    std::vector<std::string> leftovers() const { return temporary_.leftovers(); }

    testsupport::TemporaryBase temporary_{"runner-test"};
    fs::path base_;
    fs::path scratch_;
};

}  // namespace runner_test
