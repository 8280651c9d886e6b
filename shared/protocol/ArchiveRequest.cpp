#include "protocol/ArchiveRequest.h"

#include "protocol/MessageCoding.h"

namespace tessiva {

void to_json(nlohmann::json& json, const ArchiveRequest& value) {
    json = nlohmann::json::object();
    json["version"] = value.version;
    json["order"] = value.order;
    if (value.password) json["password"] = *value.password;
    json["exclusions"] = value.exclusions;
    json["excludeMacMetadata"] = value.excludeMacMetadata;
    if (value.maxArchiveCores) json["maxArchiveCores"] = *value.maxArchiveCores;
    json["skipDMGVerification"] = value.skipDMGVerification;
}

void from_json(const nlohmann::json& json, ArchiveRequest& value) {
    using namespace wire;
    requireObject(json);
    ArchiveRequest request;
    request.version = required<int64_t>(json, "version");
    request.order = required<ArchiveOrder>(json, "order");
    request.password = optional<std::string>(json, "password");
    request.exclusions = required<std::vector<std::string>>(json, "exclusions");
    request.excludeMacMetadata = required<bool>(json, "excludeMacMetadata");
    request.maxArchiveCores = optional<int64_t>(json, "maxArchiveCores");
    request.skipDMGVerification = required<bool>(json, "skipDMGVerification");
    value = std::move(request);
}

}  // namespace tessiva
