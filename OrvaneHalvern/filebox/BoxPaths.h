#pragma once
#include <QString>
#include <optional>
#include <string>

namespace halvern::BoxPaths {

// URLs of the box are compared as texts (the file URL as given), never through a QUrl round
// trip that would encode them again.

// True when the text's scheme is "file" (in any case).
bool isFileURL(const QString& text);

// The URL with "." and ".." path segments removed (links not resolved); a trailing "/" stays.
// Other texts come back unchanged.
QString standardized(const QString& text);
// A file URL text that standardized() gives back as it is, told without making a copy: no "/."
// anywhere and no "//" after the scheme's.
bool isStandardized(const QString& text);

// The decoded absolute path of a file URL text (a trailing "/" dropped); none for anything else.
std::optional<std::string> path(const QString& text);

// The decoded last path segment of a URL text ("docs" for ".../docs/"); empty when none.
QString lastComponent(const QString& text);

// A name the box can list: not empty, not "." or "..", no "/" and no NUL.
bool isValidName(const QString& name);

// The path with links resolved on its longest existing prefix (realpath) and the rest with
// "." and ".." removed, so an item that does not exist yet still compares.
std::string resolved(const std::string& path);

// True when path (resolved) is folder (resolved) or lies below it.
bool isInside(const std::string& path, const std::string& folder);

// The absolute path with "." and ".." removed, links not resolved.
std::string lexical(const std::string& path);

}  // namespace halvern::BoxPaths
