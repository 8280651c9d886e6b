/*
 * Converts one import item to and from a JSON object with three required keys; the source path
 * passes through wire::encodeURL on the way out.
 */
#include "protocol/ArchiveImport.h"

#include "protocol/MessageCoding.h"

namespace tessiva {

void to_json(nlohmann::json& json, const ArchiveImport& value) {
    json = nlohmann::json::object();
    json["source"] = wire::encodeURL(value.source);
    json["name"] = value.name;
    json["replaceFile"] = value.replaceFile;
}

void from_json(const nlohmann::json& json, ArchiveImport& value) {
    wire::requireObject(json);
    ArchiveImport item;
    item.source = wire::required<std::filesystem::path>(json, "source");
    item.name = wire::required<std::string>(json, "name");
    item.replaceFile = wire::required<bool>(json, "replaceFile");
    // Reached only once all fields are read, so a throw leaves value untouched.
    value = std::move(item);
}

}  // namespace tessiva
