#pragma once
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "engine/core/EngineOperations.h"
#include "protocol/ArchiveReply.h"
#include "protocol/ArchiveRequest.h"
#include "protocol/UserText.h"

namespace tessiva {

// The worker program: reads one request from input, runs its order through
// engine on a thread of its own with the progress, temporary-folder and
// cancellation contexts bound, writes progress, temporary and one final reply to
// output and returns the exit status (0 after any final reply; 1 when the request
// could not be read or no final reply could be written). A byte or the end of
// input on input while the order runs cancels it.
int runWorker(EngineOperations& engine, int input = 0, int output = 1);

namespace ArchiveWorker {

inline constexpr const char* fixedFailureMessage = TESSIVA_TEXT("归档工作进程无法处理请求。");
inline constexpr const char* listingTooLargeMessage = TESSIVA_TEXT("目录内容超过工作进程可传回的范围。");
inline constexpr std::size_t listingRowLimit = 400'000;
inline constexpr std::size_t listingPathByteLimit = 41'943'040;
// Shortest gap between two written progress replies, in seconds.
inline constexpr double progressInterval = 0.12;

// Throws ArchiveIPCError(listingTooLargeMessage) when rows is above either limit.
void checkListingCaps(const std::vector<ArchiveEntry>& rows);

// Publishes the request's four options as process-wide engine settings.
void publishSettings(const ArchiveRequest& request);

// Runs the request's order in engine on the calling thread and returns its final
// reply. Throws what the engine or the caps throw, and CancellationError when
// the task is cancelled before it starts.
ArchiveReply execute(EngineOperations& engine, const ArchiveRequest& request);

// Lets through the first report and then at most one per progressInterval.
class ProgressThrottle {
public:
    // now: seconds of a monotonic clock. True when a report at now is written.
    bool admit(double now);

private:
    double last_ = -std::numeric_limits<double>::infinity();
};

}  // namespace ArchiveWorker
}  // namespace tessiva
