#pragma once
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QWidget;

namespace halvern {

class ArchiveNode;
class WorkspaceController;
class WorkspaceEditWatch;
class WorkspaceModel;

// What the archive window uses of subsystems that plug in later (the
// application shell's home page and drop handling, the creation dialog and
// batch compression, the edit-copy watcher, the preview file cache, the quick
// actions), and the model's member actions as the window's buttons call
// them (so a test or a neighbour can stand in). Each neighbour installs its own hook when it starts;
// until then the defaults noted here hold. GUI thread only.
struct WindowServices {
    // The home page shown on the landing page of an empty window. Default: a
    // blank page (the application installs its home page).
    std::function<QWidget*(WorkspaceController& controller, QWidget* parent)> makeHome;
    // The file URLs dropped on the landing page, in drop order. Default: the archives among them open
    // (openArchives) when every URL names an archive; otherwise nothing.
    std::function<void(const QList<QUrl>& urls, WorkspaceController& controller)> receiveDrop;
    // Opens archives as the home page does. Default: the first one in this
    // window, every other one in a window of its own (openWindow).
    std::function<void(const QList<QUrl>& urls, WorkspaceController& controller)> openArchives;
    // Makes, shows and returns a new archive window loading `path`. Default: none.
    std::function<void(const QString& path)> openWindow;

    // Cancels the creation dialog when it lies over the window as an overlay;
    // true when it did (the close request then ends there). Default: false.
    std::function<bool(QWidget* window)> cancelCreationOverlay;
    // Whether a batch compression started from this window still runs (closing
    // waits for it), and its cancellation. Default: false, nothing.
    std::function<bool(QObject* owner)> batchCompressionActive;
    std::function<void(QObject* owner)> cancelBatchCompression;

    // Keeps the window's edit-copy watch from ending while a close waits for
    // running work, and lets it go once the close went on. Default: nothing.
    std::function<void(WorkspaceEditWatch& watch)> holdForClose;
    std::function<void(WorkspaceEditWatch& watch)> releaseCloseHold;
    // Asks about edit copies whose changes are not saved back yet; false keeps
    // the window open. Default: true (nothing pending).
    std::function<bool(const std::vector<std::shared_ptr<WorkspaceEditWatch>>& watches, bool quitting)>
        confirmClosing;

    // The preview panel was hidden: the files extracted for it by `owner` may
    // go. Default: the ledger of preview files marks them idle.
    std::function<void(const QUuid& owner)> hidePreviewFiles;

    // The member browser for a layout ("list", "grid" or "columns", as the
    // browser choice decided) of the full or the compact window. Default:
    // makeArchiveBrowser, the list, tile and column browsers.
    std::function<QWidget*(WorkspaceModel& model, const QString& layout, bool mini, QWidget* parent)>
        makeBrowser;

    // The Java view of a window whose model has a Java session, over the
    // full layout `files` (which it takes as its file view), and the way to
    // take the file view back before the host goes. Default: none (the full
    // layout shows for every archive).
    std::function<QWidget*(WorkspaceModel& model, QWidget* files, QWidget* parent)> makeJavaWorkspace;
    std::function<QWidget*(QWidget* host)> takeJavaFiles;
    // The switch between the file view and the Java view in the full
    // layout's header, while the model has a Java session. Default: none.
    std::function<QWidget*(WorkspaceModel& model, QWidget* parent)> makeJavaModePicker;

    // The quick-action button of the toolbar. Default: none (no button).
    std::function<QWidget*(WorkspaceModel& model, QWidget* parent)> makeQuickActionButton;

    // The model's member actions, called by the window's buttons.
    // Extracts the whole archive to the default destination. Default: the model's.
    std::function<void(WorkspaceModel& model)> extractAll;
    // Previews the single selected member. Default: the model's.
    std::function<void(WorkspaceModel& model)> previewSelection;
    // Removes the selected members after confirmation. Default: the model's.
    std::function<void(WorkspaceModel& model)> deleteSelected;
    // Renames the archive file itself. Default: the model's.
    std::function<void(WorkspaceModel& model, const QString& name)> renameDocument;
    // Lets the user choose files to add to the current folder. Default: the model's.
    std::function<void(WorkspaceModel& model)> chooseAdd;
    // A double click on a member. Default: the model's.
    std::function<void(WorkspaceModel& model, ArchiveNode* node)> activate;
};

WindowServices& windowServices();

}  // namespace halvern
