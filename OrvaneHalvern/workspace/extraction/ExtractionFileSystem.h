#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>
#include <vector>

// The file-system steps the extraction layout is built from, kept in one
// place: exclusive renames, private copies and the errors they raise.
namespace halvern::ExtractionFiles {

inline QByteArray native(const QString& path) { return QFile::encodeName(path); }
inline QString fromNative(const QByteArray& path) { return QFile::decodeName(path); }

// Throws the extraction's failure (tessiva::ArchiveIPCError) for errno at
// `path`: the error in the project's words, with the folder the user knows
// (`shownPlace`), never the system's wording or a private path.
[[noreturn]] void throwSystemError(int error, const QString& path);

// Throws a refusal of the extraction: the text of `key` in the interface
// language (the key marked with HALVERN_TEXT where it is written).
[[noreturn]] void refuse(const char* key);

// The place a failure at `path` names: the path up to the first private
// folder it lies in (a stage, work or batch folder: the destination the user
// chose), the path itself outside them, nothing inside the private temporary
// base.
QString shownPlace(const QString& path);

// The exclusive rename (tessiva::renameExclusive) of two native paths:
// 0 or the errno value (EEXIST when the name is taken).
int renameExclusive(const QByteArray& from, const QByteArray& to);

// Copies a tree without following links (links are copied as links);
// folders are made private while they fill and get their modes at the end.
// Throws std::system_error.
void copyTree(const QByteArray& from, const QByteArray& to);

// The names in a folder, hidden ones included ("." and ".." left out).
// Throws std::system_error.
std::vector<QByteArray> listNames(const QByteArray& folder);
// The same for a folder open at `fd` (left open); `where` names it in errors.
std::vector<QByteArray> listNamesAt(int fd, const QString& where);

// A descriptor of the folder `parts` below the folder open at `rootFd`,
// reached one real folder at a time (never through a link, whatever the
// length of the whole path); -1 with errno set when it cannot be opened.
int openFolderBelow(int rootFd, const std::vector<std::string>& parts);

// The last component of a "/"-separated path.
QString lastComponent(const QString& path);

}  // namespace halvern::ExtractionFiles
