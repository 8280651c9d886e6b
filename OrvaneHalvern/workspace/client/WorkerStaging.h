#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "protocol/ArchiveOrder.h"

namespace halvern {

// One worker call's record of the private work folders (".orvwork-" + UUID)
// the worker announced. Only folders that look exactly like the worker's own,
// directly inside a folder the call had reason to touch, are accepted; after
// a failed call they are removed again, each only while it is still the very
// folder that was announced (same inode, ours, private, nothing mounted in it),
// and their stage receipts with them.
class KnownStaging {
public:
    // `temporaryBase` is the user's temporary directory the worker was given.
    KnownStaging(const tessiva::ArchiveOrder& order, const std::filesystem::path& temporaryBase);

    // Considers one announced folder; a refused announcement is ignored.
    void observe(const std::filesystem::path& folder);
    // Removes the recorded folders that still pass the checks. Never throws.
    void cleanUp() noexcept;
    // After a worker was ended from outside: also what it had recorded but not yet
    // announced, or removed but not yet forgotten (its receipts under the base). Never throws.
    void clearLeftoversOf(int32_t worker) noexcept;

    const std::set<std::string>& allowedParents() const { return allowedParents_; }
    const std::map<std::filesystem::path, uint64_t>& recorded() const { return recorded_; }

    static constexpr std::size_t pruneThreshold = 128;

private:
    std::filesystem::path temporaryBase_;
    std::set<std::string> allowedParents_;
    std::map<std::filesystem::path, uint64_t> recorded_;
};

}  // namespace halvern
