#pragma once
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ApplicationReceiver.h"
#include "platform/HalvernServices.h"
#include "shell/CompressionDialogLink.h"
#include "shell/HalvernMenus.h"
#include "workspace/model/WorkspaceTypes.h"

class QAction;
class QMenu;
class QWidget;

namespace halvern {

class ApplicationBus;
class BatchCompressionRun;
class QuitCoordinator;
class RecentArchives;
class WorkspaceController;
class WorkspaceModel;

// The application's one delegate: the launch phases, the archive windows and
// their reuse, the open rules and the dispatcher of external actions, the
// creation entry points, the recent list's menu and reopening, and the
// settings window. GUI thread only.
class HalvernApp : public QObject, public ApplicationReceiver {
    Q_OBJECT
public:
    enum class OpenSource { system, home, menu, service };
    // For an archive: the folder it is extracted into, or none to list it only.
    using Destination = std::function<std::optional<QString>(const QString& archive)>;

    // The application's instance, made on first use.
    static HalvernApp& shared();
    // Tests make their own (a subclass that records what the rules decide).
    explicit HalvernApp(RecentArchives& history, QObject* parent = nullptr);
    ~HalvernApp() override;
    // At the end of the program: every window and its workspace go.
    void releaseWindows();

    // ---- stored state ----
    std::vector<WorkspaceController*> windows;  // every open window, in creation order
    bool hasCreatedWorkspace = false;
    QPointer<QWidget> prefsWindow;
    std::vector<std::shared_ptr<CompressionDialogLink>> creators;
    HalvernServices services;
    QPointer<QMenu> recentMenu;
    QMetaObject::Connection recentMenuUpdates;
    QMetaObject::Connection referenceSettingsObserver;
    RecentArchives& history;

    // ---- launch ----
    // Before the event loop: defaults, the dispatcher, the bus name, the menus.
    // False when the bus name could not be owned (the instance then runs alone).
    bool willFinishLaunching(bool ownBusName = true);
    // After the loop started: appearance, maintenance, update checks, the
    // settings observer, the start's own arguments, the empty-window check.
    void didFinishLaunching(const QStringList& arguments, bool activatedByBus);
    static constexpr int emptyWindowDelayMs = 140;
    void emptyWindowCheck();
    // Hooks the rest of the shell fills (maintenance, update checks); empty until then.
    std::function<void()> startMaintenance;
    std::function<void()> backgroundUpdateCheck;
    // The file box's settings, applied at every settings change. Default: nothing.
    std::function<void()> applyBoxPreferences;
    // Files that reached the application with the action "sendToBox". Default: nothing.
    std::function<void(const QList<QUrl>&)> boxReceiver;

    // ---- windows ----
    WorkspaceController& makeWorkspace(bool mini, bool reuse);

    // ---- requests from outside (the bus entry) ----
    void receive(const QString& action, const QList<QUrl>& urls) override;
    void openFiles(const QList<QUrl>& files) override { openFiles(files, OpenSource::system); }
    void reopen() override;

    // ---- open rules ----
    void application(const QStringList& urlTexts);
    void openFiles(const QList<QUrl>& urls, OpenSource source);
    virtual void showArchive(const QString& archive, OpenSource source, bool extract,
                             std::optional<ReopenPosition> position = std::nullopt);
    virtual void startArchiveBatch(const QStringList& archives, bool mini, OpenSource source,
                                   Destination destination);
    void receiveDrop(const QList<QUrl>& urls);

    // ---- creation ----
    void newDocument();
    virtual void create(const QList<QUrl>& items);
    void compressionOptions(const QStringList& items, WorkspaceController* owner, std::function<void()> done);
    struct CreationRequest {
        QStringList sources;
        QString out;  // the archive, or the folder for one archive per item
        QString format;
        int level = 5;
        std::optional<QString> password;
        std::optional<int> volumeMB;
        std::optional<int> volumeCount;
        bool skip = true;
        bool each = false;
        QPointer<WorkspaceController> owner;
        bool savePassword = false;
        std::function<void()> done;
    };
    virtual void startCreation(CreationRequest request);
    // Quick compress ("compressQuick") and compress each ("compressEach").
    void compressWithoutAsking(const QList<QUrl>& paths, bool each);
    // The first free archive name in folder: the stem, then "stem 2", "stem 3" ...
    // with the format as extension, skipping names whose ".001" volume exists.
    static QString availableArchive(const QString& folder, const QString& stem, const QString& format);

