#include "engine/ArchiveEngineOperations.h"

#include "engine/ArchiveExtraction.h"
#include "engine/ArchiveListing.h"
#include "engine/EngineErrors.h"
#include "engine/SourceVolumes.h"

namespace tessiva {

namespace {
// The answer of an operation whose engine part is not built yet.
[[noreturn]] void unavailable() { throw EngineFailure("此操作暂不可用。"); }
}  // namespace

// Each body below is replaced by the call of its engine operation when that
// operation lands; until then the order fails with unavailable().

ArchiveDetails ArchiveEngineOperations::info(const Path&, const Password&) { unavailable(); }

std::vector<ArchiveEngineOperations::Path> ArchiveEngineOperations::sourceVolumes(
    const Path& archive, const Password& password) {
    return ArchiveEngine::sourceVolumes(archive, password);
}

void ArchiveEngineOperations::setComment(const Path&, const std::string&) { unavailable(); }

std::vector<ArchiveEntry> ArchiveEngineOperations::list(const Path& archive, const Password& password) {
    return ArchiveEngine::list(archive, password);
}

std::vector<ArchiveEngineOperations::Path> ArchiveEngineOperations::extract(
    const Path& archive, const std::vector<std::string>& paths, const Path& destination,
    const Password& password) {
    return ArchiveEngine::extract(archive, paths, destination, password);
}

bool ArchiveEngineOperations::isDiskImage(const Path&) { unavailable(); }

void ArchiveEngineOperations::create(const std::vector<Path>&, const Path&, const std::string&,
                                     int64_t, const Password&, std::optional<int64_t>, bool) {
    unavailable();
}

void ArchiveEngineOperations::update(const Path&, const std::vector<Path>&,
                                     const std::vector<std::string>&, const Password&) {
    unavailable();
}

void ArchiveEngineOperations::rename(const Path&, const std::string&, const std::string&,
                                     const Password&) {
    unavailable();
}

void ArchiveEngineOperations::put(const std::vector<Path>&, const std::string&, const Path&,
                                  const Password&) {
    unavailable();
}

void ArchiveEngineOperations::importItems(const std::vector<ArchiveImport>&, const std::string&,
                                          const Path&, const Password&) {
    unavailable();
}

}  // namespace tessiva
