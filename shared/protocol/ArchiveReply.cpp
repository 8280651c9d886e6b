#include "protocol/ArchiveReply.h"

#include "protocol/MessageCoding.h"

namespace tessiva {

namespace {

using wire::Json;
using Path = std::filesystem::path;

// A user text as two payload values: the key and the list of its arguments.
void encodeText(Json& payload, const std::optional<UserText>& text, const char* key, const char* arguments) {
    if (!text) return;
    payload[key] = text->key;
    payload[arguments] = text->arguments;
}

// A reply written before texts had keys carries neither value and decodes without one.
std::optional<UserText> decodeText(const Json& payload, const char* key, const char* arguments) {
    auto found = wire::optional<std::string>(payload, key);
    if (!found) return std::nullopt;
    return UserText{
        std::move(*found),
        wire::optional<std::vector<std::string>>(payload, arguments).value_or(std::vector<std::string>{})};
}

struct Encoder {
    Json operator()(const ArchiveReply::Details& c) const { return {{"_0", c.details}}; }
    Json operator()(const ArchiveReply::Progress& c) const {
        Json payload = {{"_0", c.label}, {"_1", c.done}, {"_2", c.total}};
        encodeText(payload, c.text, "_3", "_4");
        return payload;
    }
    Json operator()(const ArchiveReply::Temporary& c) const {
        return {{"_0", wire::encodeURL(c.folder, true)}};
    }
    Json operator()(const ArchiveReply::Success&) const { return Json::object(); }
    Json operator()(const ArchiveReply::Entries& c) const {
        Json array = Json::array();
        for (const auto& entry : c.entries) array.push_back(entry);
        return {{"_0", std::move(array)}};
    }
    Json operator()(const ArchiveReply::Files& c) const { return {{"_0", wire::encodeURLs(c.files)}}; }
    Json operator()(const ArchiveReply::Failure& c) const {
        Json payload = {{"_0", c.message}};
        encodeText(payload, c.text, "_1", "_2");
        return payload;
    }
    Json operator()(const ArchiveReply::Cancelled&) const { return Json::object(); }
};

}  // namespace

std::string_view ArchiveReply::caseName() const {
    static constexpr std::string_view names[] = {"details", "progress", "temporary", "success",
                                                 "entries", "files",    "failure",   "cancelled"};
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return names[value.index()];
}

bool ArchiveReply::isFinal() const {
    return !std::holds_alternative<Progress>(value) && !std::holds_alternative<Temporary>(value);
}

void to_json(nlohmann::json& json, const ArchiveReply& value) {
    json = Json::object();
    json[std::string(value.caseName())] = std::visit(Encoder{}, value.value);
}

void from_json(const nlohmann::json& json, ArchiveReply& value) {
    auto [name, payloadPointer] = wire::enumCase(
        json, {"details", "progress", "temporary", "success", "entries", "files", "failure", "cancelled"});
    const Json& p = *payloadPointer;
    using namespace wire;
    if (name == "details") {
        value = ArchiveReply::Details{required<ArchiveDetails>(p, "_0")};
    } else if (name == "progress") {
        value = ArchiveReply::Progress{required<std::string>(p, "_0"), required<int64_t>(p, "_1"),
                                       required<int64_t>(p, "_2"), decodeText(p, "_3", "_4")};
    } else if (name == "temporary") {
        value = ArchiveReply::Temporary{required<Path>(p, "_0")};
    } else if (name == "success") {
        value = ArchiveReply::Success{};
    } else if (name == "entries") {
        value = ArchiveReply::Entries{required<std::vector<TransferEntry>>(p, "_0")};
    } else if (name == "files") {
        value = ArchiveReply::Files{required<std::vector<Path>>(p, "_0")};
    } else if (name == "failure") {
        value = ArchiveReply::Failure{required<std::string>(p, "_0"), decodeText(p, "_1", "_2")};
    } else {
        value = ArchiveReply::Cancelled{};
    }
}

}  // namespace tessiva
