#pragma once
#include <cstddef>

namespace tessiva {

// Writes size bytes of data to fd, again after EINTR and after short writes. With
// waitWhenFull, a non-blocking descriptor with no room is waited for (POLLOUT) instead of
// failing with EAGAIN. Returns 0, or the errno of the write that failed.
int writeFully(int fd, const char* data, std::size_t size, bool waitWhenFull = false) noexcept;

}  // namespace tessiva
