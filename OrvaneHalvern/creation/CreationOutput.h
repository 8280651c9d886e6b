#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace halvern {

// Turns files and folders into a finished archive (or numbered volumes) at a destination path
// without a half-written file ever showing there: the worker builds the archive in a hidden
// ".orv-create-" stage inside the destination's folder, the result is optionally cut into equal
// volumes and checked, and every file is moved into place with an exclusive rename under a lock
// on the folder, the first volume last; a failure moves back what was moved. Blocking, off the
// GUI thread, inside a cancellable task; failures are tessiva::ArchiveIPCError with the user's
// text, std::system_error for the file system, tessiva::CancellationError when cancelled.
namespace CreationOutput {

using Password = std::optional<QString>;

inline constexpr const char* stagePrefix = ".orv-create-";
inline constexpr const char* formatMessage = "不支持此创建格式或未选择文件。";
inline constexpr const char* volumeKindMessage = "请选择一种分卷方式。";
inline constexpr const char* volumeCountMessage = "ZIP 与 7Z 可按 2 到 999 份分卷。";
inline constexpr const char* insideInputsMessage = "输出位置位于待压缩内容中。";
inline constexpr const char* nothingMessage = "没有生成可发布的文件。";
inline constexpr const char* changedMessage = "压缩输出发生变化。";
inline constexpr const char* tooSmallMessage = "压缩结果不足以生成所选数量的非空分卷，请减少份数。";
inline constexpr const char* earlyEndMessage = "分卷时遇到提前结束的文件。";
inline constexpr const char* lengthMessage = "分卷数据长度不匹配。";
// How long one turn of waiting for another creation's folder lock lasts.
inline constexpr int lockRetryMicroseconds = 40000;

// True for the formats the worker creates ("zip", "7z", "tar", "tgz", ...), any case. Nothing
// else may reach a file name: a setting holding "zip/../x" would plan a path outside the folder.
bool isCreatableFormat(const QString& format);

// Returns the published archive, or its first volume. volumeMB: volumes (MiB) cut by the
// worker's tool; volumeCount: equal volumes cut here afterwards (zip and 7z, 2 to 999).
QString create(const QStringList& sources, const QString& archive, const QString& format, int64_t level,
               const Password& password, std::optional<int64_t> volumeMB, std::optional<int64_t> volumeCount,
               bool excludeMacMetadata);

// Succeeds when nothing in the archive's folder collides with its name: the name itself, the
// name followed by "." and three or more digits, or for a .zip its stem + ".z" and two digits;
// all compared in lower case, the folder's names taken in byte order so that the first
// collision named is the same on every run.
void ensureAvailable(const QString& archive);

// Cuts archive into count consecutive volumes "<archive>.001" ... beside it (mode 0600, never
// replacing anything) and returns them in order. Reports "正在写入分卷 i / n" through the bound
// progress callback after every chunk.
QStringList split(const QString& archive, int count);

// For tests: called with each destination path just before its exclusive rename.
void setPublishHook(std::function<void(const QString& destination)> hook);

}  // namespace CreationOutput
}  // namespace halvern
