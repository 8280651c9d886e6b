#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessiva {

// The absolute file URL of an absolute path: "file://" and the path with every
// byte outside the unreserved and path-safe ASCII set percent-encoded, so any
// byte sequence (also one that is not UTF-8) travels unchanged. A folder URL
// ends in "/". Throws MessageEncodingError for a path that is not absolute.
std::string fileURLString(const std::filesystem::path& path, bool isDirectory = false);

// The path of an absolute file URL ("file:///p", "file://localhost/p" or
// "file:/p", percent escapes decoded, trailing "/" of a folder URL dropped).
// Nothing for anything else: another scheme, a host, a relative path, a query
// or fragment, a raw space or non-ASCII byte, a broken or NUL escape.
std::optional<std::filesystem::path> parseFileURL(std::string_view text);

}  // namespace tessiva
