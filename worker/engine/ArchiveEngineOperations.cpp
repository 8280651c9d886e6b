/*
 * Forwards each archive operation to the engine function that carries it out: details and comments
 * go to ArchiveMetadata, the rest to the ArchiveEngine namespace. No state is kept between calls,
 * arguments are passed on unchecked, and exceptions reach the caller unchanged.
 */
#include "engine/ArchiveEngineOperations.h"

#include "engine/ArchiveCreation.h"
#include "engine/ArchiveEditing.h"
#include "engine/ArchiveExtraction.h"
#include "engine/ArchiveListing.h"
#include "engine/ArchiveMetadata.h"
#include "engine/DiskImages.h"
#include "engine/EngineErrors.h"
#include "engine/SourceVolumes.h"

namespace tessiva {

ArchiveDetails ArchiveEngineOperations::info(const Path& archive, const Password& password) {
    return ArchiveMetadata::read(archive, password);
}

std::vector<ArchiveEngineOperations::Path> ArchiveEngineOperations::sourceVolumes(const Path& archive,
                                                                                  const Password& password) {
    // The namespace qualifier is required here and in the methods below that share a name with
    // their target: unqualified, the name would find the member itself.
    return ArchiveEngine::sourceVolumes(archive, password);
}

void ArchiveEngineOperations::setComment(const Path& archive, const std::string& comment) {
    ArchiveMetadata::setComment(archive, comment);
}

std::vector<ArchiveEntry> ArchiveEngineOperations::list(const Path& archive, const Password& password) {
    return ArchiveEngine::list(archive, password);
}

std::vector<ArchiveEngineOperations::Path> ArchiveEngineOperations::extract(
    const Path& archive, const std::vector<std::string>& paths, const Path& destination,
    const Password& password) {
    return ArchiveEngine::extract(archive, paths, destination, password);
}

bool ArchiveEngineOperations::isDiskImage(const Path& archive) { return ArchiveEngine::isDiskImage(archive); }

void ArchiveEngineOperations::create(const std::vector<Path>& inputs, const Path& target,
                                     const std::string& format, int64_t level, const Password& password,
                                     std::optional<int64_t> volumeMB, bool excludeMacMetadata) {
    // Arguments are matched by position, so a change to the order in either signature must be made
    // in both.
    ArchiveEngine::create(inputs, target, format, level, password, volumeMB, excludeMacMetadata);
}

void ArchiveEngineOperations::update(const Path& archive, const std::vector<Path>& adding,
                                     const std::vector<std::string>& removing, const Password& password) {
    ArchiveEngine::update(archive, adding, removing, password);
}

void ArchiveEngineOperations::rename(const Path& archive, const std::string& from, const std::string& to,
                                     const Password& password) {
    // Both names are strings, so swapping from and to would still compile and ask for the reverse
    // rename.
    ArchiveEngine::rename(archive, from, to, password);
}

void ArchiveEngineOperations::put(const std::vector<Path>& files, const std::string& folder,
                                  const Path& archive, const Password& password) {
    // Here the archive comes third, not first as in update. Paths and strings convert into each
    // other implicitly on POSIX, so exchanging folder and archive would not be caught by the
    // compiler.
    ArchiveEngine::put(files, folder, archive, password);
}

void ArchiveEngineOperations::importItems(const std::vector<ArchiveImport>& items, const std::string& folder,
                                          const Path& archive, const Password& password) {
    // Takes the same argument order as put, with ArchiveImport items in place of plain paths.
    ArchiveEngine::importItems(items, folder, archive, password);
}

}  // namespace tessiva
