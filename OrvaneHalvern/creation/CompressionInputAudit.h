#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace halvern {

// What a creation would take in: total size and item count, how much could not be read, and
// with the Windows rules on, the names that would trip up Windows users. inspect() is the walk:
// one pass with an explicit work list, each folder listed once in its names' byte order with
// every entry's status read beside the listing (links not followed), so the same tree gives
// the same warnings in the same order however it was built.
struct CompressionInputAudit {
    static constexpr int keptWarnings = 18;

    int64_t size = 0;  // regular files' sizes, saturating
    int64_t examined = 0;
    int64_t warningCount = 0;
    QStringList warnings;  // the first 18: relative path + " · " + message
    int64_t unreadable = 0;

    // Throws only tessiva::CancellationError. rules: shell patterns matched (fnmatch, flags 0)
    // against folder entries' names; sources are never left out.
    static CompressionInputAudit inspect(const QStringList& sources, bool windows, bool ignoreMetadata,
                                         const QStringList& rules);
    void warn(const QString& relativePath, const QString& message);

    // The Windows name problems of one item, in the order they are reported (looked-up
    // messages); relativePath is the item's path below the chosen sources.
    static QStringList nameProblems(const QString& name, const QString& relativePath);
    // The key under which two sibling names collide on Windows: NFC, upper case, trailing dots
    // and spaces removed.
    static QString collisionKey(const QString& name);
    static bool isMetadataName(const QString& name);
};

}  // namespace halvern
