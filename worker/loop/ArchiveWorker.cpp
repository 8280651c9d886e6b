#include "loop/ArchiveWorker.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/EngineSettings.h"
#include "loop/FailureText.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"
#include "protocol/UserText.h"
#include "protocol/WorkerLifetime.h"

namespace tessiva {

namespace ArchiveWorker {

void checkListingCaps(const std::vector<ArchiveEntry>& rows) {
    if (rows.size() > listingRowLimit) throw ArchiveIPCError(userText(listingTooLargeMessage));
    std::size_t bytes = 0;
    for (const auto& row : rows) {
        bytes += row.path.size();
        if (bytes > listingPathByteLimit) throw ArchiveIPCError(userText(listingTooLargeMessage));
    }
}

void publishSettings(const ArchiveRequest& request) {
    using namespace ArchiveEngine;
    setSetting(exclusionsKey, request.exclusions);
    setSetting(excludeMacMetadataKey, request.excludeMacMetadata);
    setSetting(skipDMGVerificationKey, request.skipDMGVerification);
    setSetting(maxArchiveCoresKey, request.maxArchiveCores.value_or(0));
}

namespace {

std::vector<TransferEntry> transferEntries(std::vector<ArchiveEntry> rows) {
    std::vector<TransferEntry> entries;
    entries.reserve(rows.size());
    for (auto& row : rows)
        entries.push_back(TransferEntry{std::move(row.path), row.isDirectory, row.size, row.modified});
    return entries;
}

struct Dispatch {
    EngineOperations& engine;
    const std::optional<std::string>& password;

    ArchiveReply operator()(const ArchiveOrder::Info& o) const {
        return ArchiveReply::Details{engine.info(o.archive, password)};
    }
    ArchiveReply operator()(const ArchiveOrder::SourceVolumes& o) const {
        return ArchiveReply::Files{engine.sourceVolumes(o.archive, password)};
    }
    ArchiveReply operator()(const ArchiveOrder::SetComment& o) const {
        engine.setComment(o.archive, o.comment);
        return ArchiveReply::Success{};
    }
    ArchiveReply operator()(const ArchiveOrder::List& o) const {
        auto rows = engine.list(o.archive, password);
        checkListingCaps(rows);
        return ArchiveReply::Entries{transferEntries(std::move(rows))};
    }
    ArchiveReply operator()(const ArchiveOrder::Extract& o) const {
        return ArchiveReply::Files{engine.extract(o.archive, o.paths, o.destination, password)};
    }
    ArchiveReply operator()(const ArchiveOrder::ExportAll& o) const {
        // The disk-image layout only applies to disk images; the question is not
        // even asked when the layout was not requested.
        EngineExportFilter filter{o.auxiliary, o.diskLayout && engine.isDiskImage(o.archive)};
        auto files = ArchiveEngine::exportFilter().withValue(
            filter, [&] { return engine.extract(o.archive, {}, o.destination, password); });
        return ArchiveReply::Files{std::move(files)};
    }
    ArchiveReply operator()(const ArchiveOrder::Create& o) const {
        engine.create(o.inputs, o.target, o.format, o.level, password, o.volumeMB, o.excludeMacMetadata);
        return ArchiveReply::Success{};
    }
    ArchiveReply operator()(const ArchiveOrder::Update& o) const {
        engine.update(o.archive, o.adding, o.removing, password);
        return ArchiveReply::Success{};
    }
    ArchiveReply operator()(const ArchiveOrder::Rename& o) const {
        engine.rename(o.archive, o.from, o.to, password);
        return ArchiveReply::Success{};
    }
    ArchiveReply operator()(const ArchiveOrder::Put& o) const {
        engine.put(o.files, o.folder, o.archive, password);
        return ArchiveReply::Success{};
    }
    ArchiveReply operator()(const ArchiveOrder::ImportItems& o) const {
        engine.importItems(o.items, o.folder, o.archive, password);
        return ArchiveReply::Success{};
    }
};

}  // namespace

ArchiveReply execute(EngineOperations& engine, const ArchiveRequest& request) {
    Task::checkCancellation();
    return std::visit(Dispatch{engine, request.password}, request.order.value);
}

bool ProgressThrottle::admit(double now) {
    if (now - last_ < progressInterval) return false;
    last_ = now;
    return true;
}

}  // namespace ArchiveWorker

namespace {

constexpr int widePipe = 1 << 20;  // the default /proc/sys/fs/pipe-max-size

double uptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything written to the output goes through here, one frame at a time.
class Replies {
public:
    explicit Replies(int fd) : fd_(fd) {}

    // Throws what the channel throws.
    void write(const ArchiveReply& reply) {
        std::lock_guard guard(lock_);
        ArchiveChannel::write(reply, fd_, ArchiveChannel::replyLimit);
    }

    void writeIgnoringErrors(const ArchiveReply& reply) {
        try {
            write(reply);
        } catch (...) {
        }
    }

