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

#include "engine/core/ArchiveEntry.h"
#include "engine/core/EngineErrors.h"
#include "protocol/Cancellation.h"
#include "protocol/ReferenceDate.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace listing_test {

namespace fs = std::filesystem;

// Every fixture file and folder gets this modification time (an even second, so ZIP's
// two-second DOS times hold it exactly).
inline constexpr time_t fixtureTime = 1'700'000'000;
inline constexpr double fixtureDate = tessiva::referenceDateFromUnix(static_cast<double>(fixtureTime));

using testsupport::must;
using testsupport::python;
using testsupport::readFile;
using testsupport::writeText;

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

// A private temporary folder (0700) that is also the process's TMPDIR for the test, so the
// runner's work folders and receipts land there and can be counted.
class TemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = temporary_.path();
        dir_ = base_ / "fixtures";
        fs::create_directory(dir_);
    }

    // ".orvwork-" folders and receipts left in the temporary base.
    std::vector<std::string> leftovers() const { return temporary_.leftovers(); }

    testsupport::TemporaryBase temporary_{"listing-test"};
    fs::path base_;
    fs::path dir_;
};

// The message a body fails with: an EngineFailure's text, "safety: <text>" for a safety
// limit, "cancelled", or "no error" when it passes.
template <typename Body>
std::string failureMessage(Body&& body) {
    try {
        body();
    } catch (const tessiva::EngineFailure& error) {
        return error.what();
    } catch (const tessiva::ArchiveSafetyError& error) {
        return std::string("safety: ") + error.what();
    } catch (const tessiva::CancellationError&) {
        return "cancelled";
    }
    return "no error";
}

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
