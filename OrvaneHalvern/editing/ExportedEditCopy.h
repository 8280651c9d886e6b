#pragma once
#include <QString>
#include <functional>

#include "editing/EditCopyRevision.h"

namespace halvern {

// A snapshot of an edit copy saved into a folder the user chose, and
// whether it still covers the copy: the copy's revision that was exported,
// the exported file and its revision right after it was moved into place.
struct ExportedEditCopy {
    EditCopyRevision source;
    QString destination;
    EditCopyRevision saved;

    bool operator==(const ExportedEditCopy&) const = default;

    // The stage folder's prefix inside the destination folder; a UUID follows.
    static constexpr const char* stagePrefix = ".tessiva-edit-export-";

    // Copies `copy` into `folder` through a hidden stage folder there,
    // proves the copy did not change while it was read and moves the
    // snapshot in under a free name ("report 2.txt" when "report.txt" is
    // taken) with an exclusive rename. `checkpoint` gets the fraction done
    // (0.0 first, 1.0 last) and cancels by throwing. Blocking, on the calling
    // thread. Throws std::system_error (the system's error with the path),
    // ExportError "编辑副本仍在保存，请重试导出。" or the checkpoint's error;
    // a failure leaves nothing in the folder.
    static ExportedEditCopy exportCopy(const QString& copy, const QString& folder,
                                       const std::function<void(double)>& checkpoint);

    // True only for a present revision equal to `source` while the file at
    // `destination` still has the revision `saved`.
    bool covers(const std::optional<EditCopyRevision>& revision) const;

    // The name tried for the n-th attempt (n from 1): the counter " n"
    // before the extension, the base trimmed by whole characters so the
    // name stays within 255 bytes of UTF-8.
    static QString candidateName(const QString& name, int n);
};

}  // namespace halvern
