#pragma once
// Fixtures of the extraction tests: a private temporary base per test, archives made with the
// real tools, snapshots of folders, and the checks every refused extraction must pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveExtraction.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/SafeRemove.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

namespace extracttest {

namespace fs = std::filesystem;

// libarchive hands out UTF-8 names only under a UTF-8 locale, as in the worker.
inline const bool utf8Locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
using testsupport::must;
using testsupport::python;
using testsupport::readFile;
using testsupport::writeFile;

// One item of a folder snapshot: its kind, permission bits, content or link target.
struct Item {
    char kind = '?';  // d, f, l, other
    mode_t mode = 0;
    std::string content;
    bool operator==(const Item&) const = default;
};
using Snapshot = std::map<std::string, Item>;

inline std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << item.kind << " " << std::oct << item.mode << std::dec << " \"" << item.content << "\"";
}

// Everything below folder (links not followed), keyed by relative path.
inline Snapshot snapshot(const fs::path& folder) {
    Snapshot items;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) break;
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0) continue;
        Item item;
        item.mode = status.st_mode & 07777;
        if (S_ISDIR(status.st_mode)) {
            item.kind = 'd';
        } else if (S_ISREG(status.st_mode)) {
            item.kind = 'f';
            item.content = readFile(it->path());
        } else if (S_ISLNK(status.st_mode)) {
            item.kind = 'l';
            item.content = fs::read_symlink(it->path()).native();
        } else {
            item.kind = 'o';
        }
        items[it->path().lexically_relative(folder).native()] = item;
    }
    return items;
}

inline std::string describe(const Snapshot& items) {
    std::ostringstream out;
    for (const auto& [path, item] : items) out << "  " << path << ": " << item << "\n";
    return out.str();
}

// The message of the failure body throws ("" when it succeeds; "<cancelled>" for a cancellation).
inline std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const tessiva::CancellationError&) {
        return "<cancelled>";
    } catch (const tessiva::ArchiveSafetyError& error) {
        return error.errorDescription().value_or("");
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The message of the safety error body throws, or "" when it passes.
template <typename Body>
std::string refusal(Body&& body) {
    try {
        body();
    } catch (const tessiva::ArchiveSafetyError& error) {
        return error.errorDescription().value_or("(no description)");
    }
    return "";
}

// Each test gets its own private temporary base (TMPDIR), a work folder for fixtures and an
// empty destination, and checks at the end that no stage folder and no receipt is left.
class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = folder_.path();
        base_ = root_ / "tmp";
        fs::create_directory(base_);
        ::chmod(base_.c_str(), 0700);
        tmpdir_.emplace("TMPDIR", base_.string());
        work_ = root_ / "work";
        destination_ = root_ / "out";
        outside_ = root_ / "outside";
        fs::create_directories(work_);
        fs::create_directories(destination_);
        fs::create_directories(outside_);
    }

    void TearDown() override { expectNoLeftovers(); }

    // No ".orvwork-" folder in the destination and no stage receipt in the temporary base.
    void expectNoLeftovers() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(destination_, error))
            EXPECT_EQ(entry.path().filename().native().rfind(".orvwork-", 0), std::string::npos)
                << "stage left behind: " << entry.path();
        const fs::path receipts = base_ / std::string(tessiva::ArchiveStageReceipt::folder);
        for (const auto& entry : fs::directory_iterator(receipts, error))
            ADD_FAILURE() << "receipt left behind: " << entry.path();
    }

    // Makes a folder tree under work/name from (relative path -> content) and returns it;
    // paths ending in "/" are folders.
    fs::path tree(const std::string& name, const std::map<std::string, std::string>& files) {
        const fs::path folder = work_ / name;
        fs::create_directories(folder);
        for (const auto& [path, content] : files) {
            if (!path.empty() && path.back() == '/') {
                fs::create_directories(folder / path);
                continue;
            }
            fs::create_directories((folder / path).parent_path());
            writeFile(folder / path, content, 0644);
        }
        return folder;
    }

    std::vector<fs::path> extract(const fs::path& archive, const std::vector<std::string>& paths = {},
                                  const std::optional<std::string>& password = std::nullopt) {
        return tessiva::ArchiveEngine::extract(archive, paths, destination_, password);
    }

    // Extraction that must fail with message, leaving the destination and outside as they were.
    void expectRefused(const fs::path& archive, const std::string& message,
                       const std::vector<std::string>& paths = {},
                       const std::optional<std::string>& password = std::nullopt) {
        const Snapshot before = snapshot(destination_);
        const Snapshot outsideBefore = snapshot(outside_);
        EXPECT_EQ(failureOf([&] { extract(archive, paths, password); }), message) << archive;
        EXPECT_EQ(snapshot(destination_), before) << "destination changed:\n"
                                                  << describe(snapshot(destination_));
        EXPECT_EQ(snapshot(outside_), outsideBefore) << "outside changed:\n" << describe(snapshot(outside_));
        expectNoLeftovers();
    }

    testsupport::TempFolder folder_{"extract"};
    fs::path root_, base_, work_, destination_, outside_;
    std::optional<testsupport::EnvGuard> tmpdir_;  // TMPDIR is base_ until the test ends
};

}  // namespace extracttest
