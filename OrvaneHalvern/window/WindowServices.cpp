/*
 * Holds the one table of hooks through which the window reaches other subsystems, filled with
 * defaults on first use. Some defaults forward to the model or the preview cache, others are
 * neutral answers that let the window work without a neighbour. A default that needs another hook
 * looks it up through windowServices() when it runs, so a replacement installed later takes
 * effect.
 */
#include "window/WindowServices.h"

#include <QWidget>

#include "foundation/ArchiveTypes.h"
#include "previews/PreviewFileCache.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// Opens local files in order and skips other URLs without using up the first place. With three
// files and an empty, idle window, the first loads here and two go to openWindow; if the window
// has an archive or is busy, all three go there.
void openAsFromHome(const QList<QUrl>& urls, WorkspaceController& controller) {
    bool first = true;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (first && controller.model().archive().isEmpty() && !controller.model().busy()) {
            controller.model().openedFromHome = true;
            controller.model().load(path);
        } else if (windowServices().openWindow) {
            windowServices().openWindow(path);
        }
        first = false;
    }
}

// openWindow and the Java hooks are left empty, so they have to be tested before a call, as
// openAsFromHome() does.
WindowServices makeDefaults() {
    WindowServices services;
    // A blank page: the home page is the shell's (installHomePage).
    services.makeHome = [](WorkspaceController&, QWidget* parent) -> QWidget* { return new QWidget(parent); };
    services.openArchives = openAsFromHome;
    services.receiveDrop = [](const QList<QUrl>& urls, WorkspaceController& controller) {
        if (urls.isEmpty()) return;
        for (const QUrl& url : urls)
            if (!isArchiveURL(url)) return;  // starting a new archive belongs to the creation work
        windowServices().openArchives(urls, controller);
    };
    services.cancelCreationOverlay = [](QWidget*) { return false; };
    services.batchCompressionActive = [](QObject*) { return false; };
    services.cancelBatchCompression = [](QObject*) {};
    services.holdForClose = [](WorkspaceEditWatch&) {};
    services.releaseCloseHold = [](WorkspaceEditWatch&) {};
    services.confirmClosing = [](const std::vector<std::shared_ptr<WorkspaceEditWatch>>&, bool) {
        return true;
    };
    services.hidePreviewFiles = [](const QUuid& owner) { PreviewFileCache::shared().hide(owner); };
    services.makeBrowser = makeArchiveBrowser;
    services.makeQuickActionButton = [](WorkspaceModel&, QWidget*) -> QWidget* { return nullptr; };
    services.extractAll = [](WorkspaceModel& model) { model.extract(false); };
    services.previewSelection = [](WorkspaceModel& model) { model.preview(nullptr); };
    services.deleteSelected = [](WorkspaceModel& model) { model.deleteSelected(); };
    services.renameDocument = [](WorkspaceModel& model, const QString& name) { model.renameDocument(name); };
    services.chooseAdd = [](WorkspaceModel& model) { model.chooseAdd(); };
    services.activate = [](WorkspaceModel& model, ArchiveNode* node) { model.activate(node); };
    return services;
}

}  // namespace

WindowServices& windowServices() {
    // The table is built during the first call. The defaults may call windowServices() in their
    // bodies because none of them runs while it is being built. Callers get the shared object
    // itself, so assigning a hook changes it for all windows.
    static WindowServices services = makeDefaults();
    return services;
}

}  // namespace halvern
