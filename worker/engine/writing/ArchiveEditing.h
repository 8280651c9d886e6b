#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ArchiveImport.h"

namespace tessiva::ArchiveEngine {

// In-place editing. Every change is made on a copy in a private work folder beside the
// archive (7zz on a copy for zip and 7z, a rewrite through libarchive for the tar family),
// checked, and renamed over the archive while an exclusive flock is held on it; the archive
// file itself is never written, and it keeps its permission bits. Each throws EngineFailure
// with the user's message, or CancellationError.

// Adds files at the top level and removes members (folders with everything below them).
void update(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& adding,
            const std::vector<std::string>& removing, const std::optional<std::string>& password);

// Renames one member (a folder with everything below it).
void rename(const std::filesystem::path& archive, const std::string& from, const std::string& to,
            const std::optional<std::string>& password);

// Adds files into an archive folder ("" is the top level), replacing same-named files.
void put(const std::vector<std::filesystem::path>& files, const std::string& folder,
         const std::filesystem::path& archive, const std::optional<std::string>& password);

// Adds planned items into an archive folder, each under its own name and with its own
// decision about replacing a same-named file.
void importItems(const std::vector<ArchiveImport>& items, const std::string& folder,
                 const std::filesystem::path& archive, const std::optional<std::string>& password);

// The edit kind of an archive: by its name "tgz", "tbz2", "txz", "7z", "tar" or "zip"
// (zip, zipx, jar, war, apk; not when a ".z01" volume lies beside it), nothing when the
// archive cannot be edited; a zip or 7z name takes the kind its content's first bytes
// show (a ZIP archive named .7z is "zip").
std::optional<std::string> editKind(const std::filesystem::path& archive);
bool supportsEditing(const std::filesystem::path& archive);

}  // namespace tessiva::ArchiveEngine
