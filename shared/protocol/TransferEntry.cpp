/*
 * Converts a TransferEntry to and from JSON and hashes it for unordered containers. Both JSON
 * directions use the same four keys, so a renamed key must change in both. The hash covers the
 * fields that equality compares.
 */
#include "protocol/TransferEntry.h"

#include "protocol/MessageCoding.h"

namespace tessiva {

void to_json(nlohmann::json& json, const TransferEntry& value) {
    json = nlohmann::json::object();
    json["path"] = value.path;
    json["isDirectory"] = value.isDirectory;
    json["size"] = value.size;
    if (value.modified) json["modified"] = wire::encodeDate(*value.modified);
}

void from_json(const nlohmann::json& json, TransferEntry& value) {
    wire::requireObject(json);
    TransferEntry entry;
    entry.path = wire::required<std::string>(json, "path");
    // Fields are gathered in a local entry, so a throw partway leaves the caller's value
    // untouched.
    entry.isDirectory = wire::required<bool>(json, "isDirectory");
    entry.size = wire::required<int64_t>(json, "size");
    entry.modified = wire::optional<double>(json, "modified");
    value = std::move(entry);
}

}  // namespace tessiva

std::size_t std::hash<tessiva::TransferEntry>::operator()(
    const tessiva::TransferEntry& entry) const noexcept {
    std::size_t seed = std::hash<std::string>{}(entry.path);
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<bool>{}(entry.isDirectory));
    mix(std::hash<int64_t>{}(entry.size));
    // An absent time mixes in a fixed number, so equal entries without a time still hash alike.
    mix(entry.modified ? std::hash<double>{}(*entry.modified) : 0x51ed27u);
    return seed;
}
