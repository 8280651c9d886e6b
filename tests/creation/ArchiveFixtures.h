#pragma once
// Small archives written byte by byte from the published layouts, for the cases the real
// tools never produce (signed layouts, saturated records, prepended data, RAR 5 comments).
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace creation_test {

inline std::string le(uint64_t value, int bytes) {
    std::string out = {};
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

inline uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct ZipMember {
    std::string name = {};
    std::string data = {};
    uint16_t flags = 0;
    uint16_t startDisk = 0;
};

struct ZipLayout {
    std::vector<ZipMember> members = {};
    std::string comment = {};
    std::string prefix = {};            // bytes before the first local header
    std::string beforeDirectory = {};   // bytes between the last member and the central directory
    std::string directoryPadding = {};  // bytes counted in the directory size after its headers
    bool zip64 = false;                 // ZIP64 end record and locator, saturated classic record
    bool saturatedWithoutLocator = false;
};

// A stored (uncompressed) ZIP.
inline std::string makeZip(const ZipLayout& layout) {
    std::string out = layout.prefix;
    std::string directory = {};
    for (const ZipMember& m : layout.members) {
        const uint64_t offset = out.size();
        const uint32_t crc = crcOf(m.data);
        out += "PK\x03\x04" + le(20, 2) + le(m.flags, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4) +
               le(m.data.size(), 4) + le(m.data.size(), 4) + le(m.name.size(), 2) + le(0, 2) + m.name +
               m.data;
        directory += std::string("PK\x01\x02", 4) + le(20, 2) + le(20, 2) + le(m.flags, 2) + le(0, 2) +
                     le(0, 2) + le(0x21, 2) + le(crc, 4) + le(m.data.size(), 4) + le(m.data.size(), 4) +
                     le(m.name.size(), 2) + le(0, 2) + le(0, 2) + le(m.startDisk, 2) + le(0, 2) + le(0, 4) +
                     le(offset, 4) + m.name;
    }
    out += layout.beforeDirectory;
    directory += layout.directoryPadding;
    const uint64_t directoryOffset = out.size();
    out += directory;
    const uint64_t count = layout.members.size();
    if (layout.zip64) {
        const uint64_t recordOffset = out.size();
        out += std::string("PK\x06\x06", 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
               le(count, 8) + le(count, 8) + le(directory.size(), 8) + le(directoryOffset, 8);
        out += std::string("PK\x06\x07", 4) + le(0, 4) + le(recordOffset, 8) + le(1, 4);
        out += std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2) +
               le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(layout.comment.size(), 2) + layout.comment;
        return out;
    }
    const uint64_t total = layout.saturatedWithoutLocator ? 0xFFFF : count;
    out += std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(total, 2) + le(total, 2) +
           le(directory.size(), 4) + le(directoryOffset, 4) + le(layout.comment.size(), 2) + layout.comment;
    return out;
}

// --- RAR 5 ----------------------------------------------------------------------------

inline std::string vint(uint64_t value) {
    std::string out = {};
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        if (value) b |= 0x80;
        out += static_cast<char>(b);
    } while (value);
    return out;
}

// One block: CRC-32, size, type, flags, [extra size], [data size], body, extra; then data.
inline std::string rarBlock(uint64_t type, uint64_t flags, const std::string& body,
                            const std::string& data = "", bool breakCrc = false) {
    std::string content = vint(type) + vint(flags);
    if (flags & 0x0002) content += vint(data.size());
    content += body;
    const std::string sized = vint(content.size()) + content;
    uint32_t crc = crcOf(sized);
    if (breakCrc) crc ^= 1;
    return le(crc, 4) + sized + data;
}

struct RarComment {
    std::string text = {};
    uint64_t compression = 0;  // compression information (0x0380 holds the method)
    uint64_t extraFlags = 0;   // added to the header flags (0x0008/0x0010: split)
    bool breakDataCrc = false;
    bool breakHeaderCrc = false;
    bool afterFile = false;  // place the comment after a file header
};

// A RAR 5 archive: main header, [file], service header "CMT", [file], end of archive.
inline std::string makeRar5(const std::optional<RarComment>& comment, const std::string& fileName = "a.txt",
                            const std::string& fileData = "file data\n") {
    std::string out("Rar!\x1A\x07\x01\x00", 8);
    out += rarBlock(1, 0, vint(0));
    const auto file = [&] {
        const std::string body = vint(0x0004) + vint(fileData.size()) + vint(0644) + le(crcOf(fileData), 4) +
                                 vint(0) + vint(1) + vint(fileName.size()) + fileName;
        return rarBlock(2, 0x0002, body, fileData);
    };
    if (comment && comment->afterFile) out += file();
    if (comment) {
        uint32_t dataCrc = crcOf(comment->text);
        if (comment->breakDataCrc) dataCrc ^= 1;
        const std::string body = vint(0x0004) + vint(comment->text.size()) + vint(0) + le(dataCrc, 4) +
                                 vint(comment->compression) + vint(1) + vint(3) + "CMT";
        out += rarBlock(3, 0x0002 | comment->extraFlags, body, comment->text, comment->breakHeaderCrc);
    }
    if (!comment || !comment->afterFile) out += file();
    out += rarBlock(5, 0, vint(0));
    return out;
}

}  // namespace creation_test
