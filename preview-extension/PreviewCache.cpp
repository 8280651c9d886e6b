/*
 * Holds the one process-wide tree cache, limited to 12 trees.
 */
#include "preview-extension/PreviewCache.h"

namespace halvern::preview {

LruCache<CachedTree>& previewCache() {
    static LruCache<CachedTree> cache(12, 40000);
    return cache;
}

}  // namespace halvern::preview
