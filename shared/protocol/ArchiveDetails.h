#pragma once
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tessiva {

// Facts about one archive, the answer to an "info" order.
struct ArchiveDetails {
    std::optional<bool> encrypted;       // absent when unknown
    std::optional<std::string> comment;  // absent when there is none
    std::optional<std::string> format;   // absent when unknown
    bool canSetComment = false;

    bool operator==(const ArchiveDetails&) const = default;
};

void to_json(nlohmann::json& json, const ArchiveDetails& value);
// Throws MessageDecodingError.
void from_json(const nlohmann::json& json, ArchiveDetails& value);

}  // namespace tessiva
