#include "protocol/ArchiveOrder.h"

#include "protocol/MessageCoding.h"

namespace tessiva {

namespace {

using wire::Json;
using Path = std::filesystem::path;

template <typename T>
Json list(const std::vector<T>& values) {
    Json array = Json::array();
    for (const auto& value : values) array.push_back(value);
    return array;
}

struct Encoder {
    Json operator()(const ArchiveOrder::Info& c) const { return {{"_0", wire::encodeURL(c.archive)}}; }
    Json operator()(const ArchiveOrder::SourceVolumes& c) const {
        return {{"_0", wire::encodeURL(c.archive)}};
    }
    Json operator()(const ArchiveOrder::SetComment& c) const {
        return {{"_0", wire::encodeURL(c.archive)}, {"_1", c.comment}};
    }
    Json operator()(const ArchiveOrder::List& c) const { return {{"_0", wire::encodeURL(c.archive)}}; }
    Json operator()(const ArchiveOrder::Extract& c) const {
        return {{"_0", wire::encodeURL(c.archive)},
                {"_1", list(c.paths)},
                {"_2", wire::encodeURL(c.destination, true)}};
    }
    Json operator()(const ArchiveOrder::ExportAll& c) const {
        return {{"_0", wire::encodeURL(c.archive)},
                {"_1", wire::encodeURL(c.destination, true)},
                {"_2", c.auxiliary},
                {"_3", c.diskLayout}};
    }
    Json operator()(const ArchiveOrder::Create& c) const {
        Json payload = {{"_0", wire::encodeURLs(c.inputs)},
                        {"_1", wire::encodeURL(c.target)},
                        {"_2", c.format},
                        {"_3", c.level},
                        {"_5", c.excludeMacMetadata}};
        if (c.volumeMB) payload["_4"] = *c.volumeMB;
        return payload;
    }
    Json operator()(const ArchiveOrder::Update& c) const {
        return {
            {"_0", wire::encodeURL(c.archive)}, {"_1", wire::encodeURLs(c.adding)}, {"_2", list(c.removing)}};
    }
    Json operator()(const ArchiveOrder::Rename& c) const {
        return {{"_0", wire::encodeURL(c.archive)}, {"_1", c.from}, {"_2", c.to}};
    }
    Json operator()(const ArchiveOrder::Put& c) const {
        return {{"_0", wire::encodeURLs(c.files)}, {"_1", c.folder}, {"_2", wire::encodeURL(c.archive)}};
    }
    Json operator()(const ArchiveOrder::ImportItems& c) const {
        return {{"_0", list(c.items)}, {"_1", c.folder}, {"_2", wire::encodeURL(c.archive)}};
    }
};

}  // namespace

std::string_view ArchiveOrder::caseName() const {
    static constexpr std::string_view names[] = {"info",    "sourceVolumes", "setComment", "list",
                                                 "extract", "exportAll",     "create",     "update",
                                                 "rename",  "put",           "importItems"};
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return names[value.index()];
}

void to_json(nlohmann::json& json, const ArchiveOrder& value) {
    json = Json::object();
    json[std::string(value.caseName())] = std::visit(Encoder{}, value.value);
}

void from_json(const nlohmann::json& json, ArchiveOrder& value) {
    auto [name, payloadPointer] =
        wire::enumCase(json, {"info", "sourceVolumes", "setComment", "list", "extract", "exportAll", "create",
                              "update", "rename", "put", "importItems"});
    const Json& p = *payloadPointer;
    using namespace wire;
    if (name == "info") {
        value = ArchiveOrder::Info{required<Path>(p, "_0")};
    } else if (name == "sourceVolumes") {
        value = ArchiveOrder::SourceVolumes{required<Path>(p, "_0")};
    } else if (name == "setComment") {
        value = ArchiveOrder::SetComment{required<Path>(p, "_0"), required<std::string>(p, "_1")};
    } else if (name == "list") {
        value = ArchiveOrder::List{required<Path>(p, "_0")};
    } else if (name == "extract") {
        value = ArchiveOrder::Extract{required<Path>(p, "_0"), required<std::vector<std::string>>(p, "_1"),
                                      required<Path>(p, "_2")};
    } else if (name == "exportAll") {
        value = ArchiveOrder::ExportAll{required<Path>(p, "_0"), required<Path>(p, "_1"),
                                        required<bool>(p, "_2"), required<bool>(p, "_3")};
    } else if (name == "create") {
        value = ArchiveOrder::Create{required<std::vector<Path>>(p, "_0"), required<Path>(p, "_1"),
                                     required<std::string>(p, "_2"),       required<int64_t>(p, "_3"),
                                     optional<int64_t>(p, "_4"),           required<bool>(p, "_5")};
    } else if (name == "update") {
        value = ArchiveOrder::Update{required<Path>(p, "_0"), required<std::vector<Path>>(p, "_1"),
                                     required<std::vector<std::string>>(p, "_2")};
    } else if (name == "rename") {
        value = ArchiveOrder::Rename{required<Path>(p, "_0"), required<std::string>(p, "_1"),
                                     required<std::string>(p, "_2")};
    } else if (name == "put") {
        value = ArchiveOrder::Put{required<std::vector<Path>>(p, "_0"), required<std::string>(p, "_1"),
                                  required<Path>(p, "_2")};
    } else {
        value = ArchiveOrder::ImportItems{required<std::vector<ArchiveImport>>(p, "_0"),
                                          required<std::string>(p, "_1"), required<Path>(p, "_2")};
    }
}

}  // namespace tessiva
