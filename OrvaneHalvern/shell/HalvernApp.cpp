/*
 * Runs the application's workspace windows from launch to the last close. Launch has two steps:
 * willFinishLaunching installs the hooks and takes the bus name, then didFinishLaunching opens the
 * arguments and, unless the bus started the program, schedules a check for an empty window. New
 * windows come from makeWorkspace, which wires their callbacks and adds them to `windows`, the
 * list that reopening, reuse and the last-window test all read. A closing window takes itself off
 * that list, and an empty list leads to the quit coordinator.
 */
#include "shell/HalvernApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "creation/BatchCompressionCenter.h"
#include "creation/widgets/BatchCompressionHooks.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/ApplicationBus.h"
#include "shell/QuitCoordinator.h"
#include "shell/RecentArchives.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

HalvernApp& HalvernApp::shared() {
    // Allocated once and not deleted here, so the destructor does not run for this instance during
    // static teardown at exit.
    static HalvernApp* app = new HalvernApp(RecentArchives::shared());
    return *app;
}

HalvernApp::HalvernApp(RecentArchives& history, QObject* parent)
    : QObject(parent), history(history), quit_(std::make_unique<QuitCoordinator>(*this)) {
    // The window the user last worked in, for the reopen request.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            // Focus leaving the program arrives as null and keeps the last window; so does focus
            // on a window that belongs to no controller, such as a separate dialog.
            if (!focus) return;
            for (WorkspaceController* controller : windows)
                if (controller->window() && controller->window()->windowHandle() == focus)
                    lastActive_ = controller;
        });
}

HalvernApp::~HalvernApp() {
    releaseWindows();
    // The menus have no parent widget: the application owns them.
    for (QMenu* menu : std::exchange(menus_.menus, {})) delete menu;
}

QuitCoordinator& HalvernApp::quitCoordinator() { return *quit_; }

void HalvernApp::releaseWindows() {
    // The list is emptied before the first delete, so code that runs during destruction finds no
    // half-destroyed controller in `windows`.
    const std::vector<WorkspaceController*> open = std::move(windows);
    windows.clear();
    for (WorkspaceController* controller : open) {
        // Dropped so that deleting the controller cannot start the close path, which would
        // schedule a second deletion and could report the last window closed.
        controller->onClose = nullptr;
        delete controller;
    }
}

// Returns false only when the bus name was asked for and could not be taken; hooks and menus are
// set up either way.
bool HalvernApp::willFinishLaunching(bool ownBusName) {
    installHalvernDefaults();
    // Like a dock application, the program outlives its last window: a second
    // start or a request on the bus brings a window back.
    QApplication::setQuitOnLastWindowClosed(false);
    // The hooks below are kept outside this object and may be called after it is gone; the guarded
    // pointer then turns them into no-ops.
    QPointer<HalvernApp> self(this);
    services.perform = [self](const QString& action, const QList<QUrl>& urls) {
        if (self) self->receive(action, urls);
    };
    // The hooks through which the window reaches the shell.
    WindowServices& window = windowServices();
    window.receiveDrop = [self](const QList<QUrl>& urls, WorkspaceController&) {
        if (self) self->receiveDrop(urls);
    };
    window.openArchives = [self](const QList<QUrl>& urls, WorkspaceController&) {
        if (self) self->openFiles(urls, OpenSource::home);
    };
    window.openWindow = [self](const QString& path) {
        if (self) self->showArchive(path, OpenSource::system, false);
    };
    installBatchCompressionHooks(BatchCompressionCenter::shared());
    workspaceServices().compressionOptions = [self](const QStringList& files, WorkspaceModel& owner,
                                                    std::function<void()> done) {
        if (self) self->compressionOptions(files, self->controllerOf(owner), std::move(done));
    };
    // The name is owned before the event loop runs: a forwarded request waits in the queue.
    bool owned = true;
    if (ownBusName) {
        bus_ = std::make_unique<ApplicationBus>(*this, services, [](const QString& text) {
            if (text == HalvernServices::unavailableText())
                return halvernText(QStringLiteral("这项操作当前不可用。"));
            return halvernText(QStringLiteral("请先在文件管理器选择文件或文件夹。"));
        });
        owned = bus_->start();
        if (!owned) bus_.reset();
    }
    buildMenus();
    return owned;
}

