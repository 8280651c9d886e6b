#pragma once
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "workspace/client/ArchiveClient.h"

namespace halvern {

// This archive of a batch was skipped (its window was busy).
class BatchSkipped : public std::exception {
public:
    const char* what() const noexcept override { return "skipped"; }
};

// What a window needs of the batch extraction that gives it one archive:
// its password handling and its extraction. The calls return at once; the
// work runs off the GUI thread and `done` comes back on the GUI thread.
class WorkspaceBatch {
public:
    virtual ~WorkspaceBatch() = default;

    using Progress = ArchiveClient::ProgressCallback;  // called from background threads

    // Runs `body` with the
    // batch's passwords (shared typed and saved ones, then its prompt) until
    // it succeeds; `done` gets no error and the password that worked, or the
    // error (cancellation included).
    virtual void authorize(
        const QString& archive, const std::optional<QString>& initial, Progress progress,
        std::function<void(const std::optional<QString>& password)> body,
        std::function<void(std::exception_ptr error, std::optional<QString> password)> done) = 0;

    // Extracts the whole
    // archive into `destination` through the batch's password handling and
    // staging; `done` gets no error and the password to keep, or the error.
    virtual void extract(
        const QString& archive, const QString& destination, const std::optional<QString>& initial,
        Progress progress,
        std::function<void(std::exception_ptr error, std::optional<QString> password)> done) = 0;

    // Cancels the batch's running work.
    virtual void cancel() = 0;
};

}  // namespace halvern
