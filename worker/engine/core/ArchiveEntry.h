#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tessiva {

// One listing row inside the worker; sent to the application as TransferEntry.
struct ArchiveEntry {
    std::string path;  // "/"-separated member path, already cleaned
    bool isDirectory = false;
    int64_t size = 0;
    std::optional<double> modified;  // seconds since 2001-01-01 00:00:00 UTC

    bool operator==(const ArchiveEntry&) const = default;
};

}  // namespace tessiva
