#pragma once
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/MessageErrors.h"

namespace tessiva {

// The wire text of a message. Strings that are not valid UTF-8 (member names
// read from archives) are written with U+FFFD in place of each bad byte, so the
// coder never fails on them.
std::string dumpMessage(const nlohmann::json& json);

// The JSON value of a wire text. Throws MessageDecodingError when the text is
// not one valid JSON value in UTF-8.
nlohmann::json parseMessage(std::string_view text);

template <typename Message>
std::string encodeMessage(const Message& message) {
    nlohmann::json json;
    to_json(json, message);
    return dumpMessage(json);
}

// Throws MessageDecodingError; no partial message is ever returned.
template <typename Message>
Message decodeMessage(std::string_view text) {
    nlohmann::json json = parseMessage(text);
    Message message;
    from_json(json, message);
    return message;
}

// The building blocks the message types are coded with.
namespace wire {

using Json = nlohmann::json;

[[noreturn]] void typeMismatch(std::string_view expected, const Json& found);
[[noreturn]] void keyNotFound(std::string_view key);

// The value as an object; anything else fails.
const Json& requireObject(const Json& json, std::string_view expected = "Dictionary");

void decodeValue(const Json& json, bool& out);
void decodeValue(const Json& json, int64_t& out);
void decodeValue(const Json& json, std::string& out);
// A date: seconds since 2001-01-01 00:00:00 UTC, any JSON number.
void decodeValue(const Json& json, double& out);
// A URL: an absolute file URL string.
void decodeValue(const Json& json, std::filesystem::path& out);

template <typename T>
void decodeValue(const Json& json, std::vector<T>& out);

// Records decode through their own from_json.
template <typename T>
void decodeValue(const Json& json, T& out) {
    from_json(json, out);
}

template <typename T>
void decodeValue(const Json& json, std::vector<T>& out) {
    if (!json.is_array()) typeMismatch("Array", json);
    std::vector<T> values;
    values.reserve(json.size());
    for (const Json& element : json) {
        if (element.is_null()) typeMismatch("a value", element);
        T value{};
        decodeValue(element, value);
        values.push_back(std::move(value));
    }
    out = std::move(values);
}

// A key that must be present with a value of the type.
template <typename T>
T required(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) keyNotFound(key);
    if (it->is_null()) typeMismatch("a value", *it);
    T value{};
    decodeValue(*it, value);
    return value;
}

// A key that may be missing or null; present, it must have the type.
template <typename T>
std::optional<T> optional(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    T value{};
    decodeValue(*it, value);
    return value;
}

// The one case key of an enumeration with payloads, and its payload object.
// Keys that name no case are not counted; none or several fail with
// "Invalid number of keys found, expected one.".
std::pair<std::string, const Json*> enumCase(const Json& json, std::initializer_list<std::string_view> cases);

Json encodeURL(const std::filesystem::path& path, bool isDirectory = false);
Json encodeURLs(const std::vector<std::filesystem::path>& paths);
Json encodeDate(double seconds);

}  // namespace wire
}  // namespace tessiva
