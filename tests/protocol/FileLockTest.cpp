// The one exclusive-lock wait: it waits out another holder and reports any other failure.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "protocol/FileDescriptor.h"
#include "protocol/FileLock.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace testsupport;

// Each open() makes its own open file description, and flock locks belong to that, so the two
// descriptors conflict although one process holds both. A dup() of holder would share its lock.
TEST(FileLock, WaitsUntilTheOtherHolderLetsGo) {
    TempFolder root("lock");
    writeFile(root / "archive", "data");
    tessiva::FileDescriptor holder(::open((root / "archive").c_str(), O_RDONLY | O_CLOEXEC));
    tessiva::FileDescriptor waiter(::open((root / "archive").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder && waiter);
    ASSERT_EQ(::flock(holder.fd(), LOCK_EX | LOCK_NB), 0);
    std::atomic<bool> released{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set before the unlock: in the other order the waiter could wake and check the flag while
        // it was still false.
        released = true;
        ::flock(holder.fd(), LOCK_UN);
    });
    EXPECT_EQ(tessiva::waitForExclusiveLock(waiter.fd()), 0);
    EXPECT_TRUE(released) << "the lock was taken while the other holder still had it";
    other.join();
    EXPECT_NE(::flock(holder.fd(), LOCK_EX | LOCK_NB), 0) << "the waiter holds the lock now";
}

// The result is the error number itself, with 0 for success, not -1 with errno.
TEST(FileLock, AnyOtherFailureIsReported) { EXPECT_EQ(tessiva::waitForExclusiveLock(-1), EBADF); }
