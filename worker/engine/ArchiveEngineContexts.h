#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/EngineExportFilter.h"
#include "protocol/SynchronousArchiveContext.h"

namespace tessiva::ArchiveEngine {

using ProgressCallback = std::function<void(const std::string& label, int64_t done, int64_t total)>;
using TemporaryCallback = std::function<void(const std::filesystem::path& folder)>;

// Bound by the worker loop around one request; read by the engine on the same thread.
inline const SynchronousArchiveContext<ProgressCallback>& progressContext() {
    static const SynchronousArchiveContext<ProgressCallback> context;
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

}  // namespace tessiva::ArchiveEngine
