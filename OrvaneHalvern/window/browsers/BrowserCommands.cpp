#include "window/browsers/BrowserCommands.h"

#include <QWidget>

#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "workspace/ArchiveNode.h"
#include "workspace/WorkspaceModel.h"

namespace halvern {

namespace {

std::optional<QString> defaultDropFolder(const WorkspaceModel& model, const std::optional<QString>& over,
                                         const QString& background)
{
    if (model.mini() || !model.supportsEditing() || model.busy()) return std::nullopt;
    // The window's own drags never drop back into the archive.
    if (const WorkspaceController* controller = controllerOf(model); controller && controller->dragging())
        return std::nullopt;
    const QString target = over.value_or(background);
    const ArchiveNode* node = model.index().node(target);
    if (!node || !node->folder) return std::nullopt;
    return target;
}

void defaultRenameInWorkspace(WorkspaceModel& model, ArchiveNode* node)
{
    if (!node || !model.mini() || !model.supportsEditing() || model.busy()) return;
    model.setSelected({node->path()});
    if (WorkspaceController* controller = controllerOf(model)) controller->setMini(false, true);
    model.setRenameInWorkspacePath(node->path());
}

BrowserCommands makeDefaults()
{
    BrowserCommands commands;
    commands.activate = [](WorkspaceModel& model, ArchiveNode* node) { model.activate(node); };
    commands.openItem = [](WorkspaceModel& model, ArchiveNode* node) { model.openItem(node); };
    commands.preview = [](WorkspaceModel& model, ArchiveNode* node) { model.preview(node); };
    commands.quickExtractSelection = [](WorkspaceModel& model) { model.quickExtractSelection(); };
    commands.extract = [](WorkspaceModel& model, bool selectionOnly, bool ask) {
        model.extract(selectionOnly, std::nullopt, ask, {});
    };
    commands.deleteSelected = [](WorkspaceModel& model) {
        if (windowServices().deleteSelected) windowServices().deleteSelected(model);
    };
    commands.chooseAdd = [](WorkspaceModel& model) {
        if (windowServices().chooseAdd) windowServices().chooseAdd(model);
    };
    commands.rename = [](WorkspaceModel&, ArchiveNode*, const QString&) {};
    commands.renameInWorkspace = defaultRenameInWorkspace;
    commands.add = [](WorkspaceModel&, const QStringList&, const std::optional<QString>&, std::function<void()>) {};
    commands.fileDropFolder = defaultDropFolder;
    commands.creationPresenting = [](QWidget*) { return false; };
    commands.canCopyFiles = canCopyMemberFiles;
    commands.copyFiles = copyMemberFiles;
    commands.canPasteFiles = canPasteMemberFiles;
    commands.pasteFiles = pasteMemberFiles;
    return commands;
}

}  // namespace

BrowserCommands& browserCommands()
{
    static BrowserCommands commands = makeDefaults();
    return commands;
}

WorkspaceController* controllerOf(const WorkspaceModel& model)
{
    return qobject_cast<WorkspaceController*>(model.controller.data());
}

QWidget* windowOf(const WorkspaceModel& model) { return qobject_cast<QWidget*>(model.window.data()); }

bool creationPresenting(const WorkspaceModel& model)
{
    const auto& check = browserCommands().creationPresenting;
    return check && check(windowOf(model));
}

void dismissHoverOf(const WorkspaceModel& model)
{
    if (model.controller) model.controller->dismissHover();
}

bool javaShowsAsText(const WorkspaceModel& model, const QString& path)
{
    return model.java() && model.java()->supportsText(path);
}

std::optional<QString> pasteTarget(const WorkspaceModel& model, const std::optional<QString>& folder)
{
    if (folder) return folder;
    if (const ArchiveNode* node = model.activeNode()) return node->folder ? node->path() : node->parentPath();
    if (model.hasSearchResults()) return std::nullopt;
    return model.directory();
}

}  // namespace halvern
