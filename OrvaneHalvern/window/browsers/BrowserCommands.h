#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace halvern {

class ArchiveNode;
class WorkspaceController;
class WorkspaceModel;

// The model operations the three browsers call, gathered in one place. Each
// is a hook whose default is the model's own operation (tests record them
// instead). GUI thread only.
struct BrowserCommands {
    // A double click on a member: a folder opens in place, an archive opens
    // nested, any other member previews or opens after the setting. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> activate;
    // Opens a member in its default application (an editable archive's member
    // through the edit-copy path). Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> openItem;
    // Previews a member, or the single selected one when null. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> preview;
    // Extracts the selected members to the default destination without asking. Default: the model's.
    std::function<void(WorkspaceModel& model)> quickExtractSelection;
    // Extracts the selection (or the whole archive) to the default destination,
    // or asks for one when `ask` holds. Default: the model's.
    std::function<void(WorkspaceModel& model, bool selectionOnly, bool ask)> extract;
    // Removes the selected members from the archive after confirmation. Default: the model's.
    std::function<void(WorkspaceModel& model)> deleteSelected;
    // Lets the user choose files and adds them to the current folder. Default: the model's.
    std::function<void(WorkspaceModel& model)> chooseAdd;
    // Renames a member; the model owns every check of the new name. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node, const QString& name)> rename;
    // A rename asked for in the compact window: it continues in the full one,
    // which has the inline field. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> renameInWorkspace;
    // Adds files (absolute paths) into a folder of the archive
    // (none: the current folder), through the import planner. Default: the model's.
    std::function<void(WorkspaceModel& model, const QStringList& files, const std::optional<QString>& folder,
                       std::function<void()> done)>
        add;
    // The folder that receives files dropped over a row (`over`) or the
    // background of `background`; none when the window takes no drop there. Default: the model's.
    std::function<std::optional<QString>(const WorkspaceModel& model, const std::optional<QString>& over,
                                         const QString& background)>
        fileDropFolder;
    // True while the creation dialog lies over the window as an overlay, so the
    // browsers leave every key and menu alone. Default: false.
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

// Adds an item to a browser's context menu: its title is the text of `key`
// (an ampersand in it stays a character), `action` runs when it is chosen.
QAction* addMenuItem(QMenu* menu, const QString& key, std::function<void()> action);

// The folder that copied files are pasted into (none: refused), before the
// drop-folder check.
std::optional<QString> pasteTarget(const WorkspaceModel& model, const std::optional<QString>& folder);

}  // namespace halvern
