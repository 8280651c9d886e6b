/*
 * Forwards each archive operation to the engine function that does the work, wrapped in
 * withFailureWording. The wrapper gets a subject, made of an activity, an archive and an optional
 * destination, and a lambda that makes the call. Arguments are passed on unchanged and nothing is
 * stored here, so checks and results belong to the called functions. A new operation needs the
 * same wrapping, or its failures would lack a subject.
 */
#include "engine/core/ArchiveEngineOperations.h"

#include "engine/core/EngineErrors.h"
#include "engine/core/FailureWording.h"
#include "engine/details/ArchiveMetadata.h"
#include "engine/extraction/ArchiveExtraction.h"
#include "engine/formats/DiskImages.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SourceVolumes.h"
#include "engine/writing/ArchiveCreation.h"
#include "engine/writing/ArchiveEditing.h"

namespace tessiva {

using ArchiveEngine::FailureActivity;
using ArchiveEngine::withFailureWording;

namespace {

// Every operation runs with the subject its failures are worded by.
ArchiveEngine::FailureSubject reading(const std::filesystem::path& archive) {
    // No destination is given, since reading has a single path to name. The same goes for writing
    // below.
    return {FailureActivity::reading, archive, std::nullopt};
}
ArchiveEngine::FailureSubject writing(const std::filesystem::path& archive) {
    return {FailureActivity::writing, archive, std::nullopt};
}

}  // namespace

// A failure to open the archive is thrown by ArchiveMetadata::read and passes through the wrapper;
// details that couldn't be determined are simply absent and aren't failures.
ArchiveDetails ArchiveEngineOperations::info(const Path& archive, const Password& password) {
    return withFailureWording(reading(archive), [&] { return ArchiveMetadata::read(archive, password); });
}

std::vector<ArchiveEngineOperations::Path> ArchiveEngineOperations::sourceVolumes(const Path& archive,
                                                                                  const Password& password) {
    return withFailureWording(reading(archive),
                              [&] { return ArchiveEngine::sourceVolumes(archive, password); });
}

// Counts as writing although the archive is read first, so a refusal during inspection is also
// reported under the writing subject.
void ArchiveEngineOperations::setComment(const Path& archive, const std::string& comment) {
    withFailureWording(writing(archive), [&] { ArchiveMetadata::setComment(archive, comment); });
}

std::vector<ArchiveEntry> ArchiveEngineOperations::list(const Path& archive, const Password& password) {
    return withFailureWording(reading(archive), [&] { return ArchiveEngine::list(archive, password); });
}

// The one operation with its own activity and a destination, as it involves two places: the
// archive and the folder written to.
std::vector<ArchiveEngineOperations::Path> ArchiveEngineOperations::extract(
    const Path& archive, const std::vector<std::string>& paths, const Path& destination,
    const Password& password) {
    return withFailureWording({FailureActivity::extracting, archive, destination},
                              [&] { return ArchiveEngine::extract(archive, paths, destination, password); });
}

bool ArchiveEngineOperations::isDiskImage(const Path& archive) {
    return withFailureWording(reading(archive), [&] { return ArchiveEngine::isDiskImage(archive); });
}

// The subject is the archive to be made, not the inputs, so the wrapper isn't told which input was
// involved.
void ArchiveEngineOperations::create(const std::vector<Path>& inputs, const Path& target,
                                     const std::string& format, int64_t level, const Password& password,
                                     std::optional<int64_t> volumeMB, bool excludeMacMetadata) {
    withFailureWording(writing(target), [&] {
        ArchiveEngine::create(inputs, target, format, level, password, volumeMB, excludeMacMetadata);
    });
}

void ArchiveEngineOperations::update(const Path& archive, const std::vector<Path>& adding,
                                     const std::vector<std::string>& removing, const Password& password) {
    withFailureWording(writing(archive), [&] { ArchiveEngine::update(archive, adding, removing, password); });
}

// from and to reach the engine function but are not part of the subject.
void ArchiveEngineOperations::rename(const Path& archive, const std::string& from, const std::string& to,
                                     const Password& password) {
    withFailureWording(writing(archive), [&] { ArchiveEngine::rename(archive, from, to, password); });
}

void ArchiveEngineOperations::put(const std::vector<Path>& files, const std::string& folder,
                                  const Path& archive, const Password& password) {
    withFailureWording(writing(archive), [&] { ArchiveEngine::put(files, folder, archive, password); });
}

// Like put, this names the archive being changed as its subject; the items and the folder go to
// the engine function alone.
void ArchiveEngineOperations::importItems(const std::vector<ArchiveImport>& items, const std::string& folder,
                                          const Path& archive, const Password& password) {
    withFailureWording(writing(archive),
                       [&] { ArchiveEngine::importItems(items, folder, archive, password); });
}

}  // namespace tessiva
