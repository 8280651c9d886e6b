/*
 * Checks the small file and process helpers that temporary workspaces rest on: making a private
 * folder with an owner marker, judging whether a folder is private, reading and writing small
 * files, and telling whether a process has ended. Each refusal is set up with real links, fifos,
 * modes and owners, since these functions decide by what is on disk. Tests that need a second user
 * run as root and skip otherwise. Failures are reported in different ways: make and writeMarker
 * throw, the checks and reads give an empty optional, and writeNew returns an errno value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/Uuid.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

TEST(ArchiveScratch, MakeCreatesPrivateWorkspaceWithOwnerMarker) {
    TempFolder parent;
    const fs::path folder = ArchiveScratch::make(parent.path());
    EXPECT_EQ(folder.parent_path(), parent.path());
    const std::string name = folder.filename().string();
    // Must hold before the substr below, which throws when the name is shorter than the prefix.
    ASSERT_TRUE(name.starts_with("Nubrak-Workspace-"));
    const std::string uuid = name.substr(std::string("Nubrak-Workspace-").size());
    EXPECT_TRUE(isUuid(uuid));
    // The UUID is compared with an upper-case copy of itself, so a single lower-case hex letter
    // fails.
    EXPECT_EQ(uuid, [&] {
        std::string up = uuid;
        for (auto& c : up) c = static_cast<char>(toupper(c));
        return up;
    }());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(ArchiveScratch::privateDirectory(folder));

    const fs::path marker = folder / ".halvern-workspace-owner";
    // The marker holds the process id of the workspace's maker as plain decimal text.
    EXPECT_EQ(readFile(marker), std::to_string(::getpid()));  // digits only, no line end
    EXPECT_EQ(modeOf(marker), 0600u);

    // A second write of the marker is refused and leaves the first intact.
    EXPECT_THROW(ArchiveScratch::writeMarker(folder), std::system_error);
    EXPECT_EQ(readFile(marker), std::to_string(::getpid()));
}

TEST(ArchiveScratch, MakeInMissingParentThrowsAndCreatesNothing) {
    TempFolder root;
    const fs::path parent = root / "absent";
    try {
        ArchiveScratch::make(parent);
        FAIL() << "make should have thrown";
    } catch (const ArchiveIPCError& error) {
        // The message is compared exactly, so rewording it means changing this line as well.
        EXPECT_EQ(error.message(), "无法创建临时工作区。");
    }
    // A missing parent is an error; make does not create it on the way.
    EXPECT_FALSE(present(parent));
    EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(ArchiveScratch, MarkerWriteFailureRemovesHalfMadeFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the parent to another user";
    // The root folder is opened to 0755 next, so that the other user can pass through it to reach
    // parent.
    TempFolder root;
    ::chmod(root.path().c_str(), 0755);
    const fs::path parent = root / "parent";
    ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
    ASSERT_EQ(::chown(parent.c_str(), nobodyUid, nobodyGid), 0);
    // The workspace folder can be made, but with this umask it comes out
    // without write permission, so the marker cannot be written into it.
    const int status = runAsNobody([&] {
        ::umask(0277);  // new folders come out 0500
        // The return value tells the outcomes apart: 1 for no exception, 2 for one of another
        // type, 3 for a folder left behind and 0 for the wanted result. The umask turns 0700 into
        // 0500, as 0277 clears the owner's write bit. Root would pass over that missing bit, hence
        // the run as nobody.
        try {
            ArchiveScratch::make(parent);
            return 1;
        } catch (const std::system_error&) {
        } catch (...) {
            return 2;
        }
        return fs::is_empty(parent) ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST(ArchiveScratch, PrivacyCheckAcceptsOnlyOwnPrivateRealFolders) {
    TempFolder root;
    const fs::path good = root / "good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    // Made with 0700 and then changed by chmod, which sets the exact bits whatever the umask is.
    const fs::path group = root / "group";
    ASSERT_EQ(::mkdir(group.c_str(), 0700), 0);
    ::chmod(group.c_str(), 0750);
    // 0701 gives others a single execute bit, the least that still has to be refused.
    const fs::path other = root / "other-bits";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ::chmod(other.c_str(), 0701);
    const fs::path link = root / "link";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const fs::path file = root / "file";
    writeFile(file, "x", 0600);

    auto status = ArchiveScratch::privateDirectory(good);
    ASSERT_TRUE(status);
    struct stat st {};
    ASSERT_EQ(::lstat(good.c_str(), &st), 0);
    // The returned status must describe the same object as lstat does, since device and inode
    // later serve as the folder's identity.
    EXPECT_EQ(status->device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(status->inode, static_cast<uint64_t>(st.st_ino));
    EXPECT_EQ(status->uid, st.st_uid);
    EXPECT_TRUE(S_ISDIR(status->mode));
    // The mode also carries the file type, so it is masked to the permission bits before the
    // comparison.
    EXPECT_EQ(status->mode & 07777, 0700u);

    struct Case {
        const char* what;
        fs::path path;
    };
    // With a trailing slash even lstat follows the link and reports the private folder behind it.
    // That case fails if the path goes to lstat as it stands.
    const Case refused[] = {
        {"0750 folder", group},
        {"0701 folder", other},
        {"link to a private folder", link},
        {"link with a trailing slash", fs::path(link.string() + "/")},
        {"regular file", file},
        {"missing", root / "missing"},
        {"empty path", fs::path()},
    };
    for (const auto& c : refused) EXPECT_FALSE(ArchiveScratch::privateDirectory(c.path)) << c.what;
}

TEST(ArchiveScratch, PrivacyCheckRefusesAnotherUsersFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by nobody";
    TempFolder root;
    // The mode is a proper 0700, which leaves the owner as the one reason to refuse.
    const fs::path foreign = root / "foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), nobodyUid, nobodyGid), 0);
    EXPECT_FALSE(ArchiveScratch::privateDirectory(foreign));
}

TEST(ArchiveScratch, PrivacyCheckRecordsBirthTimeWhereTheFileSystemHasOne) {
    TempFolder root;
    const fs::path folder = root / "born";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st), 0);
    auto status = ArchiveScratch::privateDirectory(folder);
    ASSERT_TRUE(status);
    // The kernel sets this bit in the returned mask just when the file system supplied a birth
    // time. Without it both fields have to be zero, not whatever the buffer held.
    if (st.stx_mask & STATX_BTIME) {
        EXPECT_EQ(status->birth, st.stx_btime.tv_sec);
        EXPECT_EQ(status->nanos, st.stx_btime.tv_nsec);
        EXPECT_GT(status->birth, 0);
    } else {
        EXPECT_EQ(status->birth, 0);
        EXPECT_EQ(status->nanos, 0);
    }
}

TEST(ArchiveScratch, BoundedReadTakesOnlyOwnRegularFilesWithinTheLimit) {
    TempFolder root;
    // Five bytes against a limit of five: the limit itself is still allowed. One byte more is
    // refused as a whole, not cut short.
    const fs::path exact = root / "exact";
    writeFile(exact, "12345");
    const fs::path longer = root / "longer";
    writeFile(longer, "123456");
    const fs::path empty = root / "empty";
    writeFile(empty, "");
    const fs::path link = root / "link";
    ASSERT_EQ(::symlink(exact.c_str(), link.c_str()), 0);
    const fs::path folder = root / "folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Opening a fifo for reading normally waits for a writer. None comes here, so a plain open
    // would hang the test.
    const fs::path fifo = root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(ArchiveScratch::read(exact, 5), std::optional<std::string>("12345"));
    EXPECT_EQ(ArchiveScratch::read(exact, 100), std::optional<std::string>("12345"));
    struct Case {
        const char* what;
        fs::path path;
    };
    const Case refused[] = {
        {"one byte over the limit", longer},
        {"empty file", empty},
        {"symbolic link", link},
        {"folder", folder},
        {"fifo (must not block)", fifo},
        {"missing", root / "missing"},
    };
    for (const auto& c : refused) EXPECT_FALSE(ArchiveScratch::read(c.path, 5)) << c.what;
}

TEST(ArchiveScratch, BoundedReadRefusesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file owned by nobody";
    TempFolder root;
    const fs::path file = root / "foreign";
    // Two bytes against a limit of ten, so neither size nor emptiness can explain the refusal.
    writeFile(file, "42");
    ASSERT_EQ(::chown(file.c_str(), nobodyUid, nobodyGid), 0);
    EXPECT_FALSE(ArchiveScratch::read(file, 10));
}

TEST(ArchiveScratch, ExitedOnlyForProcessesThatAreCertainlyGone) {
    // For kill, 0 and negative numbers address process groups, not one process, and 1 is the init
    // process. None of them may be reported as gone.
    for (int32_t pid : {1, 0, -5}) EXPECT_FALSE(ArchiveScratch::exited(pid)) << pid;
    EXPECT_FALSE(ArchiveScratch::exited(::getpid()));

    // The child waits in pause, so it is surely alive for the first check.
    pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_FALSE(ArchiveScratch::exited(child));
    ::kill(child, SIGKILL);
    int status = 0;
    // The child has to be reaped before the next check. Until then it is a zombie that still holds
    // its pid, and signal 0 sent to it would succeed.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(ArchiveScratch::exited(child));
}

TEST(ArchiveScratch, ProcessOfAnotherUserCountsAsRunning) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as nobody";
    // nobody asks about a process of root: permission denied, not gone.
    const pid_t self = ::getpid();
    // The pid was read before the switch of user, so nobody asks about the root process that runs
    // this test.
    EXPECT_EQ(runAsNobody([&] { return ArchiveScratch::exited(self) ? 1 : 0; }), 0);
}

TEST(ArchiveScratch, NewFilesAreWrittenWholeAndNeverOverSomethingThere) {
    TempFolder root("scratch");
    writeFile(root / "taken", "theirs");
    ASSERT_EQ(::symlink("/nonexistent", (root / "dangling").c_str()), 0);
    struct Case {
        const char* name;
        int error;
    };
    // Zero means written, anything else is the errno value. The dangling link gives EEXIST because
    // the name is taken, even though its target is missing; following it would create a file
    // somewhere else.
    const Case cases[] = {{"new", 0}, {"taken", EEXIST}, {"dangling", EEXIST}, {"missing/new", ENOENT}};
    for (const Case& c : cases)
        EXPECT_EQ(ArchiveScratch::writeNew(root / c.name, "bytes"), c.error) << c.name;
    EXPECT_EQ(readFile(root / "new"), "bytes");
    EXPECT_EQ(modeOf(root / "new"), 0600);
    EXPECT_EQ(readFile(root / "taken"), "theirs");
    // What writeNew made passes the owner and type checks of read.
    EXPECT_EQ(ArchiveScratch::read(root / "new", 16), "bytes");

    // Links resolved, "." and ".." removed; nothing for what does not exist.
    ASSERT_EQ(::symlink((root / "new").c_str(), (root / "link").c_str()), 0);
    // The expected side is made canonical too, as the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(ArchiveScratch::resolvedPath(root / "." / "link"), fs::canonical(root / "new").string());
    EXPECT_FALSE(ArchiveScratch::resolvedPath(root / "missing"));
}
