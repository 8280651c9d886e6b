#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tessiva {

// path without the slashes at its end ("/" stays "/"). System calls follow a
// final symbolic link when the path ends with a slash, so every no-follow
// check strips them first.
inline std::string withoutTrailingSlashes(std::string_view path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return std::string(path.substr(0, end));
}

// The last component of path, ignoring slashes at its end ("" for "/" or "").
inline std::string lastComponent(std::string_view path) {
    const std::string trimmed = withoutTrailingSlashes(path);
    if (trimmed == "/") return {};
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The non-empty components of a slash-separated path, in order ("a//b/" -> "a", "b"), as
// views into path or, with Part = std::string, as copies.
template <typename Part = std::string_view>
std::vector<Part> pathComponents(std::string_view path) {
    std::vector<Part> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The parts from index from on, joined with "/".
inline std::string joinedPath(const std::vector<std::string>& parts, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace tessiva
