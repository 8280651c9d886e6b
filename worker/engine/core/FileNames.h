#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/PathText.h"

// The small name rules every route shares: case folding of format names and suffixes, the
// last extension of a file name, and the components of a member path.
namespace tessiva::ArchiveEngine {

// ASCII letters in lower case, every other byte as it is: suffixes and format names are
// compared this way, and a UTF-8 name keeps its bytes.
std::string asciiLowered(std::string_view text);

// A file name's last extension without its dot, as the user sees it: "" when the name has
// no dot or its only dot starts the name (".zip"), and "" after a final dot ("a.").
std::string nameExtension(std::string_view name);

// The name without that extension and its dot ("notes.txt.gz" -> "notes.txt",
// "a." -> "a"); the name itself when it has no extension by the same rule.
std::string nameWithoutExtension(std::string_view name);

// The same for the last component of a path; the folders before it are kept.
std::string extensionOf(const std::filesystem::path& path);
std::filesystem::path withoutExtension(const std::filesystem::path& path);

// extensionOf in ASCII lower case: what the routes compare with "zip", "001", "tar", ...
std::string lowerExtensionOf(const std::filesystem::path& path);

// The member-path splitter and joiner the app uses too.
using tessiva::joinedPath;
using tessiva::pathComponents;

// base with "." and extension appended to its last component ("a" + "001" -> "a.001").
std::filesystem::path withExtension(const std::filesystem::path& base, std::string_view extension);

}  // namespace tessiva::ArchiveEngine
