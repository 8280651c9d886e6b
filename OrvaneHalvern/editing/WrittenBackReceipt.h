#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "editing/EditCopyRevision.h"

namespace halvern {

// The note beside an edit copy whose content went back into its archive: the copy's revision
// that was written and the process that watched it. Once that process has ended and the copy
// still has exactly that revision, every byte of it is in the archive and storage maintenance
// may remove the copy; a copy edited again after its last write-back, or still watched, stays.
// Stateless; any thread.
//
// File form: one JSON object with exactly "filename", "written" (a revision) and "owner"
// (a process id).
struct WrittenBackReceipt {
    QString filename;
    EditCopyRevision written;
    int32_t owner = 0;

    bool operator==(const WrittenBackReceipt&) const = default;

    // The note's file name in the copy's folder.
    static constexpr const char* name = ".nubrak-written";
    static constexpr size_t readLimit = 16384;

    std::string encode() const;
    static std::optional<WrittenBackReceipt> decode(const std::string& text);

    // Records that `copy` went back into its archive with the revision it has now (0600, over
    // the note of an earlier write-back, which a reader finds whole or not at all). Never fails
    // visibly: without a note the copy is simply kept.
    static void record(const QString& copy, const EditCopyRevision& written) noexcept;

    // The copy in `folder` when its note proves it may be deleted; none otherwise.
    static std::optional<QString> writtenBackCopy(const QString& folder);
};

}  // namespace halvern
