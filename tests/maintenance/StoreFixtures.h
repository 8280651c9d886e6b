#pragma once
// Leftovers on real files for the maintenance store: a private temporary base, log and
// recovery folder under a fresh root, workspaces with markers of the bytes each case needs,
// stages with the receipts the project writes, owners that ended (a reaped child) or run (a
// sleep), tmpfs mounts inside folders, and listings with content hashes to compare trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "maintenance/ArchiveMaintenanceStore.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Uuid.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

namespace maint {

namespace fs = std::filesystem;

inline QString q(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }
inline QUrl url(const fs::path& path) { return QUrl::fromLocalFile(q(path)); }

inline void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    ASSERT_TRUE(out) << file;
}

inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The item's modification (and access) time set to secondsAgo before now, without following a link.
inline void setAge(const fs::path& item, int64_t secondsAgo) {
    const timespec then{std::time(nullptr) - secondsAgo, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << item;
}

inline bool present(const fs::path& item) {
    struct stat st {};
    return ::lstat(item.c_str(), &st) == 0;
}

// The id of a child that was started and reaped: a process that certainly ended.
inline pid_t endedPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A running owner: a real sleep, ended when the test is done with it.
class Sleeper {
public:
    Sleeper() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Sleeper() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Every item below root, links not followed: a folder as "dir", a link as its target, a file
// as its bytes' hash and size, each with its mode.
inline std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path& item = it->path();
        struct stat st {};
        if (::lstat(item.c_str(), &st) != 0) continue;
        std::string value = std::to_string(st.st_mode) + " ";
        if (S_ISDIR(st.st_mode))
            value += "dir";
        else if (S_ISLNK(st.st_mode))
            value += "link " + fs::read_symlink(item).string();
        else
            value +=
                std::to_string(std::hash<std::string>{}(readBytes(item))) + " " + std::to_string(st.st_size);
        out[item.lexically_relative(root).string()] = value;
    }
    return out;
}

// The bytes below item as the store should count them, found another way: every entry that
// is not a folder adds its own size (a link counts itself).
inline int64_t treeBytes(const fs::path& item) {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return st.st_size;
    int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(item)) {
        if (::lstat(entry.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) total += st.st_size;
    }
    return total;
}

inline std::string uuid() { return tessiva::newUuid(); }

// A fresh root with the three folders of a store, and HOME and XDG folders of its own.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = root.path() / "home";
        temp = root.path() / "tmp";
        logs = home / ".local/state/OrvaneHalvern";
        recovery = home / ".local/share/OrvaneHalvern";
        dest = root.path() / "dest";
        fs::create_directories(logs);
        fs::create_directories(recovery / "编辑副本");
        fs::create_directories(dest);
        ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
        ::chmod(dest.c_str(), 0755);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("TMPDIR", temp.c_str(), 1);
    }
    void TearDown() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
            if (::umount2(it->c_str(), 0) != 0) ::umount2(it->c_str(), MNT_DETACH);
        mounts.clear();
    }

    halvern::ArchiveMaintenanceStore store() const { return {q(temp), q(logs), q(recovery)}; }

    fs::path receipts() const { return temp / std::string(tessiva::ArchiveStageReceipt::folder); }

    // A scratch workspace with the marker bytes given (none: no marker), its time set back.
    fs::path workspace(const std::string& name, const std::optional<std::string>& marker, mode_t mode = 0700,
                       int64_t age = 120) {
        const fs::path folder = temp / name;
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
        writeBytes(folder / "scratch.bin", std::string(1000, 's'));
        if (marker) writeBytes(folder / ".halvern-workspace-owner", *marker);
        ::chmod(folder.c_str(), mode);
        setAge(folder, age);
        return folder;
    }
    fs::path workspace(const std::optional<std::string>& marker, mode_t mode = 0700, int64_t age = 120) {
        return workspace("Nubrak-Workspace-" + uuid(), marker, mode, age);
    }

    // Rewrites the receipt of stage (or the receipt file called name) with the changes made by edit.
    void editReceipt(const std::string& name,
                     const std::function<void(tessiva::ArchiveStageReceipt&)>& edit) {
        auto receipt = tessiva::ArchiveStageReceipt::decode(readBytes(receipts() / name));
        ASSERT_TRUE(receipt) << name;
        edit(*receipt);
        writeBytes(receipts() / name, receipt->encode());
    }

    // A stage made as the project makes them (first receipt, folder, full receipt), three
    // small files in it, its receipt handed to owner and its time set back.
    fs::path stage(const fs::path& folder, const std::string& prefix, pid_t owner, int64_t age = 120) {
        const std::string name = prefix + uuid();
        const fs::path made = tessiva::ArchiveStageIntent::makeStage(folder, name, temp);
        for (const char* file : {"a", "b", "c"}) writeBytes(made / file, std::string(300, *file));
        editReceipt(name, [&](tessiva::ArchiveStageReceipt& r) { r.pid = owner; });
        setAge(made, age);
        return made;
    }

    bool mountTmpfs(const fs::path& target) {
        if (!testsupport::privateMounts()) return false;
        if (::mount("orvane-test", target.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) return false;
        mounts.push_back(target);
        return true;
    }

    testsupport::TempFolder root{"maint"};
    fs::path home, temp, logs, recovery, dest;
    std::vector<fs::path> mounts;
};

}  // namespace maint
