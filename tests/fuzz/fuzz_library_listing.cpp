// The engine's library route (libarchive with the cleaner, the directory budget and the tree
// check) on any bytes as an archive: every path is clean, at most 400,000 members, a refusal
// is a user message, and a second reading lists exactly the same.
#include <clocale>

#include "FuzzFile.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "protocol/Utf8.h"

namespace engine = tessiva::ArchiveEngine;

namespace {

// The listing or the refusal's text.
std::pair<std::vector<tessiva::ArchiveEntry>, std::string> listing(const std::filesystem::path& file) {
    try {
        return {engine::list(file, std::nullopt), {}};
    } catch (const tessiva::EngineFailure& e) {
        return {{}, std::string("failure: ") + e.what()};
    } catch (const tessiva::ArchiveSafetyError& e) {
        return {{}, "safety: " + e.errorDescription().value_or("")};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    (void)locale;
    // A tar-family name: the library's answer is final there, 7zz is never asked.
    const std::filesystem::path file = fuzzing::inputFile("input.tar", data, size);
    const auto first = listing(file);
    for (const tessiva::ArchiveEntry& row : first.first) {
        fuzzing::checkClean(row.path);
        FUZZ_CHECK(tessiva::isValidUtf8(row.path));
        FUZZ_CHECK(row.size >= 0);
    }
    FUZZ_CHECK(first.first.size() <= static_cast<size_t>(tessiva::ArchiveDirectoryBudget::maxEntries));
    FUZZ_CHECK(tessiva::isValidUtf8(first.second));
    const auto second = listing(file);
    FUZZ_CHECK(second == first);
    return 0;
}
