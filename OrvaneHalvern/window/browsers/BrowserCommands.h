#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace halvern {

class ArchiveNode;
class WorkspaceController;
class WorkspaceModel;

// The model operations the three browsers call, gathered in one place. Each
// is a hook whose default is the model's own operation (tests record them
// instead). GUI thread only.
struct BrowserCommands {
    // activate(_:): a double click. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> activate;
    // openItem(_:). Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> openItem;
    // preview(_:): a member, or the single selected one when null. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> preview;
    // quickExtractSelection(). Default: the model's.
    std::function<void(WorkspaceModel& model)> quickExtractSelection;
    // extract(selectionOnly:to:ask:completion:) with no destination and no
    // completion. Default: the model's.
    std::function<void(WorkspaceModel& model, bool selectionOnly, bool ask)> extract;
    // deleteSelected(). Default: the model's.
    std::function<void(WorkspaceModel& model)> deleteSelected;
    // chooseAdd(). Default: the model's.
    std::function<void(WorkspaceModel& model)> chooseAdd;
    // rename(_:to:): owns every check of the new name. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node, const QString& name)> rename;
    // renameInWorkspace(_:): from the compact window, the rename continues in
    // the full one. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> renameInWorkspace;
    // add(_:folder:done:): files (absolute paths) into a folder of the archive
    // (none: the current folder), through the import planner. Default: the model's.
    std::function<void(WorkspaceModel& model, const QStringList& files, const std::optional<QString>& folder,
                       std::function<void()> done)>
        add;
    // fileDropFolder(over:background:): the folder that receives dropped
    // files, none when the window takes no drop there. Default: the model's.
    std::function<std::optional<QString>(const WorkspaceModel& model, const std::optional<QString>& over,
                                         const QString& background)>
        fileDropFolder;
    // CompressionDialog.isPresenting(in:): a creation overlay lies over the
    // window, so the browsers leave every key and menu alone. Default: false.
    std::function<bool(QWidget* window)> creationPresenting;

    // Copy and paste of members as files (through the file clipboard).
    std::function<bool(const WorkspaceModel& model)> canCopyFiles;
    std::function<void(WorkspaceModel& model)> copyFiles;
    std::function<bool(const WorkspaceModel& model, const std::optional<QString>& folder)> canPasteFiles;
    std::function<void(WorkspaceModel& model, const std::optional<QString>& folder)> pasteFiles;
};

BrowserCommands& browserCommands();

// The window controller of a model, when it is the archive window's own.
WorkspaceController* controllerOf(const WorkspaceModel& model);
// The window of a model (its top-level widget), when it has one.
QWidget* windowOf(const WorkspaceModel& model);
// True when a creation overlay is shown over the model's window.
bool creationPresenting(const WorkspaceModel& model);
// The window controller's dismissHover(), when there is a controller.
void dismissHoverOf(const WorkspaceModel& model);

// True while a Java session is open and it shows this member as text.
bool javaShowsAsText(const WorkspaceModel& model, const QString& path);

// The folder that copied files are pasted into (none: refused), before the
// drop-folder check.
std::optional<QString> pasteTarget(const WorkspaceModel& model, const std::optional<QString>& folder);

}  // namespace halvern
