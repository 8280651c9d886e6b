#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How every extraction result of the application reaches the user's folder.
// The worker extracts into a hidden stage inside the destination; what the
// user finally sees there (one top item as it stands, or several wrapped in
// one folder named after the archive) is moved in with an exclusive rename
// under a name that is free at that moment. Nothing is ever written straight
// into the destination and nothing existing is ever replaced: the destination
// receives the complete result under a new name, or nothing.
//
// Paths are absolute file paths; member paths are "/"-separated. Every
// operation is synchronous and blocking (the worker calls run on the calling
// thread, which must not be the GUI thread); each checks the calling task's
// cancellation (tessiva::Task) and ends with tessiva::CancellationError.
// Failures found here, file-system failures included, are
// tessiva::ArchiveIPCError with one user message in the interface language
// (never the system's wording or a private path); the worker's errors pass
// through unchanged.
namespace halvern::ExtractionLayout {

// The name prefix of an extraction stage (followed by an upper-case UUID).
inline constexpr const char* stagePrefix = ".orv-export-";

// Extracts the given members (none: the whole archive, with the user's
// export filters) and publishes the result into `destination`. Returns the
// published item or wrapping folder, or nothing when the export produced
// nothing. The stage is removed on every way out; a result whose final
// rename succeeded is never taken back.
std::vector<QString> extract(const QString& archive, const QStringList& paths, const QString& destination,
                             const std::optional<QString>& password);

// Moves `source` (a file, folder or link) into `folder` (same file system)
// under `name`, or under "name 2", "name 3", ... (before the extension of a
// file, after the whole name of a folder), each candidate shortened on
// character boundaries to stay below 256 bytes of UTF-8. Returns the new
// path. The exclusive rename is the only test of a free name.
QString publish(const QString& source, const QString& folder, const QString& name);

// The wrapping folder's name for an archive: volume numbers and the archive
// extensions dropped ("backup.7z.001" gives "backup", "data.TAR.GZ" gives
// "data"); "解压结果" when nothing usable is left.
QString archiveName(const QString& archive);

// ---- checks of extracted trees ----

// A member path chosen by the user, without empty and "." components.
// Absolute paths, NUL characters, backslashes, ".." and empty results are
// refused ("选中项目的归档路径无效。").
QString normalizedPath(const QString& path);

// The extracted member `path` (normalised) inside `root`, reached without
// passing through any link: every folder on the way must be a real folder.
QString item(const QString& path, const QString& root);

// Proves that every symbolic link below `root` is relative, stays inside
// `root` (resolved on the recorded links alone, so the answer holds for the
// tree wherever it is published) and leads to something that exists. A
// plain file passes; a lone link is refused. Changes nothing on disk.
void checkLinks(const QString& root);

// ---- stage removal ----

// The one way a private extraction stage is taken down: removed with
// everything in it only while nothing is mounted at or below it (links never
// followed, mounts never crossed; folders without write permission are
// opened up on a second attempt); its receipt is let go only once the folder
// is gone. Never fails: whatever cannot be removed stays.
void removePrivateStage(const QString& folder) noexcept;

// ---- clipboard staging ----

struct ClipboardMember {
    QString path;      // the member path inside the archive
    QString filename;  // the name its file is to have
};

// Extracts the members into `folder`/raw (one worker call), checks each and
// publishes it into `folder`/files under its file name. The members lie not
// inside one another and their file names are unique among them. Returns one
// path per member, in order; "raw" is removed on every way out, copies
// already published stay in "files" for the caller.
std::vector<QString> clipboardFiles(const QString& archive, const std::vector<ClipboardMember>& members,
                                    const QString& folder, const std::optional<QString>& password);

}  // namespace halvern::ExtractionLayout
