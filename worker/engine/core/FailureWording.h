#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/SynchronousArchiveContext.h"
#include "protocol/UserText.h"

// The one place where what the system, libarchive and the tools say about a failure becomes the
// user's text: errno values, std::filesystem errors, 7zz's "System ERROR … errno=N" and "Cannot
// open the file as … archive", bsdtar's and libarchive's words. A user text may name the
// archive, the destination or a member, never a stage, a scratch folder or the temporary base,
// and never a whole long path: a name is its last component.
namespace tessiva::ArchiveEngine {

// What an operation does with the disk, which decides how a full disk is told.
enum class FailureActivity { reading, extracting, writing };

// The operation a failure belongs to: what it does, the archive, and for an extraction the
// destination folder.
struct FailureSubject {
    FailureActivity activity = FailureActivity::reading;
    std::filesystem::path archive;
    std::optional<std::filesystem::path> destination;
};

// Bound by every engine operation the worker runs; read where a failure is worded.
inline const SynchronousArchiveContext<FailureSubject>& failureSubjectContext() {
    static const SynchronousArchiveContext<FailureSubject> context;
    return context;
}

// The text for the system error `error` met at path (empty when unknown), as the bound subject
// frames it. Always a user text: an error without a text of its own is named by its symbol.
UserText systemFailureText(int error, const std::filesystem::path& path = {});

// The text for what a tool or libarchive said, when it says something the project words itself:
// an errno, a system error's description, a file that is no archive, an archive cut short.
// Password failures are the caller's to recognise first.
std::optional<UserText> recognisedToolText(std::string_view text);

// The name a user text gives for path: the last component of its part inside any private stage,
// else of the path itself; the subject's destination or archive when nothing else is left.
std::string shownName(const std::filesystem::path& path);

// Rethrows the exception being handled, a system or file-system error as EngineFailure with
// its user text; everything else (user texts, safety limits, cancellation) unchanged.
[[noreturn]] void rethrowWorded();

// Runs body with subject bound; a system or file-system error it throws leaves as the user's
// text.
template <class Body>
decltype(auto) withFailureWording(FailureSubject subject, Body&& body) {
    return failureSubjectContext().withValue(std::move(subject), [&]() -> decltype(auto) {
        try {
            return std::forward<Body>(body)();
        } catch (...) {
            rethrowWorded();
        }
    });
}

}  // namespace tessiva::ArchiveEngine
