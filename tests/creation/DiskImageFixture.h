#pragma once
// A minimal UDIF disk image around raw partition data, written from the published layout:
// the data fork (each partition's sectors stored raw), an XML property list whose
// "resource-fork" / "blkx" array holds one "mish" block table per partition, and the
// 512-byte "koly" trailer. No checksums are recorded (type 0).
#include <cstdint>
#include <string>
#include <vector>

namespace creation_test {

inline std::string be(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

inline std::string base64(const std::string& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                           static_cast<uint8_t>(data[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    if (i < data.size()) {
        uint32_t v = static_cast<uint8_t>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<uint8_t>(data[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

struct Partition {
    std::string name;  // e.g. "Linux (Linux : 0)"
    std::string data;  // a multiple of 512 bytes
};

inline std::string makeDiskImage(const std::vector<Partition>& partitions) {
    std::string fork;
    std::string entries;
    uint64_t firstSector = 0;
    for (size_t id = 0; id < partitions.size(); ++id) {
        const Partition& p = partitions[id];
        const uint64_t sectors = p.data.size() / 512;
        const uint64_t offset = fork.size();
        fork += p.data;
        std::string mish = "mish" + be(1, 4) + be(firstSector, 8) + be(sectors, 8) + be(0, 8) + be(0, 4) +
                           be(0, 4) + std::string(24, '\0') + be(0, 4) + be(0, 4) + std::string(128, '\0') +
                           be(2, 4);
        mish +=
            be(0x00000001, 4) + be(0, 4) + be(0, 8) + be(sectors, 8) + be(offset, 8) + be(p.data.size(), 8);
        mish += be(0xFFFFFFFF, 4) + be(0, 4) + be(sectors, 8) + be(0, 8) + be(offset + p.data.size(), 8) +
                be(0, 8);
        entries +=
            "\t\t\t<dict>\n\t\t\t\t<key>Attributes</key>\n\t\t\t\t<string>0x0050</string>\n"
            "\t\t\t\t<key>CFName</key>\n\t\t\t\t<string>" +
            p.name +
            "</string>\n"
            "\t\t\t\t<key>Data</key>\n\t\t\t\t<data>" +
            base64(mish) +
            "</data>\n"
            "\t\t\t\t<key>ID</key>\n\t\t\t\t<string>" +
            std::to_string(id) +
            "</string>\n"
            "\t\t\t\t<key>Name</key>\n\t\t\t\t<string>" +
            p.name + "</string>\n\t\t\t</dict>\n";
        firstSector += sectors;
    }
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist "
        "version=\"1.0\">\n<dict>\n\t<key>resource-fork</key>\n\t<dict>\n\t\t<key>blkx</key>\n\t\t<array>\n" +
        entries + "\t\t</array>\n\t</dict>\n</dict>\n</plist>\n";
    std::string koly = "koly" + be(4, 4) + be(512, 4) + be(1, 4) + be(0, 8) + be(0, 8) + be(fork.size(), 8) +
                       be(0, 8) + be(0, 8) + be(1, 4) + be(1, 4) + std::string(16, '\0');
    koly += be(0, 4) + be(0, 4) + std::string(128, '\0');
    koly += be(fork.size(), 8) + be(xml.size(), 8) + std::string(120, '\0');
    koly += be(0, 4) + be(0, 4) + std::string(128, '\0');
    koly += be(1, 4) + be(firstSector, 8) + be(0, 4) + be(0, 4) + be(0, 4);
    return fork + xml + koly;
}

}  // namespace creation_test
