#pragma once
#include <string_view>

namespace tessiva {

// What a whole-archive export leaves out: auxiliary files that systems
// scatter into folders (Finder and Windows metadata, AppleDouble files,
// index folders) and the presentation layout of a disk image. Nothing inside
// an application bundle (a component ending in ".app") is ever left out.
struct EngineExportFilter {
    bool auxiliary = false;   // leave out auxiliary system files
    bool diskLayout = false;  // leave out a disk image's layout items and Applications shortcut

    // True when the member at path (components separated by "/") is left out.
    bool excludes(std::string_view path) const;

    // True when path is a top-level entry (below an optional partition folder
    // "分区 N") named like the Applications folder: "Applications",
    // "应用程序" or "應用程式", exact case.
    static bool installationItem(std::string_view path);

    // True for a disk image's partition folder name: "分区 " and ASCII digits.
    static bool isPartitionFolder(std::string_view component);
};

}  // namespace tessiva