    // A member path (no text) or a stage text with its key.
    void progress(const std::string& label, std::optional<UserText> text, int64_t done, int64_t total) {
        std::lock_guard guard(lock_);
        if (!throttle_.admit(uptime())) return;
        try {
            ArchiveChannel::write(ArchiveReply::Progress{label, done, total, std::move(text)}, fd_,
                                  ArchiveChannel::replyLimit);
        } catch (...) {
        }
    }

    void fatal() { writeIgnoringErrors(ArchiveWorker::fixedFailure()); }

private:
    int fd_;
    std::mutex lock_;
    ArchiveWorker::ProgressThrottle throttle_;
};

// The application has ended: the end of standard input that comes with it cancels the
// order, and this is the deadline for that, in case the order is where no cancellation
// reaches it. The alarm's default action ends the process.
extern "C" void parentEnded(int) { ::alarm(parentEndedGraceSeconds); }

// The process settings every worker starts with: broken pipes become write
// errors; the application's end sets a deadline; libarchive needs a UTF-8 locale
// to hand out UTF-8 names; a fixed TZ keeps glibc from checking /etc/localtime
// again on every time conversion.
void prepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction ended {};
    ended.sa_handler = parentEnded;
    ended.sa_flags = SA_RESTART;
    sigemptyset(&ended.sa_mask);
    ::sigaction(parentEndedSignal, &ended, nullptr);
    struct sigaction deadline {};
    deadline.sa_handler = SIG_DFL;
    sigemptyset(&deadline.sa_mask);
    ::sigaction(SIGALRM, &deadline, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 1);
    ::tzset();
}

// Blocks until one byte, the end of input or a read error arrives on fd, then
// cancels. Runs detached until the process exits.
void watchForCancellation(int fd, CancellationToken token) {
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        char byte;
        ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;
    }
    token.cancel();
}

struct Outcome {
    std::optional<ArchiveReply> reply;
    std::exception_ptr error;
};

}  // namespace

int runWorker(EngineOperations& engine, int input, int output) {
    prepareProcess();
    // A listing's reply runs to megabytes: through the default 64 KiB pipe every 64 KiB is a
    // wait for the reader to drain it, and on a busy machine each wait is a trip through the
    // scheduler. The widest pipe the system allows an unprivileged process takes a 10,000-row
    // reply in one write. Nothing depends on it: any other output keeps its size.
    (void)::fcntl(output, F_SETPIPE_SZ, widePipe);
    Replies replies(output);

    ArchiveRequest request;
    try {
        request = ArchiveChannel::read<ArchiveRequest>(input, ArchiveChannel::requestLimit);
    } catch (...) {
        replies.fatal();
        return 1;
    }
    if (request.version != ArchiveRequest::currentVersion) {
        replies.fatal();
        return 1;
    }

    ArchiveWorker::publishSettings(request);

    CancellationToken token;
    ArchiveEngine::TemporaryCallback temporary = [&replies](const std::filesystem::path& folder) {
        try {
            replies.write(ArchiveReply::Temporary{folder});
        } catch (...) {
        }
    };
    ArchiveEngine::ProgressCallback progress = [&replies](const std::string& label, int64_t done,
                                                          int64_t total) {
        replies.progress(label, std::nullopt, done, total);
    };
    ArchiveEngine::StageCallback stage = [&replies](const UserText& text, int64_t done, int64_t total) {
        replies.progress(text.message(), text, done, total);
    };

    Outcome outcome;
    auto body = [&] {
        try {
            outcome.reply = Task::cancellationContext().withValue(token, [&] {
                return ArchiveEngine::temporaryContext().withValue(temporary, [&] {
                    return ArchiveEngine::progressContext().withValue(progress, [&] {
                        return ArchiveEngine::stageContext().withValue(
                            stage, [&] { return ArchiveWorker::execute(engine, request); });
                    });
                });
            });
        } catch (...) {
            outcome.error = std::current_exception();
        }
    };
    try {
        std::thread(watchForCancellation, input, token).detach();
    } catch (...) {
        // Without a watcher the order still runs; it just cannot be cancelled.
    }
    // The order runs here: a thread of its own would only be waited for, and on a busy
    // machine each hand-over between threads is a wait for the scheduler.
    body();

    std::exception_ptr error = outcome.error;
    if (!error) {
        try {
            replies.write(*outcome.reply);
            return 0;
        } catch (...) {
            error = std::current_exception();
        }
    }

    ArchiveReply final;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        final = ArchiveReply::Cancelled{};
    } catch (const EngineFailure& failure) {
        final = ArchiveWorker::failureReply(failure.what(), failure.text(), request.password);
    } catch (const ArchiveSafetyError& failure) {
        final = ArchiveWorker::failureReply(failure.what(), failure.text(), request.password);
    } catch (const ArchiveIPCError& failure) {
        final = ArchiveWorker::failureReply(failure.what(), failure.text(), request.password);
    } catch (const std::exception& failure) {
        // Another library's error: its message as it stands, with no key to word it by.
        final = ArchiveWorker::failureReply(failure.what(), std::nullopt, request.password);
    } catch (...) {
        final = ArchiveWorker::fixedFailure();
    }
    try {
        replies.write(final);
        return 0;
    } catch (...) {
    }
    replies.fatal();
    return 1;
}

}  // namespace tessiva
