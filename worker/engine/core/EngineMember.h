#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/ArchiveEntry.h"

namespace tessiva {

// One archive member as the engine's readers describe it: the cleaned listing row plus
// what extraction needs to recreate it.
struct EngineMember {
    enum class Kind { directory, file, symbolic, hard, special };

    ArchiveEntry row;  // cleaned path, folder flag, size, modification time
    Kind kind = Kind::file;
    std::optional<std::string> link;  // stored target of a hard or symbolic link
    int mode = 0644;                  // permission bits as stored
    std::string rawPath;              // the name exactly as stored, before cleaning
    // False when the listing gave no usable size (7zz prints an empty "Size =" for streams
    // whose length it does not know). row.size is then 0 and must not be taken as a length
    // to check the delivered data against: only the output budget bounds such a member.
    bool sizeKnown = true;
    // The CRC-32 of the member's data as the 7-Zip listing gives it ("CRC = 3610A686");
    // nothing when the listing has none (7zz lists empty files and most folders with an empty
    // CRC). The streamed 7-Zip extraction checks every member it splits off against it.
    std::optional<uint32_t> crc;

    bool operator==(const EngineMember&) const = default;
};

}  // namespace tessiva
