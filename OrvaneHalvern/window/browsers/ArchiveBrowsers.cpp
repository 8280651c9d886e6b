/*
 * Maps a layout name to a browser widget and supplies the models with a shared file clipboard.
 */
#include "window/browsers/ArchiveBrowsers.h"

#include "window/browsers/ArchiveColumns.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

QWidget* makeArchiveBrowser(WorkspaceModel& model, const QString& layout, bool mini, QWidget* parent) {
    if (layout == QLatin1String("grid")) return new ArchiveGrid(model, mini, parent);
    // In the compact window, or while a query is set, "columns" falls through to the list.
    if (layout == QLatin1String("columns") && !mini && model.query().isEmpty())
        return new ArchiveColumns(model, parent);
    return new ArchiveList(model, mini, parent);
}

void installArchiveBrowsers() {
    // A clipboard that is already set stays in place.
    if (!workspaceServices().sharedClipboard)
        workspaceServices().sharedClipboard = ArchiveFileClipboard::shared();
}

}  // namespace halvern
