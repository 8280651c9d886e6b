#pragma once
// Running a test's subject as an unprivileged user, and mounts that never reach the host.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace testsupport {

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

inline bool mountTmpfs(const std::filesystem::path& target) {
    return ::mount("orvane-test", target.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
}

}  // namespace testsupport
