#pragma once
// Small fixtures shared by the scratch, mount, receipt and removal tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "protocol/SafeRemove.h"

namespace stagetest {

namespace fs = std::filesystem;

// A fresh folder under /tmp (mode 0700 from mkdtemp), removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const char* tag = "stage") {
        std::string pattern = std::string("/tmp/orv-") + tag + "-XXXXXX";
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

inline void writeFile(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

inline std::string readFile(const fs::path& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

inline mode_t modeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

inline bool present(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nobodyGid = 65534;

// Runs body in a child process as the unprivileged user nobody and returns
// its exit status (body's result), or -1 when the child died otherwise.
inline int runAsNobody(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobodyGid, nobodyGid, nobodyGid) != 0 ||
            ::setresuid(nobodyUid, nobodyUid, nobodyUid) != 0)
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Moves this test process into a mount namespace of its own (once), so
// that mounts made by tests never reach the host and vanish with the
// process. False when mounting is not permitted here.
inline bool privateMounts() {
    static const bool ready = [] {
        if (::geteuid() != 0) return false;
        if (::unshare(CLONE_NEWNS) != 0) return false;
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ready;
}

inline bool mountTmpfs(const fs::path& target) {
    return ::mount("orvane-test", target.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
}

}  // namespace stagetest
