/*
 * Decides by name alone which archive paths a whole export leaves out. The exclusion test lowers
 * ASCII letters, checks disk layout names at one level, then walks the components from the root;
 * the shortcut test compares the original spelling. Both skip a leading partition folder.
 */
#include "engine/extraction/EngineExportFilter.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/core/FileNames.h"

namespace tessiva {

namespace {

// Entries must stay lowercase, because they are compared with lowered components.
constexpr std::array<std::string_view, 14> helpers = {
    "__macosx",        ".appledouble",
    ".ds_store",       "thumbs.db",
    "ehthumbs.db",     "desktop.ini",
    ".spotlight-v100", ".trashes",
    ".fseventsd",      ".documentrevisions-v100",
    ".temporaryitems", ".apdisk",
    "$recycle.bin",    "system volume information",
};

// ".ds_store" is also in helpers; here it drops a top-level one even when auxiliary is off.
constexpr std::array<std::string_view, 9> layout = {
    ".background",      ".background.png", ".background.tiff", ".background.jpg", ".background.jpeg",
    ".volumeicon.icns", ".ds_store",       "icon\r",           ".localized",
};

constexpr std::array<std::string_view, 3> applicationsNames = {"Applications", "应用程序", "應用程式"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

}  // namespace

bool EngineExportFilter::isPartitionFolder(std::string_view component) {
    constexpr std::string_view prefix = "分区 ";
    // A bare prefix is refused here, since all_of over no characters would return true.
    if (!component.starts_with(prefix) || component.size() == prefix.size()) return false;
    return std::all_of(component.begin() + static_cast<std::ptrdiff_t>(prefix.size()), component.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool EngineExportFilter::excludes(std::string_view path) const {
    std::vector<std::string> components;
    for (auto part : ArchiveEngine::pathComponents(path))
        components.push_back(ArchiveEngine::asciiLowered(part));
    if (diskLayout) {
        // Layout items count only at the top of the disk or of a partition.
        size_t first = !components.empty() && isPartitionFolder(components.front()) ? 1 : 0;
        // "分区 2/.background/a.png" is left out through index 1, while "Docs/.background" passes
        // this test.
        if (first < components.size() && contains(layout, components[first])) return true;
    }
    for (const auto& component : components) {
        if (auxiliary) {
            if (contains(helpers, component)) return true;
            // The size test keeps a component that is just "._".
            if (component.size() > 2 && component.starts_with("._")) return true;
        }
        // Order matters: folders above the bundle and its own name were already tested, so
        // "__MACOSX/A.app" is left out, but "A.app/.DS_Store" is kept.
        if (component.ends_with(".app")) return false;
    }
    return false;
}

bool EngineExportFilter::installationItem(std::string_view path) {
    auto components = ArchiveEngine::pathComponents(path);
    if (!components.empty() && isPartitionFolder(components.front())) components.erase(components.begin());
    // "分区 1/Applications" matches; "Applications/Foo" does not. The size test also guards front()
    // when only a partition folder was given.
    return components.size() == 1 && contains(applicationsNames, components.front());
}

}  // namespace tessiva
