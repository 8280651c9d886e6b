#pragma once
#include <QString>
#include <filesystem>
#include <optional>

namespace halvern::AppImage {

// A member offered as an application on this desktop: a file (not a folder) whose name ends
// in ".AppImage", in any letter case. What the file holds is checked once it is extracted.
bool hasAppImageName(const QString& name, bool folder);

// True for a regular file (a final link is not followed) that starts as an ELF file and
// carries the AppImage mark at offset 8: 'A', 'I' and the format type 1 or 2.
bool isAppImage(const std::filesystem::path& file);

// The desktop entry's file name for an installed AppImage of this file name: "appimage-", the
// name without ".AppImage" with every UTF-8 byte outside [A-Za-z0-9._-] as "_" and its two
// hex digits, then ".desktop".
// The prefix keeps it from shadowing a system entry of the same name.
QString desktopEntryName(const QString& appImageName);

// The desktop entry that shows the installed file in the menus: Name the file name without
// ".AppImage", Exec the installed path quoted as every desktop entry of the project quotes it,
// TryExec the plain path (left out when the path would need escapes there).
QByteArray desktopEntry(const QString& installed);

// The installation's body, off the GUI thread. The file is staged in `destination` with mode
// 0755 (and the archive's origin, when there is one), its desktop entry staged in
// `applications`; both names are checked free first, then the file and then the entry are
// moved in exclusively. When the entry cannot be moved in, the installed file is removed
// again (only while it is still the one moved in). Nothing is ever replaced: a taken name
// fails with EEXIST. Throws std::system_error; returns the installed path.
std::filesystem::path install(const std::filesystem::path& file, const std::filesystem::path& destination,
                              const std::filesystem::path& applications,
                              const std::optional<std::filesystem::path>& archive);

// Makes the extracted copy runnable (0755; it lies in the window's own scratch folder) and
// starts it detached in its folder. False when it could not be started.
bool run(const QString& file);

}  // namespace halvern::AppImage
