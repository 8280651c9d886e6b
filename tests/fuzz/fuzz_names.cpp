// The name and path codings: the cleaner is idempotent, the directory budget charges without
// failing halfway, code-page 437 text is UTF-8, a file URL brings back its absolute path, and
// a stage receipt decodes only to an absolute path and encodes back equal.
#include "FuzzSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/TextDecoding.h"
#include "engine/listing/ArchiveListing.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/FileURL.h"
#include "protocol/Utf8.h"

namespace engine = tessiva::ArchiveEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        const std::string once = engine::clean(text);
        FUZZ_CHECK(engine::clean(once) == once);
        if (!once.empty()) fuzzing::checkClean(once);
    } catch (const tessiva::EngineFailure&) {
    }

    tessiva::ArchiveDirectoryBudget budget;
    const tessiva::ArchiveDirectoryBudget before = budget;
    try {
        budget.add(text);
        FUZZ_CHECK(budget.remaining == before.remaining - 1);
    } catch (const tessiva::ArchiveSafetyError&) {
        FUZZ_CHECK(budget.remaining == before.remaining);
        FUZZ_CHECK(budget.nameBytes == before.nameBytes);
    }

    FUZZ_CHECK(tessiva::isValidUtf8(engine::decodeCodePage437(text)));

    // Any absolute byte path (a path holds no NUL): the input with a leading "/". A folder
    // URL's trailing "/" is dropped when read, so trailing ones are compared without.
    if (text.find('\0') == std::string_view::npos) {
        const std::filesystem::path absolute("/" + std::string(text));
        const auto trimmed = [](std::string p) {
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            return p;
        };
        for (const bool folder : {false, true}) {
            const std::optional<std::filesystem::path> back =
                tessiva::parseFileURL(tessiva::fileURLString(absolute, folder));
            FUZZ_CHECK(back.has_value());
            FUZZ_CHECK(trimmed(back->native()) == trimmed(absolute.native()));
        }
    }
    if (const auto parsed = tessiva::parseFileURL(text)) FUZZ_CHECK(parsed->is_absolute());

    if (const auto receipt = tessiva::ArchiveStageReceipt::decode(text)) {
        FUZZ_CHECK(std::filesystem::path(receipt->path).is_absolute());
        std::string encoded;
        try {
            encoded = receipt->encode();
        } catch (const std::exception&) {
            FUZZ_CHECK(false);
        }
        FUZZ_CHECK(tessiva::ArchiveStageReceipt::decode(encoded) == receipt);
    }
    return 0;
}
