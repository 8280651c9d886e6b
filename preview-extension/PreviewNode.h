#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace halvern::preview {

// One member or folder of the listing tree. Shared between the tree cache and
// every window that shows the tree; never changed once the tree is finished.
struct HalvernPreviewNode {
    QString name;                          // the raw component, hostile characters as spaces
    QString entryPath;                     // built from display names
    std::optional<QString> thumbnailPath;  // the stored path, on thumbnail candidates only
    bool directory = false;
    qint64 fileSize = -1;
    // Sorted once the tree is finished; while it is built, in the archive's order.
    QList<std::shared_ptr<HalvernPreviewNode>> children;
    // The working index while the tree is built, keyed by raw component.
    std::unique_ptr<QHash<QString, std::shared_ptr<HalvernPreviewNode>>> building;
};
using NodePtr = std::shared_ptr<HalvernPreviewNode>;

// The cancellation token: set on the GUI thread, read by background threads.
struct HalvernPreviewRequest {
    std::atomic<bool> cancelled{false};
};
using RequestPtr = std::shared_ptr<HalvernPreviewRequest>;

using Cancelled = std::function<bool()>;

// Every code point of categories Cc and Cf and the bidirectional embeddings,
// overrides and isolates becomes one space; nothing is removed.
QString displayName(const QString& raw);

// Image and document suffixes whose members get pictures.
bool supportsThumbnail(const QString& path);

// Sorts the children of the node and all folders below and drops their
// building indexes; false when cancelled.
bool finishTree(HalvernPreviewNode& node, const Cancelled& cancelled);

}  // namespace halvern::preview
