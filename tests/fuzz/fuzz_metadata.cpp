// The archive details reader (ZIP end records and central directory, the RAR 5 header chain,
// the library pass) on any bytes: its only refusal is ArchiveIPCError, a comment it returns is
// UTF-8, and a header chain that points backwards or at itself ends (the run's timeout).
#include <clocale>

#include "FuzzFile.h"
#include "engine/details/ArchiveMetadata.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool locale = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    (void)locale;
    // The name decides only whether a comment could be written: both are read alike.
    const char* names[] = {"input.zip", "input.rar", "input.7z", "input"};
    const std::filesystem::path file = fuzzing::inputFile(names[size % 4], data, size);
    try {
        const tessiva::ArchiveDetails details = tessiva::ArchiveMetadata::read(file, std::nullopt);
        if (details.comment) FUZZ_CHECK(tessiva::isValidUtf8(*details.comment));
        if (details.format) FUZZ_CHECK(tessiva::isValidUtf8(*details.format));
    } catch (const tessiva::ArchiveIPCError&) {
    }
    return 0;
}
