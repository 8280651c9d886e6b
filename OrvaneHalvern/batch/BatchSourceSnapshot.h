#pragma once
#include <QSet>
#include <QString>
#include <optional>

#include "workspace/extraction/ExtractionSources.h"

namespace halvern {

// What a batch records of an archive before extracting it: its first volume,
// whether it is a volume set, the names of the set's files and their stamps,
// so that afterwards it can tell whether the files changed and which of them
// the extraction really read. Nothing here throws; every call looks at the
// file system afresh and may run on any thread.
struct BatchSourceSnapshot {
    QString first;
    bool multipart = false;
    QSet<QString> names;
    // None when the family is empty or holds anything but regular files.
    std::optional<ExtractionSources> stamps;

    // The snapshot of the archive `archive` (any of its volumes).
    static BatchSourceSnapshot of(const QString& archive);

    // The set is still made of the same names (and still is or is not a set).
    bool sameFamily() const;
    // The family changed, or a file of it no longer has its stamp.
    bool changed() const;
    // The recorded files the archive reads (for a set: as the worker reports,
    // with this password), when they are all still unchanged; none otherwise.
    // A set makes one worker request: never on the GUI thread.
    std::optional<ExtractionSources> usedSources(const std::optional<QString>& password) const;
};

}  // namespace halvern
