#pragma once
// Private folders and environment changes that last one test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/ArchiveStageReceipt.h"
#include "protocol/SafeRemove.h"

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder /tmp/orv-<tag>-XXXXXX (mode 0700 from mkdtemp), removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "stage") {
        std::string pattern = "/tmp/orv-" + tag + "-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempFolder() {
        // Tests may leave read-only or foreign-owned things; as root this still works.
        tessiva::removeTreeNoFollow(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Sets or unsets an environment variable for one scope.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private user temporary base for one test: a fresh 0700 folder that is the process's
// TMPDIR while the object lives, so the work folders and stage receipts the engine makes
// land there and can be counted.
class TemporaryBase {
public:
    explicit TemporaryBase(const std::string& tag)
        : folder_(tag), tmpdir_("TMPDIR", folder_.path().string()) {}

    const fs::path& path() const { return folder_.path(); }

    // The receipt folder of the base.
    fs::path receiptFolder() const { return path() / std::string(tessiva::ArchiveStageReceipt::folder); }

    // The ".orvwork-" folders directly in the base, then "receipt <name>" for each receipt.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path()))
            if (entry.path().filename().string().rfind(".orvwork-", 0) == 0)
                found.push_back(entry.path().filename().string());
        std::error_code error;
        if (fs::is_directory(receiptFolder(), error))
            for (const auto& entry : fs::directory_iterator(receiptFolder()))
                found.push_back("receipt " + entry.path().filename().string());
        return found;
    }

    // The number of receipts left in the base.
    size_t receipts() const {
        std::error_code error;
        if (!fs::is_directory(receiptFolder(), error)) return 0;
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(receiptFolder())) ++count;
        return count;
    }

private:
    TempFolder folder_;
    EnvGuard tmpdir_;
};

}  // namespace testsupport
