#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/UserText.h"

namespace tessiva {

// Follows the status lines bsdtar writes on standard error each time it gets its
// status signal: "In: <files> files, ..." then "Current: <name> (<done>/<size> bytes)".
struct TarCommandStatus {
    static constexpr size_t pendingLimit = 8192;  // characters of an unfinished line kept
    static constexpr int64_t unitsPerEntry = 1000;

    std::string pendingText;           // the unfinished last line
    std::optional<int64_t> fileCount;  // first word of the latest "In: " line

    // Takes the bytes of one status read; returns progress in 1/1000 entry from the
    // last usable "Current: " line they completed, or nothing. entries: the number of
    // entries the run writes (below 1: never reports).
    std::optional<int64_t> consume(std::string_view data, int64_t entries);
};

// Finds the latest "NN%" that 7zz writes with -bsp2, also when a read split it.
struct SevenPercentStatus {
    static constexpr size_t carryLength = 3;  // characters kept between reads

    std::string carry;

    // Takes the bytes of one status read; returns the last percentage (0...100) in the
    // carry and those bytes, or nothing.
    std::optional<int64_t> consume(std::string_view data);
};

namespace ArchiveEngine {

inline constexpr double statusInterval = 0.18;                        // seconds between two status steps
inline constexpr size_t statusReadLimit = 32768;                      // bytes read per status step
inline constexpr const char* statusLabel = TESSIVA_TEXT("处理归档");  // label of every tool progress report

}  // namespace ArchiveEngine
}  // namespace tessiva
