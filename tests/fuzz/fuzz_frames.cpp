// The frame reader on a pipe fed in pieces the input chooses: every frame comes back whole,
// a length of 0 or above the limit fails before its body is reserved, the end of input inside
// a frame is a broken connection, and no byte of the following frame is ever consumed.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "FuzzSupport.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveIPCError.h"

namespace channel = tessiva::ArchiveChannel;

namespace {

// What the reader must answer for the stream, frame by frame, by the framing rule alone.
struct Expected {
    std::vector<std::string> bodies;
    std::string ending;  // the message that ends the stream
};

Expected expect(std::string_view stream, size_t limit) {
    Expected e;
    size_t at = 0;
    while (true) {
        if (stream.size() - at < 4) {
            e.ending = channel::brokenConnectionMessage;
            return e;
        }
        const auto byte = [&](size_t k) {
            return static_cast<uint32_t>(static_cast<unsigned char>(stream[at + k]));
        };
        const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (length == 0 || length > limit) {
            e.ending = channel::invalidLengthMessage;
            return e;
        }
        if (stream.size() - at - 4 < length) {
            e.ending = channel::brokenConnectionMessage;
            return e;
        }
        e.bodies.emplace_back(stream.substr(at + 4, length));
        at += 4 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    if (size < 2) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // First byte: the limit and how many choice bytes follow for the piece sizes. A frame
    // within the limit may reserve its whole body before it arrives, so the limits stay below
    // the run's allocation limit (64 MiB): a length above one that is reserved all the same
    // trips it.
    const unsigned char head = static_cast<unsigned char>(input[0]);
    const size_t limits[] = {64, channel::requestLimit, channel::requestLimit / 2, 4096};
    const size_t limit = limits[head & 3];
    const size_t choiceCount = std::min<size_t>((head >> 2) % 16, input.size() - 1);
    const std::string_view choices = input.substr(1, choiceCount);
    const std::string_view stream = input.substr(1 + choiceCount);

    int fds[2];
    FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0);
    std::thread writer([&] {
        for (std::string_view piece : fuzzing::pieces(stream, choices)) {
            size_t done = 0;
            while (done < piece.size()) {
                const ssize_t n = ::write(fds[1], piece.data() + done, piece.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) goto end;  // the reader stopped: nothing more to give
                done += static_cast<size_t>(n);
            }
        }
    end:
        ::close(fds[1]);
    });

    const Expected expected = expect(stream, limit);
    size_t frame = 0;
    std::string ending;
    try {
        while (true) {
            const std::string body = channel::readFrame(fds[0], limit);
            FUZZ_CHECK(frame < expected.bodies.size());
            FUZZ_CHECK(body == expected.bodies[frame]);
            ++frame;
        }
    } catch (const tessiva::ArchiveIPCError& e) {
        ending = e.what();
    }
    ::close(fds[0]);
    writer.join();
    FUZZ_CHECK(frame == expected.bodies.size());
    FUZZ_CHECK(ending == expected.ending);
    return 0;
}
