#pragma once
#include <QString>
#include <cstdint>
#include <optional>

namespace halvern {

// A cheap identity of a file at one moment: its size, its content
// modification time and its file number. The application takes one when it
// starts to depend on a file (an archive it edits, the outer archive of a
// nested one, an edited member copy) and compares a fresh one later. Equal
// stamps mean the same, unchanged file; any difference, a value missing on
// one side only included, means that it was changed or replaced. Permissions,
// owner and other attributes take no part.
struct FileStamp {
    std::optional<int64_t> size;
    std::optional<double> date;      // content modification, seconds since 1970 (nanoseconds kept)
    std::optional<uint64_t> number;  // the file-system file number

    // Two absent values are equal; an absent value differs from any present
    // one; dates compare exactly.
    bool operator==(const FileStamp&) const = default;

    // Stamps the file at `path` (a final link is followed, as every reader of
    // the file would). Never fails: what cannot be read stays absent, so a
    // missing file has an all-absent stamp.
    static FileStamp of(const QString& path);
};

}  // namespace halvern
