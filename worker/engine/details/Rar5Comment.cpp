/*
 * Walks the block headers at the front of a RAR 5 file to the service block that holds the archive
 * comment and returns its text. The eight signature bytes are checked first; then up to 1 MiB
 * behind them is read into memory, and parsing runs over that buffer alone, so a position in it is
 * the file offset less 8. A header must pass its CRC-32 before its type and sizes are used. Any
 * failed check ends the walk with no comment, while a read error throws.
 */
#include "engine/details/Rar5Comment.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "engine/details/MetadataBytes.h"
#include "protocol/Utf8.h"

namespace tessiva::ArchiveMetadata {

namespace {

// A block that reaches beyond this first 1 MiB is not followed, so a comment stored later counts
// as absent.
constexpr int64_t rarBufferLimit = 1'048'576;
// Counts the main header too, which leaves at most fifteen service blocks to look at.
constexpr int rarHeaderLimit = 16;

class RarBuffer {
public:
    explicit RarBuffer(std::string data) : data_(std::move(data)) {}
    size_t size() const { return data_.size(); }
    std::string_view bytes(size_t from, size_t count) const {
        return std::string_view(data_).substr(from, count);
    }

    // One vint at position, read below limit; advances position.
    std::optional<uint64_t> number(size_t& position, size_t limit) const {
        // Seven bits a byte, lowest group first, a set top bit meaning that more follow: AC 02
        // gives 0x2C + (2 << 7) = 300. Nine groups make 63 bits, so no shift overflows.
        uint64_t value = 0;
        for (int i = 0; i < 9; ++i) {
            if (position >= limit) return std::nullopt;
            const auto b = static_cast<uint8_t>(data_[position++]);
            value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return value;
        }
        return std::nullopt;  // a ninth byte that does not end the number
    }
    uint32_t crc(size_t from, size_t count) const {
        return static_cast<uint32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef*>(data_.data() + from), static_cast<uInt>(count)));
    }
    std::optional<uint32_t> word(size_t& position, size_t limit) const {
        if (position + 4 > limit) return std::nullopt;
        const auto v = static_cast<uint32_t>(le32(data_, position));
        position += 4;
        return v;
    }

private:
    std::string data_;
};

}  // namespace

std::optional<std::string> rar5Comment(int fd) {
    static constexpr char signature[] = "Rar!\x1A\x07\x01\x00";
    std::string head(8, '\0');
    ssize_t got = 0;
    while (got < 8) {
        const ssize_t n = ::pread(fd, head.data() + got, static_cast<size_t>(8 - got), got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) break;
        got += n;
    }
    if (got < 8 || std::memcmp(head.data(), signature, 8) != 0) return std::nullopt;

    std::string data;
    data.resize(rarBufferLimit);
    size_t filled = 0;
    while (filled < data.size()) {
        const ssize_t n =
            ::pread(fd, data.data() + filled, data.size() - filled, 8 + static_cast<off_t>(filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    data.resize(filled);
    const RarBuffer buffer(std::move(data));
    const size_t length = buffer.size();

    size_t position = 0;
    for (int walked = 0; walked < rarHeaderLimit; ++walked) {
        const size_t start = position;
        if (start + 4 >= length) return std::nullopt;
        size_t p = start;
        const auto storedCrc = buffer.word(p, length);
        // The checksum covers the size field as well as the header behind it, so the start of that
        // field is kept.
        const size_t sizeField = p;
        const auto headerSize = buffer.number(p, length);
        // A number is read below its limit, so length - p cannot wrap; testing the size first
        // keeps the sum below inside the buffer.
        if (!storedCrc || !headerSize || *headerSize > length - p) return std::nullopt;
        const size_t headerEnd = p + static_cast<size_t>(*headerSize);
        if (buffer.crc(sizeField, headerEnd - sizeField) != *storedCrc) return std::nullopt;
        const auto type = buffer.number(p, headerEnd);
        const auto flags = buffer.number(p, headerEnd);
        if (!type || !flags) return std::nullopt;
        // Bit 0x0001 announces the size of an extra area. The number is read just to step over it,
        // since the next fields follow it.
        if (*flags & 0x0001 && !buffer.number(p, headerEnd)) return std::nullopt;
        uint64_t dataSize = 0;
        if (*flags & 0x0002) {
            const auto d = buffer.number(p, headerEnd);
            if (!d) return std::nullopt;
            dataSize = *d;
        }
        if (dataSize > length - headerEnd) return std::nullopt;
        const size_t dataEnd = headerEnd + static_cast<size_t>(dataSize);

        if (*type == 1) {
            position = dataEnd;
            continue;
        }
        // A file header or any other type ends the walk, and so does a service block with no main
        // header before it.
        if (*type != 3 || walked == 0) return std::nullopt;

        const auto fileFlags = buffer.number(p, headerEnd);
        const auto unpacked = buffer.number(p, headerEnd);
        if (!fileFlags || !unpacked || !buffer.number(p, headerEnd)) return std::nullopt;
        if (*fileFlags & 0x0002) {
            if (!buffer.word(p, headerEnd)) return std::nullopt;
        }
        std::optional<uint32_t> dataCrc;
        if (*fileFlags & 0x0004) {
            dataCrc = buffer.word(p, headerEnd);
            if (!dataCrc) return std::nullopt;
        }
        const auto compression = buffer.number(p, headerEnd);
        const auto host = buffer.number(p, headerEnd);
        const auto nameLength = buffer.number(p, headerEnd);
        if (!compression || !host || !nameLength || *nameLength > headerEnd - p) return std::nullopt;
        if (buffer.bytes(p, static_cast<size_t>(*nameLength)) != "CMT") {
            position = dataEnd;
            continue;
        }
        // These flags mark data continued from or into another volume, so the text here would be a
        // fragment.
        if (*flags & (0x0008 | 0x0010)) return std::nullopt;
        // Bits 7 to 9 of the compression field hold the method, and zero means stored. The data
        // bytes are the text itself only then, which is why both sizes must agree.
        if (dataSize != *unpacked || (*compression & 0x0380) != 0) return std::nullopt;
        if (dataCrc && buffer.crc(headerEnd, static_cast<size_t>(dataSize)) != *dataCrc) return std::nullopt;
        const std::string_view text = buffer.bytes(headerEnd, static_cast<size_t>(dataSize));
        if (!isValidUtf8(text)) return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

}  // namespace tessiva::ArchiveMetadata
