#pragma once
#include <QString>
#include <atomic>
#include <optional>

#include "preview-extension/PreviewNode.h"

namespace halvern::preview {

// The reader's error: its domain and code 1, or the cancel error (code 3072).
struct PreviewError {
    QString domain;
    int code = 0;
    QString message;
    bool isCancel() const { return code == 3072; }
};
PreviewError previewError(const QString& message);
PreviewError cancelError();

// Counted so the tests can tell a cache hit from a read.
struct ReaderCounters {
    std::atomic<int> opens{0};
    std::atomic<int> readers{0};
};
ReaderCounters& readerCounters();

// "path|dev:ino:size:mtime_s:mtime_ns:ctime_s:ctime_ns", or nullopt when the
// path cannot be examined or is not a regular file (symbolic links followed).
std::optional<QString> HalvernPreviewFingerprint(const QString& path);

// The member path as text: the UTF-8 name, else the raw one; 1 to 4,096 bytes of
// valid UTF-8, else none.
std::optional<QString> entryPathText(const char* utf8, const char* raw);

// Reads the listing of the archive at `path` within fixed limits. The root on
// success (summary set, in the interface language; `complete` tells whether
// the whole listing was read), none on failure (error set).
NodePtr HalvernReadPreview(const QString& path, const Cancelled& cancelled, QString* summary,
                           PreviewError* error, bool* complete = nullptr);

}  // namespace halvern::preview
