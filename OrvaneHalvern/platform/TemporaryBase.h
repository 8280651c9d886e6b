#pragma once
#include <QString>
#include <filesystem>

namespace halvern {

// The per-user private temporary base that the app and the worker share
// (the worker gets it as TMPDIR). Worked out again on every call.
// Throws tessiva::ArchiveIPCError when no private base can be had.
std::filesystem::path temporaryBasePath();
QString temporaryBase();

}  // namespace halvern
