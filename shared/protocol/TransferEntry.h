#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tessiva {

// One listed member on the wire.
struct TransferEntry {
    std::string path;  // member path inside the archive, "/"-separated
    bool isDirectory = false;
    int64_t size = 0;
    std::optional<double> modified;  // seconds since 2001-01-01 UTC; absent when not recorded

    bool operator==(const TransferEntry&) const = default;
};

void to_json(nlohmann::json& json, const TransferEntry& value);
// Throws MessageDecodingError.
void from_json(const nlohmann::json& json, TransferEntry& value);

}  // namespace tessiva

template <>
struct std::hash<tessiva::TransferEntry> {
    std::size_t operator()(const tessiva::TransferEntry& entry) const noexcept;
};
