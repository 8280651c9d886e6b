#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "protocol/ArchiveDetails.h"
#include "protocol/ArchiveImport.h"

namespace tessiva {

// Everything the worker loop asks of the archive engine, one call per operation.
// Every call runs synchronously on the calling thread, throws an exception whose
// message is the user's text when it fails, and throws CancellationError when it
// stops because Task::isCancelled() became true. The loop binds the progress,
// temporary-folder, cancellation and (for whole exports) export-filter contexts
// around each call.
class EngineOperations {
public:
    using Password = std::optional<std::string>;
    using Path = std::filesystem::path;

    virtual ~EngineOperations() = default;

    // Archive facts ("info").
    virtual ArchiveDetails info(const Path& archive, const Password& password) = 0;
    // Every volume file of the set the archive belongs to.
    virtual std::vector<Path> sourceVolumes(const Path& archive, const Password& password) = 0;
    // Rewrites the archive comment; takes no password.
    virtual void setComment(const Path& archive, const std::string& comment) = 0;
    // The listing rows in the engine's order.
    virtual std::vector<ArchiveEntry> list(const Path& archive, const Password& password) = 0;
    // Extracts the members (empty list: every member) into destination; returns the
    // published items. A whole export runs this with ArchiveEngine::exportFilter() bound.
    virtual std::vector<Path> extract(const Path& archive, const std::vector<std::string>& paths,
                                      const Path& destination, const Password& password) = 0;
    virtual bool isDiskImage(const Path& archive) = 0;
    // Creates a new archive at target from inputs.
    virtual void create(const std::vector<Path>& inputs, const Path& target, const std::string& format,
                        int64_t level, const Password& password, std::optional<int64_t> volumeMB,
                        bool excludeMacMetadata) = 0;
    // Adds files to and removes members from an existing archive.
    virtual void update(const Path& archive, const std::vector<Path>& adding,
                        const std::vector<std::string>& removing, const Password& password) = 0;
    virtual void rename(const Path& archive, const std::string& from, const std::string& to,
                        const Password& password) = 0;
    // Adds files into a folder of the archive ("" is the top level).
    virtual void put(const std::vector<Path>& files, const std::string& folder, const Path& archive,
                     const Password& password) = 0;
    virtual void importItems(const std::vector<ArchiveImport>& items, const std::string& folder,
                             const Path& archive, const Password& password) = 0;
};

}  // namespace tessiva
