/*
 * Converts between JSON values and wire text, and supplies the checked conversions that message
 * coders are built from. On the way in, parseMessage yields a JSON tree, and the decodeValue
 * overloads test a node's JSON type before reading it. Refusals on that path surface as
 * MessageDecodingError, with wording from typeMismatch and keyNotFound where they apply. The
 * encode functions build JSON values, which dumpMessage later turns into text.
 */
#include "protocol/MessageCoding.h"

#include <cmath>
#include <limits>

#include "protocol/FileURL.h"

namespace tessiva {

std::string dumpMessage(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parseMessage(std::string_view text) {
    // A raw NUL stands nowhere in a JSON text, but the parser takes it for the end of the
    // input and would accept whatever follows it.
    if (text.find('\0') != std::string_view::npos)
        throw MessageDecodingError("The given data was not valid JSON.");
    try {
        // Parsing covers the whole range, so text after the first complete value is an error too.
        // The library's exception is replaced so that callers need to catch only one type.
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        throw MessageDecodingError("The given data was not valid JSON.");
    }
}

namespace wire {

namespace {
std::string kindOf(const Json& json) {
    switch (json.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "a string";
        case Json::value_t::array:
            return "an array";
        case Json::value_t::object:
            return "a dictionary";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}
}  // namespace

void typeMismatch(std::string_view expected, const Json& found) {
    throw MessageDecodingError("Expected to decode " + std::string(expected) + " but found " + kindOf(found) +
                               " instead.");
}

void keyNotFound(std::string_view key) {
    throw MessageDecodingError("No value associated with key \"" + std::string(key) + "\".");
}

const Json& requireObject(const Json& json, std::string_view expected) {
    if (!json.is_object()) typeMismatch(expected, json);
    return json;
}

void decodeValue(const Json& json, bool& out) {
    if (!json.is_boolean()) typeMismatch("Bool", json);
    out = json.get<bool>();
}

void decodeValue(const Json& json, int64_t& out) {
    // The parser stores non-negative integers as unsigned, so ordinary values such as 5 come
    // through here. The range check must precede the cast: 9223372036854775808 is one too many and
    // would turn negative.
    if (json.is_number_unsigned()) {
        auto value = json.get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw MessageDecodingError("Parsed JSON number " + std::to_string(value) +
                                       " does not fit in Int64.");
        out = static_cast<int64_t>(value);
        return;
    }
    // Negative integers pass; a number written with a fraction or exponent, such as 1.0, is stored
    // as a float and refused.
    if (!json.is_number_integer()) typeMismatch("Int64", json);
    out = json.get<int64_t>();
}

void decodeValue(const Json& json, std::string& out) {
    if (!json.is_string()) typeMismatch("String", json);
    out = json.get_ref<const std::string&>();
}

void decodeValue(const Json& json, double& out) {
    if (!json.is_number()) typeMismatch("Date", json);
    out = json.get<double>();
}

void decodeValue(const Json& json, std::filesystem::path& out) {
    if (!json.is_string()) typeMismatch("URL", json);
    auto path = parseFileURL(json.get_ref<const std::string&>());
    if (!path) throw MessageDecodingError("Invalid URL string.");
    out = std::move(*path);
}

// The returned pointer refers into json, which must outlive it; only the name is a copy.
std::pair<std::string, const Json*> enumCase(const Json& json,
                                             std::initializer_list<std::string_view> cases) {
    requireObject(json);
    const Json* payload = nullptr;
    std::string name;
    int found = 0;
    for (std::string_view candidate : cases) {
        auto it = json.find(candidate);
        if (it == json.end()) continue;
        ++found;
        name = std::string(candidate);
        payload = &*it;
    }
    // Exactly one match also guarantees that payload is not null when it is dereferenced below.
    if (found != 1) throw MessageDecodingError("Invalid number of keys found, expected one.");
    requireObject(*payload);
    return {std::move(name), payload};
}

Json encodeURL(const std::filesystem::path& path, bool isDirectory) {
    return fileURLString(path, isDirectory);
}

Json encodeURLs(const std::vector<std::filesystem::path>& paths) {
    Json array = Json::array();
    for (const auto& path : paths) array.push_back(encodeURL(path));
    return array;
}

Json encodeDate(double seconds) {
    // Checked here because the JSON library would write NaN or infinity as null without reporting
    // an error.
    if (!std::isfinite(seconds))
        throw MessageEncodingError("Unable to encode a date that is not a finite number.");
    return seconds;
}

}  // namespace wire
}  // namespace tessiva
