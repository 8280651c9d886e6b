/*
 * Confines the calling thread to reading files through Landlock, with execution allowed under the
 * system library folders. A ruleset names the rights to control, allowBeneath adds the exceptions,
 * and the last step applies it for good. It binds threads and processes started afterwards, while
 * threads already running and files already open keep their rights, so the moment of the call
 * matters.
 */
#include "preview-extension/Sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvern::preview {

namespace {
int createRuleset(const landlock_ruleset_attr* attr, size_t size, __u32 flags) {
    return int(syscall(SYS_landlock_create_ruleset, attr, size, flags));
}

// Grants rights for a folder and all below it. The descriptor just identifies the folder and can
// be closed once the rule is added.
bool allowBeneath(int ruleset, const char* path, __u64 rights) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;  // a missing folder needs no rule
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = rights;
    beneath.parent_fd = fd;
    const bool added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
    ::close(fd);
    return added;
}
}  // namespace

bool restrictToReading(QString* why) {
    // With this flag the kernel returns its Landlock ABI number instead of a descriptor, or -1
    // without support.
    const int abi = createRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        if (why) *why = QStringLiteral("no Landlock: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The file-system rights of ABI 1; later ABIs add refer (2) and truncate (3).
    __u64 handled = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
                    LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                    LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    // Rights the running kernel doesn't know make ruleset creation fail, so they are added by ABI.
    if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    landlock_ruleset_attr attr{};
    // Handled rights are denied unless a rule grants them.
    attr.handled_access_fs = handled;
    const int ruleset = createRuleset(&attr, sizeof attr, 0);
    if (ruleset < 0) {
        if (why) *why = QStringLiteral("ruleset: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const __u64 read = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    bool ok = allowBeneath(ruleset, "/", read) &&
              allowBeneath(ruleset, "/usr", read | LANDLOCK_ACCESS_FS_EXECUTE) &&
              allowBeneath(ruleset, "/lib", read | LANDLOCK_ACCESS_FS_EXECUTE) &&
              allowBeneath(ruleset, "/lib64", read | LANDLOCK_ACCESS_FS_EXECUTE);
    // Without privileges the kernel refuses restrict_self unless no_new_privs is set first.
    ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    // Saved first because close may overwrite errno.
    const int saved = errno;
    ::close(ruleset);
    if (!ok && why) *why = QStringLiteral("restrict: %1").arg(QString::fromLocal8Bit(strerror(saved)));
    return ok;
}

}  // namespace halvern::preview
