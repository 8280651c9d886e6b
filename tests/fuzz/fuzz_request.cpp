// The worker's request read: one frame, the request decoded from it, the version checked.
// The outcome is a whole request or a refusal; a decoded request encodes and decodes back
// equal, so no field was half read.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "FuzzSupport.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveRequest.h"
#include "protocol/MessageErrors.h"

namespace channel = tessiva::ArchiveChannel;
using tessiva::ArchiveRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // The body travels in its frame through a pipe, as the worker reads it.
    std::string frame;
    const auto n = static_cast<uint32_t>(body.size());
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>(n >> 16);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n);
    frame += body;
    int fds[2];
    FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < frame.size()) {
            const ssize_t w = ::write(fds[1], frame.data() + done, frame.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        ::close(fds[1]);
    });

    std::optional<ArchiveRequest> request;
    try {
        request = channel::read<ArchiveRequest>(fds[0], channel::requestLimit);
    } catch (const tessiva::ArchiveIPCError& e) {
        // Only an empty body has no frame to read.
        FUZZ_CHECK(body.empty());
        FUZZ_CHECK(std::string_view(e.what()) == channel::invalidLengthMessage);
    } catch (const tessiva::MessageDecodingError&) {
    }
    ::close(fds[0]);
    writer.join();
    if (!request) return 0;
    // The worker answers any other version with its fixed failure and runs nothing.
    if (request->version != ArchiveRequest::currentVersion) return 0;

    std::string again;
    try {
        again = tessiva::encodeMessage(*request);
    } catch (const tessiva::MessageEncodingError& e) {
        std::fprintf(stderr, "a decoded request has no wire form: %s\n", e.what());
        FUZZ_CHECK(false);
    }
    const ArchiveRequest back = tessiva::decodeMessage<ArchiveRequest>(again);
    FUZZ_CHECK(back == *request);
    FUZZ_CHECK(tessiva::encodeMessage(back) == again);
    return 0;
}
