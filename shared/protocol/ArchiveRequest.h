#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ArchiveOrder.h"

namespace tessiva {

// The one request a worker process reads. The last four fields reach the engine
// as process-wide settings under the same names, not as arguments.
struct ArchiveRequest {
    static constexpr int64_t currentVersion = 1;

    int64_t version = currentVersion;  // the worker accepts no other value
    ArchiveOrder order;
    std::optional<std::string> password;     // absent when none is known
    std::vector<std::string> exclusions;     // patterns applied when staging a new archive
    bool excludeMacMetadata = false;         // when an existing archive is edited
    std::optional<int64_t> maxArchiveCores;  // absent and 0 both mean no limit
    bool skipDMGVerification = false;

    bool operator==(const ArchiveRequest&) const = default;
};

void to_json(nlohmann::json& json, const ArchiveRequest& value);
// Throws MessageDecodingError.
void from_json(const nlohmann::json& json, ArchiveRequest& value);

}  // namespace tessiva
