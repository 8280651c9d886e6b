#pragma once
#include <sys/stat.h>

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace halvern {

// One exact state of a regular file: its device, inode, size and the
// modification and status-change times with nanoseconds. Any write, move
// into place, permission or extended-attribute change gives a new revision,
// since the status-change time is part of it. A plain value, any thread.
//
// JSON form: exactly the keys "device", "inode", "size", "modifiedSeconds",
// "modifiedNanos", "changedSeconds", "changedNanos", each an integer in range
// of its field.
struct EditCopyRevision {
    uint64_t device = 0;  // st_dev, 64 bits on Linux
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanos = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanos = 0;

    bool operator==(const EditCopyRevision&) const = default;

    // lstat of the path: nothing when it fails or is not a regular file (a
    // link, folder, device or pipe).
    static std::optional<EditCopyRevision> of(const QString& path);
    // The same from a status record already read (fstat of a descriptor).
    static std::optional<EditCopyRevision> of(const struct stat& status);

    nlohmann::json toJson() const;
    // Nothing unless all seven keys hold integers in range.
    static std::optional<EditCopyRevision> fromJson(const nlohmann::json& json);
};

}  // namespace halvern
