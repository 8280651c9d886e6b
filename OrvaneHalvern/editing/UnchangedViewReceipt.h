#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "editing/EditCopyRevision.h"

namespace halvern {

// The proof beside an edit copy that was only looked at: where it came from
// and the exact states of the source archive and the copy when it was
// opened, and the two processes involved. Storage maintenance may remove a
// copy whose receipt proves that nothing has changed for more than a week
// and both processes are gone. Stateless; any thread.
//
// File form: one JSON object with exactly "source" (the file URL of the
// archive), "original" and "initial" (revisions), "filename", "owner" and
// "viewer" (process ids).
struct UnchangedViewReceipt {
    QString source;  // file URL text
    EditCopyRevision original;
    QString filename;
    EditCopyRevision initial;
    int32_t owner = 0;
    int32_t viewer = 0;

    bool operator==(const UnchangedViewReceipt&) const = default;

    // The receipt's file name in the copy's folder.
    static constexpr const char* name = ".nubrak-view";
    // A receipt larger than this is never read.
    static constexpr size_t readLimit = 16384;
    // The age a receipt must exceed, in seconds.
    static constexpr int64_t maximumAge = 604800;

    std::string encode() const;
    static std::optional<UnchangedViewReceipt> decode(const std::string& text);

    // Writes the receipt of `file` (0600, never over an existing one) when
    // the viewer's id is above 1. Never fails visibly.
    static void record(const QString& sourcePath, const EditCopyRevision& original, const QString& file,
                       const EditCopyRevision& initial, int32_t viewer) noexcept;

    // The copy in `folder` when its receipt proves it may be deleted; none otherwise.
    static std::optional<QString> expiredCopy(const QString& folder);
};

}  // namespace halvern
