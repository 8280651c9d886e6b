/*
 * Routes four workspace hooks for quick previews to the shared PreviewFileCache: showing, claiming
 * and hiding through memberServices(), closing through workspaceServices().
 */
#include "previews/PreviewServices.h"

#include "previews/PreviewFileCache.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

void installPreviewFiles() {
    MemberServices& members = memberServices();
    // The cache is looked up inside each hook at call time, so installing them does not touch it.
    members.previewShow = [](const QString& file, const QString& directory, const QUuid& owner) {
        PreviewFileCache::shared().show(file, directory, owner);
    };
    members.previewClaim = [](const QString& file) { PreviewFileCache::shared().claim(file); };
    members.previewHide = [](const QUuid& owner) { PreviewFileCache::shared().hide(owner); };
    workspaceServices().closePreviewFiles = [](const QUuid& owner) {
        PreviewFileCache::shared().close(owner);
    };
}

}  // namespace halvern
