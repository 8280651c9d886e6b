/*
 * Carries the origin marker read from an archive over to extracted items, and to the bundle
 * folders that enclose an extracted file. Origin errors are rethrown as ArchiveSafetyError with
 * the same text, so callers handle one error type.
 */
#include "engine/extraction/ArchiveQuarantine.h"

#include <string_view>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"

namespace tessiva {

namespace fs = std::filesystem;

namespace {

std::string normalized(const fs::path& path) {
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

ArchiveQuarantine::ArchiveQuarantine(const fs::path& archive) {
    try {
        origin_ = ArchiveOrigin(archive);
    } catch (const ArchiveOriginError& error) {
        throw ArchiveSafetyError(error.text());
    }
}

void ArchiveQuarantine::apply(const fs::path& item) const {
    try {
        origin_.apply(item);
    } catch (const ArchiveOriginError& error) {
        throw ArchiveSafetyError(error.text());
    }
}

// Climbs from the file's parent towards root, which is never marked itself. With root /out, the
// file /out/A.app/Contents/x visits Contents, then marks A.app and stops. Callers should pass the
// same visited set for all files under one root.
void ArchiveQuarantine::applyToBundles(const fs::path& file, const fs::path& root,
                                       std::set<std::string>& visited) const {
    if (!hasMarker()) return;
    const std::string top = normalized(root);
    const std::string start = normalized(file);
    // Only folders inside root are ever marked; a file outside it marks nothing.
    if (top.empty() || !start.starts_with(top == "/" ? top : top + "/")) return;
    fs::path folder = fs::path(start).parent_path();
    for (;;) {
        const std::string path = normalized(folder);
        if (path.empty() || path == top || path == "/") return;
        // A folder seen before ends the climb, since the earlier walk already went on to its
        // parents.
        if (!visited.insert(path).second) return;
        std::string ext = folder.filename().extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        ext = ArchiveEngine::asciiLowered(ext);
        if (ext == "app" || ext == "bundle" || ext == "plugin" || ext == "framework" || ext == "xpc")
            apply(folder);
        const fs::path parent = folder.parent_path();
        if (parent == folder) return;
        folder = parent;
    }
}

}  // namespace tessiva
