/*
 * Pulls one length-prefixed reply off a pipe and hands its body to the decoder in pieces, with the
 * decoder setting the pace. The four prefix bytes are gathered and checked first; after that a
 * body source counts down the announced length, and each request for more becomes one polled read.
 * Prefix and body go through the same read helper, so the tick keeps running during both and
 * whatever it throws ends the call.
 */
#include "workspace/client/ReplyReader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "protocol/ArchiveIPCError.h"

namespace halvern {

namespace {

namespace channel = tessiva::ArchiveChannel;

constexpr int kPollMs = 80;
constexpr std::size_t kChunk = 16'384;

[[noreturn]] void broken() {
    throw tessiva::ArchiveIPCError(tessiva::userText(channel::brokenConnectionMessage));
}

// Reads up to `want` bytes (at least one) into buffer, after the tick and a poll.
std::size_t readSome(int fd, char* buffer, std::size_t want, const channel::Tick& tick) {
    while (true) {
        if (tick) tick();
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            broken();
        }
        // POLLHUP is left out on purpose here: a writer that has closed its end may still have
        // bytes in the pipe, and these are read first. The end then shows as a read of zero bytes.
        if (p.revents & (POLLERR | POLLNVAL)) broken();
        const ssize_t got = ::read(fd, buffer, std::min(want, kChunk));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (got == 0) broken();
        return static_cast<std::size_t>(got);
    }
}

// The body of one frame: exactly `length` bytes, pulled from the pipe chunk
// by chunk as the decoder asks for them.
class FrameBody final : public JsonChunks {
public:
    FrameBody(int fd, std::size_t length, const channel::Tick& tick)
        : fd_(fd), remaining_(length), tick_(tick), buffer_(std::min(length, kChunk)) {}

    std::string_view next() override {
        if (remaining_ == 0) return {};
        const std::size_t got = readSome(fd_, buffer_.data(), std::min(remaining_, buffer_.size()), tick_);
        remaining_ -= got;
        // The view points into buffer_, so the next call overwrites what the previous one
        // returned.
        return std::string_view(buffer_.data(), got);
    }

private:
    int fd_;
    std::size_t remaining_;
    const channel::Tick& tick_;
    std::vector<char> buffer_;
};

}  // namespace

tessiva::ArchiveReply readReply(int fd, std::size_t limit, const channel::Tick& tick, EntrySink* sink) {
    unsigned char prefix[4];
    std::size_t held = 0;
    while (held < sizeof prefix)
        held += readSome(fd, reinterpret_cast<char*>(prefix) + held, sizeof prefix - held, tick);
    // The prefix is big-endian: bytes 0, 1, 0, 2 give 65538.
    const uint32_t length = (uint32_t{prefix[0]} << 24) | (uint32_t{prefix[1]} << 16) |
                            (uint32_t{prefix[2]} << 8) | uint32_t{prefix[3]};
    if (length < 1 || length > limit)
        throw tessiva::ArchiveIPCError(tessiva::userText(channel::invalidLengthMessage));
    if (sink) sink->expect(length);
    FrameBody body(fd, length, tick);
    return decodeReply(body, sink);
}

}  // namespace halvern
