#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "protocol/ArchiveOrigin.h"

namespace tessiva {

// Carries the source archive's download origin (ArchiveOrigin) over to
// everything extracted from it. Refusals are ArchiveSafetyError with the
// user message as description.
class ArchiveQuarantine {
public:
    static constexpr const char* originKey = ArchiveOrigin::originKey;
    static constexpr const char* referrerKey = ArchiveOrigin::referrerKey;
    static constexpr size_t sizeLimit = ArchiveOrigin::sizeLimit;

    // No marker: apply does nothing.
    ArchiveQuarantine() = default;
    // Reads the marker of archive (ArchiveOrigin's rule).
    explicit ArchiveQuarantine(const std::filesystem::path& archive);

    // Puts the marker on one item (ArchiveOrigin::apply).
    void apply(const std::filesystem::path& item) const;
    // Puts the marker on the bundle folders (.app, .bundle, .plugin,
    // .framework, .xpc) that enclose a written file below root, each folder
    // once per run through visited.
    void applyToBundles(const std::filesystem::path& file, const std::filesystem::path& root,
                        std::set<std::string>& visited) const;

    bool hasMarker() const { return origin_.hasMarker(); }
    const std::optional<std::string>& origin() const { return origin_.origin(); }
    const std::optional<std::string>& referrer() const { return origin_.referrer(); }

private:
    ArchiveOrigin origin_;
};

}  // namespace tessiva
