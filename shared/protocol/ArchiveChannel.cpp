#include "protocol/ArchiveChannel.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "protocol/ArchiveIPCError.h"
#include "protocol/UserText.h"
#include "protocol/WriteFully.h"

namespace tessiva::ArchiveChannel {

namespace {

constexpr int pollTimeoutMs = 80;
constexpr std::size_t chunkSize = 16'384;

[[noreturn]] void broken() { throw ArchiveIPCError(userText(brokenConnectionMessage)); }

// Writes all of data, waiting while a non-blocking descriptor is full. A reader that has gone
// (a worker that died before it read its order) is the broken connection it is.
void writeAll(int fd, const char* data, std::size_t size) {
    if (const int error = writeFully(fd, data, size, true)) {
        if (error == EPIPE) broken();
        throw std::system_error(error, std::generic_category(), "write");
    }
}

// Fills buffer[0, size) from fd, calling tick before every poll.
void readExactly(int fd, char* buffer, std::size_t size, const Tick& tick) {
    std::size_t held = 0;
    while (held < size) {
        if (tick) tick();
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, pollTimeoutMs);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            broken();
        }
        if (p.revents & (POLLERR | POLLNVAL)) broken();
        // A hang-up alone is not the end: what is still waiting is read first,
        // and the end of input then shows as an empty read.
        ssize_t got = ::read(fd, buffer + held, std::min(size - held, chunkSize));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (got == 0) broken();
        held += static_cast<std::size_t>(got);
    }
}

}  // namespace

void writeFrame(int fd, std::string_view body, std::size_t limit) {
    if (body.empty() || body.size() > limit || body.size() > UINT32_MAX)
        throw ArchiveIPCError(userText(oversizeMessage));
    const auto n = static_cast<uint32_t>(body.size());
    const char prefix[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                            static_cast<char>(n)};
    writeAll(fd, prefix, sizeof prefix);
    writeAll(fd, body.data(), body.size());
}

std::string readFrame(int fd, std::size_t limit, const Tick& tick) {
    unsigned char prefix[4];
    readExactly(fd, reinterpret_cast<char*>(prefix), sizeof prefix, tick);
    const uint32_t n = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
                       (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
    if (n < 1 || n > limit) throw ArchiveIPCError(userText(invalidLengthMessage));
    std::string body(n, '\0');
    readExactly(fd, body.data(), n, tick);
    return body;
}

}  // namespace tessiva::ArchiveChannel
