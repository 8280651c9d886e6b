/*
 * Converts ArchiveDetails to and from a JSON object. An empty optional leaves its key out
 * altogether, while canSetComment is written every time and required on reading.
 */
#include "protocol/ArchiveDetails.h"

#include "protocol/MessageCoding.h"

namespace tessiva {

void to_json(nlohmann::json& json, const ArchiveDetails& value) {
    json = nlohmann::json::object();
    if (value.encrypted) json["encrypted"] = *value.encrypted;
    if (value.comment) json["comment"] = *value.comment;
    if (value.format) json["format"] = *value.format;
    json["canSetComment"] = value.canSetComment;
}

void from_json(const nlohmann::json& json, ArchiveDetails& value) {
    wire::requireObject(json);
    ArchiveDetails details;
    details.encrypted = wire::optional<bool>(json, "encrypted");
    details.comment = wire::optional<std::string>(json, "comment");
    details.format = wire::optional<std::string>(json, "format");
    details.canSetComment = wire::required<bool>(json, "canSetComment");
    // Assigned last, so a field that throws leaves the caller's value as it was.
    value = std::move(details);
}

}  // namespace tessiva
