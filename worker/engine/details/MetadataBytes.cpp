/*
 * Positioned reads from an open descriptor, and little-endian decoding of the bytes they return,
 * for the ZIP and RAR 5 comment readers. The decoders check no bounds, so a caller makes sure of
 * the length first.
 */
#include "engine/details/MetadataBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "protocol/ArchiveIPCError.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveMetadata {

namespace {

constexpr const char* shortReadMessage = TESSIVA_TEXT("归档读取不完整。");

}  // namespace

int64_t fileSize(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) throw std::system_error(errno, std::generic_category(), "seek");
    return end;
}

std::string get(int fd, int64_t offset, int64_t count) {
    std::string data;
    if (count <= 0) return data;
    data.resize(static_cast<size_t>(count));
    int64_t done = 0;
    while (done < count) {
        // One call may return fewer bytes than asked, so the rest is requested from where it
        // stopped.
        const ssize_t n = ::pread(fd, data.data() + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) throw ArchiveIPCError(userText(shortReadMessage));
        done += n;
    }
    return data;
}

uint32_t le16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
int64_t le32(std::string_view b, size_t at) {
    // Built from the highest byte down: 01 02 00 00 gives 0x0201 = 513. The 64-bit result keeps
    // 0xFFFFFFFF positive, so callers can compare and add without wrapping.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
std::optional<int64_t> le64(std::string_view b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    if (v >> 63) return std::nullopt;
    return static_cast<int64_t>(v);
}

}  // namespace tessiva::ArchiveMetadata