void HalvernApp::didFinishLaunching(const QStringList& arguments, bool activatedByBus) {
    HalvernStyle::followAppearanceEverywhere();
    HalvernAppearance::apply();
    if (startMaintenance) startMaintenance();
    if (backgroundUpdateCheck) {
        // The first check waits for the event loop, and later ones follow every 60 * 1000 ms, once
        // a minute. The function is tested again at each run because it may have been cleared
        // since.
        QTimer::singleShot(0, this, [this] {
            if (backgroundUpdateCheck) backgroundUpdateCheck();
        });
        auto* timer = new QTimer(this);
        timer->setInterval(60 * 1000);
        // The timer belongs to this object, so the stop function holds it weakly and does nothing
        // once it is deleted.
        QPointer<QTimer> held(timer);
        quit_->stopUpdateTimer = [held] {
            if (held) held->stop();
        };
        connect(timer, &QTimer::timeout, this, [this] {
            if (backgroundUpdateCheck) backgroundUpdateCheck();
        });
        timer->start();
    }
    referenceSettingsObserver = connect(&Defaults::standard(), &Defaults::changed, this, [this] {
        if (applyBoxPreferences) applyBoxPreferences();
    });
    if (!arguments.isEmpty()) application(arguments);
    // A start by the bus brings its own request: no empty window.
    if (activatedByBus) return;
    QPointer<HalvernApp> self(this);
    QTimer::singleShot(emptyWindowDelayMs, this, [self] {
        if (self) self->emptyWindowCheck();
    });
}

void HalvernApp::emptyWindowCheck() {
    // The flag is set by the first window made and not cleared when one closes, so a window opened
    // and closed within the delay still prevents an empty one.
    if (hasCreatedWorkspace) return;
    for (const auto& dialog : creators)
        if (dialog && dialog->isPresented()) return;
    if (prefsWindow && prefsWindow->isVisible()) return;
    makeWorkspace(false, false).show();
}

// Picks the last visible window in list order, then prefers the last active one if it is still
// listed and visible. With A, B and C visible and A last active, A comes forward; if A is hidden,
// C does.
void HalvernApp::reopen() {
    WorkspaceController* target = nullptr;
    for (WorkspaceController* controller : windows)
        if (controller->window() && controller->window()->isVisible()) target = controller;
    if (target && lastActive_ &&
        std::find(windows.begin(), windows.end(), lastActive_.data()) != windows.end() &&
        lastActive_->window() && lastActive_->window()->isVisible())
        target = lastActive_;
    if (!target) {
        makeWorkspace(false, false).show();
        return;
    }
    QWidget* window = target->window();
    // Qt counts a minimized window as visible, so it can be the target. Only the minimized bit is
    // cleared, which keeps a maximized window maximized.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    target->show();
}

// Returns a window without showing it; that is left to the caller. With `reuse`, the first idle
// window in list order is taken, and a new one is made only if none qualifies.
WorkspaceController& HalvernApp::makeWorkspace(bool mini, bool reuse) {
    if (reuse) {
        for (WorkspaceController* controller : windows) {
            const WorkspaceModel& model = controller->model();
            // An open archive, running work, a pending question, unsaved changes or an active
            // batch each rule a window out.
            if (!model.archive().isEmpty() || model.busy() || model.asking() || model.hasPendingChanges() ||
                BatchCompressionCenter::shared().isActive(controller))
                continue;
            controller->setMini(mini, true);
            // Taken for new work, as a new window would be: a batch that takes it holds it again.
            controller->model().releaseUnseenWork();
            return *controller;
        }
    }
    hasCreatedWorkspace = true;
    auto* controller = new WorkspaceController(mini);
    wire(*controller);
    windows.push_back(controller);
    installMenuBar(*controller);
    watchModel(*controller);
    scheduleCommandStates();
    return *controller;
}

// The model callbacks keep a plain pointer to the history, which must therefore outlive the
// windows.
void HalvernApp::wire(WorkspaceController& controller) {
    RecentArchives* store = &history;
    WorkspaceModel& model = controller.model();
    model.onOpened = [store](const QString& url) {
        store->remember(QUrl::fromLocalFile(url), QDateTime::currentDateTimeUtc());
    };
    model.onRenamed = [store](const QString& from, const QString& to) {
        const QString path = RecentArchives::standardPath(from);
        const auto& entries = store->entries();
        // A rename only moves an existing history entry; an archive not in the history is not
        // added by it.
        if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id() == path; }))
            return;
        store->remove(QUrl::fromLocalFile(from), false);
        store->remember(QUrl::fromLocalFile(to), QDateTime::currentDateTimeUtc());
    };
    QPointer<HalvernApp> self(this);
    QPointer<WorkspaceController> window(&controller);
    controller.isLastWorkspace = [self, window] {
        return self && window && self->windows.size() == 1 && self->windows.front() == window.data();
    };
    controller.onArchiveClosed = [store](WorkspaceModel& closing) { store->closed(closing); };
    controller.onClose = [self, window] {
        if (!window) return;
        // Removed from the list at once, although the object lives on until the event loop deletes
        // it, so the checks below already count without it.
        if (self) std::erase(self->windows, window.data());
        // Inside the window's own close: released once it has returned.
        window->deleteLater();
        if (!self) return;
        self->scheduleCommandStates();
        if (self->windows.empty())
            QTimer::singleShot(0, self, [self] {
                if (self) self->quitCoordinator().lastWindowClosed();
            });
    };
}

// Matches by address, not content. The result is null once the model's window has left the list,
// and compressionOptions is then handed that null.
WorkspaceController* HalvernApp::controllerOf(const WorkspaceModel& model) const {
    for (WorkspaceController* controller : windows)
        if (&controller->model() == &model) return controller;
    return nullptr;
}

}  // namespace halvern
