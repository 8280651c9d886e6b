/*
 * Declares the concrete class behind the worker's engine interface, with one override per archive
 * operation. It has no fields, so an order reaches the engine through the arguments, the contexts
 * bound around the call and the process-wide settings. Results come back by value and failures
 * leave as exceptions.
 */
#pragma once
#include "engine/core/EngineOperations.h"

namespace tessiva {

// The real engine behind the worker loop. Each method forwards to the engine
// function of its operation.
class ArchiveEngineOperations final : public EngineOperations {
public:
    ArchiveDetails info(const Path& archive, const Password& password) override;
    std::vector<Path> sourceVolumes(const Path& archive, const Password& password) override;
    void setComment(const Path& archive, const std::string& comment) override;
    std::vector<ArchiveEntry> list(const Path& archive, const Password& password) override;
    // An empty paths list selects every member, so a caller whose selection came out empty must
    // not pass it on.
    std::vector<Path> extract(const Path& archive, const std::vector<std::string>& paths,
                              const Path& destination, const Password& password) override;
    bool isDiskImage(const Path& archive) override;
    // The macOS metadata choice is an argument here; the calls that edit an existing archive have
    // no such parameter, and for them it is a process-wide setting.
    void create(const std::vector<Path>& inputs, const Path& target, const std::string& format, int64_t level,
                const Password& password, std::optional<int64_t> volumeMB, bool excludeMacMetadata) override;
    void update(const Path& archive, const std::vector<Path>& adding,
                const std::vector<std::string>& removing, const Password& password) override;
    void rename(const Path& archive, const std::string& from, const std::string& to,
                const Password& password) override;
    void put(const std::vector<Path>& files, const std::string& folder, const Path& archive,
             const Password& password) override;
    void importItems(const std::vector<ArchiveImport>& items, const std::string& folder, const Path& archive,
                     const Password& password) override;
};

}  // namespace tessiva
