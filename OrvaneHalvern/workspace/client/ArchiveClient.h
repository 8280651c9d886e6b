#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/ArchiveDetails.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveImport.h"
#include "protocol/ArchiveOrder.h"
#include "protocol/ArchiveReply.h"
#include "protocol/SynchronousArchiveContext.h"
#include "protocol/TransferEntry.h"
#include "workspace/client/ReplyDecoder.h"
#include "workspace/listing/ArchiveIndex.h"

namespace halvern {

// The application's only way to an archive's contents: every call starts one
// TessivaArchiveWorker (in a process group of its own), writes one request,
// relays progress and work-folder announcements while it runs and returns the
// final reply's value, or throws:
// tessiva::ArchiveIPCError with the user's message, tessiva::CancellationError
// when the calling task was cancelled (a silent end for every caller), or an
// error of the pipe layer. Blocking: never called on the GUI thread.
// Paths are absolute file paths; member paths are "/"-separated.
namespace ArchiveClient {

using Password = std::optional<QString>;
// (label, done, total): a stage text (worded in the chosen language) or a member path and
// two counts.
using ProgressCallback = std::function<void(const QString& label, int64_t done, int64_t total)>;

// Bound around work that makes worker calls on the same thread: every call
// made there hands each progress reply to the bound function, in order.
const tessiva::SynchronousArchiveContext<ProgressCallback>& progressContext();
// A core budget that replaces the setting "maxArchiveCores" in every request
// sent from the binding thread (0 included).
const tessiva::SynchronousArchiveContext<int64_t>& cpuBudgetContext();

inline constexpr const char* unexpectedMessage = TESSIVA_TEXT("归档工作进程返回了不匹配的结果。");
inline constexpr const char* abnormalExitMessage = TESSIVA_TEXT("归档工作进程异常退出。");
inline constexpr const char* launchFailurePrefix = "无法启动归档工作进程：";
// The launch failure's whole text, the system's reason in place of the placeholder.
inline constexpr const char* launchFailureText = TESSIVA_TEXT("无法启动归档工作进程：%@");
// The final reply of the wrong kind for the order.
tessiva::ArchiveIPCError unexpected();

// How long a worker may take to exit after its final reply before it is
// killed (and the call fails as an abnormal exit); and the grace after a
// cancellation for the worker's "cancelled".
inline constexpr int exitWaitMs = 2000;
inline constexpr int cancelGraceMs = 15000;
// The grace while the application is ending (see hurryCancelledWorkers).
inline constexpr int endingGraceMs = 2000;

// The application is ending (true) or has decided to stay after all
// (false). While it is ending, a cancelled call gives its worker only
// endingGraceMs instead of cancelGraceMs to answer; then it ends the worker's
// process group and the tools the worker started, removes the work folders
// the worker announced and ends with the cancellation error, so no worker
// that stopped answering holds the end of the application.
void hurryCancelledWorkers(bool ending);

// The program started for every call: the bundle's worker unless replaced
// (tests and tools use a worker of their own). An empty path restores it.
void setWorkerProgram(const QString& path);
QString workerProgram();

// The request settings taken from the user defaults.
struct RequestSettings {
    std::vector<std::string> exclusions;
    bool excludeMacMetadata = true;
    int64_t maxArchiveCores = 0;
    bool skipDMGVerification = false;
};
RequestSettings currentRequestSettings();

// The worker's environment: HOME, USER, LOGNAME and LANG when set, TZ when
// set (so the app and the worker agree on local times), TMPDIR the per-user
// private temporary base, PATH a fixed system list, ORVANE_ENGINE_PATH the
// 7zz found. Nothing else is inherited.
QStringList workerEnvironment();

// One exchange. Returns the final reply (details, entries, files or
// success); progress with no bound callback is dropped. An entries reply
// hands its rows to `sink` when one is given.
tessiva::ArchiveReply call(const tessiva::ArchiveOrder& order, const Password& password,
                           EntrySink* sink = nullptr);

tessiva::ArchiveDetails info(const QString& archive, const Password& password);
std::vector<QString> sourceVolumes(const QString& archive, const Password& password);
std::vector<tessiva::TransferEntry> list(const QString& archive, const Password& password);
// The listing decoded straight into its tree, row by row as it arrives.
ArchiveIndex listIndex(const QString& archive, const Password& password);
std::vector<QString> extract(const QString& archive, const QStringList& paths, const QString& destination,
                             const Password& password);
std::vector<QString> exportAll(const QString& archive, const QString& destination, const Password& password,
                               bool auxiliary, bool diskLayout);
void create(const QStringList& inputs, const QString& target, const QString& format, int64_t level,
            const Password& password, std::optional<int64_t> volumeMB, bool excludeMacMetadata);
void update(const QString& archive, const QStringList& adding, const QStringList& removing,
            const Password& password);
void rename(const QString& archive, const QString& from, const QString& to, const Password& password);
void put(const QStringList& files, const QString& folder, const QString& archive, const Password& password);
void importItems(const std::vector<tessiva::ArchiveImport>& items, const QString& folder,
                 const QString& archive, const Password& password);
void setComment(const QString& archive, const QString& comment);

// Conversions at the boundary between the app's text and the worker's paths.
std::filesystem::path toPath(const QString& path);
QString fromPath(const std::filesystem::path& path);

}  // namespace ArchiveClient
}  // namespace halvern