    // ---- recent archives and the settings window ----
    QAction* makeRecentMenuItem(QObject* parent = nullptr);
    void fillRecentMenu();
    void openRecent(QAction* item);
    void clearRecent();
    void openRecentArchive(const QUrl& url, OpenSource source, bool inFileManager);
    void openPanel(OpenSource source);
    void settings();

    // ---- what the rules reach outside; tests record them ----
    // Shift held now (X11 reports the real state; under Wayland the last one known).
    virtual bool shiftHeld() const;
    // The single archive of "extractHere"/"extractTo": loaded, then extracted to folder.
    virtual void extractInWindow(const QString& archive, const QString& folder);
    virtual std::optional<QString> chooseExtractFolder(const QString& base);
    virtual void sendToBox(const QList<QUrl>& paths);
    virtual bool reveal(const QList<QUrl>& items);
    virtual void notifyMissing(const QString& path);

    // ---- the main menu and its validation ----
    // Makes the menus once; every window made afterwards carries them.
    void buildMenus();
    const HalvernMenus& menus() const { return menus_; }
    // The window the commands act on: the active archive window, else the one
    // last active, else the last one made; none without windows.
    WorkspaceController* current() const;
    // The model whose members copy and paste act on, or none (text and
    // dialogs then have the keys).
    WorkspaceModel* clipboardWorkspace() const;
    // Sets every command's enabled state, title and check mark from the
    // models' state; reads state only.
    void updateCommandStates();
    // The same from the event loop, once however often it is asked.
    void scheduleCommandStates();
    // One command's state (`item` may get a new title and check mark).
    bool validate(Command command, int tag, QAction* item);
    // Whether the focused text field would take a text command now.
    static bool validatesNativeEdit(NativeEdit edit);
    static void performNativeEdit(NativeEdit edit);
    void perform(Command command, int tag = 0);
    // The command handlers.
    void about();
    void checkAppUpdates();
    void closeAll();
    void copyMenu();
    void pasteMenu();
    void searchMenu();
    void changeView(int tag);
    void miniMenu();
    void helpMenu();
    void arrangeInFront();
    // The host of the help page, when the build names one; empty otherwise.
    static QString helpHost();
    // The help page's address (the web page with a host, else the installed page).
    static QUrl helpUrl();

    // ---- quitting ----
    QuitCoordinator& quitCoordinator();
    // "检查更新…" goes here; the update wrapper installs itself. Default: nothing.
    std::function<void()> manualUpdateCheck;

    // Opens an address in the desktop's browser (tests record it).
    virtual void openExternalUrl(const QUrl& url);
    virtual bool revealArchive(const QString& path);

signals:
    // The recent list's menu item was shown or hidden (tests follow it).
    void recentMenuRebuilt();

private:
    void wire(WorkspaceController& controller);
    void adopt(WorkspaceController& controller);
    WorkspaceController* controllerOf(const WorkspaceModel& model) const;
    void batchEnded(BatchCompressionRun& run, const CreationRequest& request,
                    QPointer<WorkspaceController> window);
    void recordPassword(const CreationRequest& request, const QString& output);

    void installMenuBar(WorkspaceController& controller);
    void watchModel(WorkspaceController& controller);
    void fillWindowMenu();

    std::unique_ptr<ApplicationBus> bus_;
    HalvernMenus menus_;
    bool commandStatesPending_ = false;
    std::unique_ptr<QuitCoordinator> quit_;
    QPointer<QAction> recentItem_;
    QPointer<WorkspaceController> lastActive_;
};

}  // namespace halvern
