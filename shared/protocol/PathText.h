#pragma once
#include <string>
#include <string_view>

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

}  // namespace tessiva
