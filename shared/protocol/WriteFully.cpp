/*
 * Writes a whole buffer to a descriptor, resuming after short writes and interruptions. It returns
 * 0 or the errno of the failed write, by which time part of the data may already be out.
 */
#include "protocol/WriteFully.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tessiva {

int writeFully(int fd, const char* data, std::size_t size, bool waitWhenFull) noexcept {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            if (waitWhenFull && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd ready{fd, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            return errno;
        }
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

}  // namespace tessiva
