/*
 * Keeps one shared table of replaceable callbacks between the browsers and the model, along with
 * small helpers for reaching a model's window, controller and paste folder. The defaults forward
 * to the model or to the file clipboard functions. Callers reach the table by reference through
 * browserCommands(), so replacing an entry changes what later calls do.
 */
#include "window/browsers/BrowserCommands.h"

#include <QMenu>
#include <QWidget>

#include "foundation/HalvernText.h"
#include "window/WindowColors.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

BrowserCommands makeDefaults() {
    BrowserCommands commands;
    commands.activate = [](WorkspaceModel& model, ArchiveNode* node) { model.activate(node); };
    commands.openItem = [](WorkspaceModel& model, ArchiveNode* node) { model.openItem(node); };
    commands.preview = [](WorkspaceModel& model, ArchiveNode* node) { model.preview(node); };
    commands.quickExtractSelection = [](WorkspaceModel& model) { model.quickExtractSelection(); };
    commands.extract = [](WorkspaceModel& model, bool selectionOnly, bool ask) {
        model.extract(selectionOnly, std::nullopt, ask, {});
    };
    commands.deleteSelected = [](WorkspaceModel& model) { model.deleteSelected(); };
    commands.chooseAdd = [](WorkspaceModel& model) { model.chooseAdd(); };
    commands.rename = [](WorkspaceModel& model, ArchiveNode* node, const QString& name) {
        model.rename(node, name);
    };
    commands.renameInWorkspace = [](WorkspaceModel& model, ArchiveNode* node) {
        model.renameInWorkspace(node);
    };
    commands.add = [](WorkspaceModel& model, const QStringList& files, const std::optional<QString>& folder,
                      std::function<void()> done) { model.add(files, folder, std::move(done)); };
    commands.fileDropFolder = [](const WorkspaceModel& model, const std::optional<QString>& over,
                                 const QString& background) {
        return model.fileDropFolder(over, background);
    };
    commands.creationPresenting = [](QWidget*) { return false; };
    commands.canCopyFiles = canCopyMemberFiles;
    commands.copyFiles = copyMemberFiles;
    commands.canPasteFiles = canPasteMemberFiles;
    commands.pasteFiles = pasteMemberFiles;
    return commands;
}

}  // namespace

BrowserCommands& browserCommands() {
    // Built on the first call and kept for the rest of the process. The caller gets the table
    // itself and not a copy, so a replaced entry stays replaced until it is set back.
    static BrowserCommands commands = makeDefaults();
    return commands;
}

WorkspaceController* controllerOf(const WorkspaceModel& model) {
    // The cast gives null both for a missing controller and for one of another class, so callers
    // have to test the result.
    return qobject_cast<WorkspaceController*>(model.controller.data());
}

QWidget* windowOf(const WorkspaceModel& model) { return qobject_cast<QWidget*>(model.window.data()); }

bool creationPresenting(const WorkspaceModel& model) {
    const auto& check = browserCommands().creationPresenting;
    // An emptied hook counts as no overlay. The window passed to it can be null.
    return check && check(windowOf(model));
}

void dismissHoverOf(const WorkspaceModel& model) {
    if (model.controller) model.controller->dismissHover();
}

bool javaShowsAsText(const WorkspaceModel& model, const QString& path) {
    return model.java() && model.java()->supportsText(path);
}

std::optional<QString> pasteTarget(const WorkspaceModel& model, const std::optional<QString>& folder) {
    if (folder) return folder;
    // With the file a.txt active inside docs, the target is docs; with the folder docs itself
    // active, it is docs as well.
    if (const ArchiveNode* node = model.activeNode()) return node->folder ? node->path() : node->parentPath();
    // Search results can come from several folders, so without an active member no single one can
    // be the target.
    if (model.hasSearchResults()) return std::nullopt;
    return model.directory();
}

QAction* addMenuItem(QMenu* menu, const QString& key, std::function<void()> action) {
    QAction* item = menu->addAction(literalMnemonicText(halvernText(key)));
    // The menu is the context of the connection, so the callback is dropped along with the menu.
    QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    return item;
}

}  // namespace halvern
