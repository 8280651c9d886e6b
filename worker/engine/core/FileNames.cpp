/*
 * Splits and joins file names around the last dot, on bytes and without touching the disk. One
 * helper decides where an extension starts, so the functions that read an extension and those that
 * strip it agree. The path versions apply the same rule to the last component.
 */
#include "engine/core/FileNames.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

// Where the extension's dot stands, or npos when the name has no extension dot.
size_t extensionDot(std::string_view name) {
    // No dot already yields npos and passes through; "a.tar.gz" gives 5, so the extension is "gz",
    // while ".zip" gives 0 and counts as having none.
    const size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string nameExtension(std::string_view name) {
    const size_t dot = extensionDot(name);
    // For "a." the start equals the length, which substr allows and answers with an empty string.
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string nameWithoutExtension(std::string_view name) {
    const size_t dot = extensionDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string extensionOf(const fs::path& path) { return nameExtension(path.filename().native()); }

std::string lowerExtensionOf(const fs::path& path) { return asciiLowered(extensionOf(path)); }

fs::path withoutExtension(const fs::path& path) {
    const std::string name = path.filename().native();
    if (extensionDot(name) == std::string::npos) return path;
    return path.parent_path() / nameWithoutExtension(name);
}

fs::path withExtension(const fs::path& base, std::string_view extension) {
    // Appends and never replaces: "a.zip" with "001" becomes "a.zip.001".
    std::string name = base.filename().native();
    name += '.';
    name += extension;
    return base.parent_path() / name;
}

}  // namespace tessiva::ArchiveEngine
