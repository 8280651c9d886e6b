/*
 * Takes the lock by polling instead of blocking inside flock, so a cancelled task stops waiting
 * after about one 50 ms pause.
 */
#include "protocol/FileLock.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "protocol/Cancellation.h"

namespace tessiva {

int waitForExclusiveLock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int error = errno;
        if (error != EWOULDBLOCK && error != EAGAIN && error != EINTR) return error;
        Task::checkCancellation();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tessiva
