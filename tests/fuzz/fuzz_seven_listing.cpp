// The parser of 7zz's technical listing (also read for disk images): every returned path
// is clean (no "..", no leading "/", no empty or NUL component), there are at most 400,000
// members, and a refusal is one of the parser's own texts.
#include "FuzzSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"

namespace engine = tessiva::ArchiveEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string_view> texts = {
        "归档条目不完整或文件名含有不支持的换行。", "归档条目缺少名称。",     "归档含有空文件名。",
        "无法可靠识别这个归档的文件名。",           "归档包含不安全的路径：", "归档路径超出目标目录：",
    };
    try {
        const std::vector<tessiva::EngineMember> members = engine::parseSeven(text);
        FUZZ_CHECK(members.size() <= static_cast<size_t>(tessiva::ArchiveDirectoryBudget::maxEntries));
        for (const tessiva::EngineMember& m : members) {
            fuzzing::checkClean(m.row.path);
            FUZZ_CHECK(engine::clean(m.row.path) == m.row.path);
        }
    } catch (const tessiva::EngineFailure& e) {
        if (!fuzzing::startsWithAny(e.what(), texts)) {
            std::fprintf(stderr, "unexpected refusal: %s\n", e.what());
            FUZZ_CHECK(false);
        }
    } catch (const tessiva::ArchiveSafetyError&) {
        // The directory budget's refusal.
    }
    return 0;
}
