/*
 * Turns a file's status record into a comparable value and carries that value to and from JSON.
 * The path overload of of() only fetches the record and hands it to the other overload, so both
 * apply the same file type check. fromJson() reads back the keys toJson() writes, through two
 * helpers that check each number's range, and gives either a complete revision or nothing.
 */
#include "editing/EditCopyRevision.h"

#include <QFile>
#include <array>
#include <limits>

namespace halvern {

std::optional<EditCopyRevision> EditCopyRevision::of(const QString& path) {
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return of(status);
}

std::optional<EditCopyRevision> EditCopyRevision::of(const struct stat& status) {
    // lstat reports a link as a link, so one pointing to a regular file is refused here too.
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    EditCopyRevision revision;
    revision.device = uint64_t(status.st_dev);
    revision.inode = uint64_t(status.st_ino);
    revision.size = int64_t(status.st_size);
    revision.modifiedSeconds = int64_t(status.st_mtim.tv_sec);
    revision.modifiedNanos = int64_t(status.st_mtim.tv_nsec);
    revision.changedSeconds = int64_t(status.st_ctim.tv_sec);
    revision.changedNanos = int64_t(status.st_ctim.tv_nsec);
    return revision;
}

// The keys must match those in fromJson(). Device and inode stay unsigned, so values above the
// signed 64-bit maximum survive the round trip.
nlohmann::json EditCopyRevision::toJson() const {
    return nlohmann::json{{"device", device},
                          {"inode", inode},
                          {"size", size},
                          {"modifiedSeconds", modifiedSeconds},
                          {"modifiedNanos", modifiedNanos},
                          {"changedSeconds", changedSeconds},
                          {"changedNanos", changedNanos}};
}

namespace {

// A non-negative integer may be stored as unsigned or as signed, depending on how the JSON value
// was made, so both are accepted: 7 gives 7 either way, while -1 and 7.0 give nothing.
std::optional<uint64_t> unsignedField(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<uint64_t>();
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return uint64_t(it->get<int64_t>());
    return std::nullopt;
}

std::optional<int64_t> signedField(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    // Tested first because is_number_integer() is also true for unsigned values, and reading a
    // huge one as signed would turn it negative. 9223372036854775807 passes; one more is refused.
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        if (value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(value);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

}  // namespace

std::optional<EditCopyRevision> EditCopyRevision::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    EditCopyRevision revision;
    const std::optional<uint64_t> device = unsignedField(json, "device");
    const std::optional<uint64_t> inode = unsignedField(json, "inode");
    // Pairs each key with the field it fills; the pointers lead into the local revision, which
    // must stay in place until the loop ends.
    const std::array<std::pair<const char*, int64_t*>, 5> rest = {
        {{"size", &revision.size},
         {"modifiedSeconds", &revision.modifiedSeconds},
         {"modifiedNanos", &revision.modifiedNanos},
         {"changedSeconds", &revision.changedSeconds},
         {"changedNanos", &revision.changedNanos}}};
    if (!device || !inode) return std::nullopt;
    revision.device = *device;
    revision.inode = *inode;
    for (const auto& [key, field] : rest) {
        const std::optional<int64_t> value = signedField(json, key);
        // Earlier fields may be filled by now, but the local is dropped, so no caller sees a
        // partial revision.
        if (!value) return std::nullopt;
        *field = *value;
    }
    return revision;
}

}  // namespace halvern
