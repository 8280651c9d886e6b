#include "preview-extension/PreviewCache.h"

namespace halvern::preview {

LruCache<CachedTree>& previewCache() {
    static LruCache<CachedTree> cache(12, 40000);
    return cache;
}

LruCache<QImage>& thumbnailCache() {
    static LruCache<QImage> cache(384, 8 * 1024 * 1024);
    return cache;
}

}  // namespace halvern::preview
