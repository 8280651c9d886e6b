#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/extraction/EngineExportFilter.h"
#include "protocol/SynchronousArchiveContext.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

using ProgressCallback = std::function<void(const std::string& label, int64_t done, int64_t total)>;
// A stage of the operation ("准备解压"), as a text with its key: the worker loop sends the key
// so the application can word the stage in the user's language.
using StageCallback = std::function<void(const UserText& stage, int64_t done, int64_t total)>;
using TemporaryCallback = std::function<void(const std::filesystem::path& folder)>;

// Bound by the worker loop around one request; read by the engine on the same thread.
inline const SynchronousArchiveContext<ProgressCallback>& progressContext() {
    static const SynchronousArchiveContext<ProgressCallback> context;
    return context;
}
inline const SynchronousArchiveContext<StageCallback>& stageContext() {
    static const SynchronousArchiveContext<StageCallback> context;
    return context;
}
inline const SynchronousArchiveContext<TemporaryCallback>& temporaryContext() {
    static const SynchronousArchiveContext<TemporaryCallback> context;
    return context;
}
inline const SynchronousArchiveContext<EngineExportFilter>& exportFilter() {
    static const SynchronousArchiveContext<EngineExportFilter> context;
    return context;
}

// The progress callback bound on this thread, if any.
inline std::optional<ProgressCallback> progress() { return progressContext().get(); }

// Reports a stage: to the bound stage callback, else as its finished text to the bound
// progress callback; nothing when neither is bound.
inline void reportStage(const UserText& stage, int64_t done, int64_t total) {
    if (const auto callback = stageContext().get(); callback && *callback)
        return (*callback)(stage, done, total);
    if (const auto callback = progress(); callback && *callback) (*callback)(stage.message(), done, total);
}

}  // namespace tessiva::ArchiveEngine
