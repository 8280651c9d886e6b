#pragma once
#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>
#include <functional>

#include "preview-extension/PreviewCache.h"
#include "preview-extension/PreviewNode.h"

namespace halvern::preview {

// Reads up to 32 small members out of the archive within 2 s and 16 MiB and
// delivers a picture of at most 64 pixels for each one it can make, on the
// reading thread. Fails silently.
void HalvernReadThumbnails(const QString& path, const QString& fingerprint, const QSet<QString>& paths,
                           const Cancelled& cancelled,
                           const std::function<void(const QString&, const QImage&)>& deliver);

// Member pictures, keyed by fingerprint + "|" + thumbnail path.
LruCache<QImage>& thumbnailCache();
constexpr qint64 thumbnailCost = 16384;

// The picture of member bytes, or a null image; the path selects PDF or image.
QImage render(const QByteArray& data, const QString& path);

}  // namespace halvern::preview
