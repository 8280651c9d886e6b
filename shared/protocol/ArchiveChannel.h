#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/MessageCoding.h"
#include "protocol/UserText.h"

// The framing of messages on the pipes between the application and a worker:
// a 4-byte big-endian body length N (1 <= N <= the direction's limit), then N
// bytes of JSON. No other header, separator or terminator. Stateless; writes to
// one descriptor from several threads must be serialised by the caller, since a
// frame goes out in two writes.
namespace tessiva::ArchiveChannel {

inline constexpr std::size_t requestLimit = 8'388'608;  // largest request body
inline constexpr std::size_t replyLimit = 67'108'864;   // largest body of one reply

// Called on the reading thread before every poll, at least every 80 ms while
// waiting; what it throws ends the read unchanged.
using Tick = std::function<void()>;

inline constexpr const char* oversizeMessage = TESSIVA_TEXT("归档任务消息超出长度上限。");
inline constexpr const char* invalidLengthMessage = TESSIVA_TEXT("归档工作进程返回了无效的消息长度。");
inline constexpr const char* brokenConnectionMessage = TESSIVA_TEXT("归档工作进程的连接已中断。");

// Writes one frame holding body. An empty body or one longer than limit throws
// ArchiveIPCError(oversizeMessage) and writes nothing. A write to a reader that has gone
// throws ArchiveIPCError(brokenConnectionMessage), any other failing write std::system_error;
// a frame already begun is left as it is.
void writeFrame(int fd, std::string_view body, std::size_t limit);

// Reads one whole frame and returns its body. A length of 0 or above limit throws
// ArchiveIPCError(invalidLengthMessage) before any body memory is reserved; the end
// of input or a poll error before the frame is whole throws
// ArchiveIPCError(brokenConnectionMessage); a read error throws std::system_error.
// Never consumes bytes of the next frame.
std::string readFrame(int fd, std::size_t limit, const Tick& tick = {});

// Encodes message (MessageEncodingError on a value with no wire form) and writes it.
template <typename Message>
void write(const Message& message, int fd, std::size_t limit) {
    writeFrame(fd, encodeMessage(message), limit);
}

// Reads one frame and decodes it as Message (MessageDecodingError when it does
// not have that form).
template <typename Message>
Message read(int fd, std::size_t limit, const Tick& tick = {}) {
    return decodeMessage<Message>(readFrame(fd, limit, tick));
}

}  // namespace tessiva::ArchiveChannel
