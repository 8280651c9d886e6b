// The recent archives' submenu, reopening a recent archive, the open panel and
// the settings window.
#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>

#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "platform/Presenter.h"
#include "shell/HalvernApp.h"
#include "shell/QuitCoordinator.h"
#include "shell/RecentArchives.h"
#include "shell/SettingsWindow.h"
#include "window/WorkspaceController.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

// Makes the item and its submenu. The entries are built only when the submenu is about to show,
// while the item's visibility follows the history as it changes.
QAction* HalvernApp::makeRecentMenuItem(QObject* parent) {
    auto* item = new QAction(halvernText(QStringLiteral("最近打开")), parent);
    auto* menu = new QMenu(halvernText(QStringLiteral("最近打开")));
    item->setMenu(menu);
    recentMenu = menu;
    // The submenu is made without a parent, so the item's destruction has to take it along.
    connect(item, &QObject::destroyed, menu, &QObject::deleteLater);
    connect(menu, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    QPointer<QAction> held(item);
    auto follow = [this, held] {
        if (!held) return;
        const bool empty = history.entries().empty();
        held->setVisible(!empty);
        // An emptied history must not leave old entries behind in the hidden submenu.
        if (empty && recentMenu) recentMenu->clear();
        emit recentMenuRebuilt();
    };
    // Run once by hand, because the signal reports only later changes and the item needs its right
    // visibility from the start.
    follow();
    // With the item as context, the connection ends when the item is destroyed.
    recentMenuUpdates = connect(&history, &RecentArchives::entriesChanged, item, follow);
    return item;
}

// Rebuilds from nothing each time. Clearing comes before the check of the history, so a disabled
// or empty one leaves an empty submenu.
void HalvernApp::fillRecentMenu() {
    if (!recentMenu) return;
    recentMenu->clear();
    if (!history.enabled() || history.entries().empty()) return;
    std::map<QString, int> names;
    // First pass counts file names, so the second knows which need their folder. With "/a/x.zip"
    // and "/b/x.zip", "x.zip" counts two and both titles get the folder added; a name that occurs
    // once stands alone.
    for (const RecentArchives::Entry& entry : history.entries()) ++names[QFileInfo(entry.id()).fileName()];
    for (const RecentArchives::Entry& entry : history.entries()) {
        const QString name = QFileInfo(entry.id()).fileName();
        const QString title = names[name] > 1 ? name + QStringLiteral(" — ") + entry.folder() : name;
        QAction* action = recentMenu->addAction(displayName(title));
        action->setToolTip(displayName(entry.id()));
        // openRecent reads the archive back from this data, so the shortened title never has to
        // identify it.
        action->setData(entry.url);
        connect(action, &QAction::triggered, this, [this, action] { openRecent(action); });
    }
    recentMenu->addSeparator();
    QAction* clear = recentMenu->addAction(halvernText(QStringLiteral("清除最近记录")));
    connect(clear, &QAction::triggered, this, [this] { clearRecent(); });
}

void HalvernApp::openRecent(QAction* item) {
    if (!item) return;
    const QVariant data = item->data();
    // Checks the exact type, because toUrl() would also convert a plain string.
    if (data.metaType() != QMetaType::fromType<QUrl>()) return;
    openRecentArchive(data.toUrl(), OpenSource::menu, false);
}

void HalvernApp::clearRecent() {
    if (history.entries().empty()) return;
    AlertRequest request;
    request.style = AlertStyle::warning;
    request.messageText = halvernText(QStringLiteral("清除最近打开的记录？"));
    request.informativeText = halvernText(QStringLiteral("只清除本机的记录，原压缩包会保留。"));
    request.buttons = {{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                       {halvernText(QStringLiteral("清除最近记录")), ButtonRole::destructive}};
    // Index 1 is the destructive button in the list above; with another result the history stays.
    // Reordering the buttons means changing this number.
    if (presentAlert(request).buttonIndex() == 1) history.clear();
}

// Serves both opening and revealing a recent archive. It accepts only paths still in the history,
// then tries an open window, then checks the file, and only then makes a new window.
void HalvernApp::openRecentArchive(const QUrl& url, OpenSource source, bool inFileManager) {
    if (!history.enabled() || !url.isLocalFile()) return;
    // Brought to the standard form first, since the comparisons with entry ids and with open
    // windows are plain string equality.
    const QString path = RecentArchives::standardPath(url.toLocalFile());
    const auto& entries = history.entries();
    if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.id() == path; })) return;
    if (!inFileManager) {
        for (WorkspaceController* controller : windows) {
            const WorkspaceModel& model = controller->model();
            const QString outermost = model.outermostURL();
            // A window with no archive, or with one still being created, cannot stand for the
            // recent entry.
            if (outermost.isEmpty() || model.isNewArchive()) continue;
            if (RecentArchives::standardPath(outermost) != path) continue;
            QWidget* window = controller->window();
            if (window && window->isMinimized())
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            controller->show();
            // Coming back to an open window counts as a use, so the entry gets the current time.
            history.remember(QUrl::fromLocalFile(path), QDateTime::currentDateTimeUtc());
            return;
        }
    }
    const QFileInfo info(path);
    // A folder now found at the path counts as missing too. This check precedes the reveal, so
    // both uses offer to remove a dead entry.
    if (!info.exists() || info.isDir()) {
        AlertRequest request;
        request.style = AlertStyle::warning;
        request.messageText = halvernText(QStringLiteral("找不到此文件"));
        // Plain text: the presenter never reads a path as markup.
        request.informativeText = displayName(path);
        request.buttons = {{halvernText(QStringLiteral("取消")), ButtonRole::cancel},
                           {halvernText(QStringLiteral("从最近打开中移除")), ButtonRole::normal}};
        if (presentAlert(request).buttonIndex() == 1) history.remove(QUrl::fromLocalFile(path), false);
        return;
    }
    if (inFileManager) {
        reveal({QUrl::fromLocalFile(path)});
        return;
    }
    // Loading starts from what ArchiveVolumes::first gives, while the saved position is looked up
    // under the path as listed in the history.
    const QString first = ArchiveVolumes::first(path);
    const std::optional<ReopenPosition> position = history.position(QUrl::fromLocalFile(path));
    const bool mini = Defaults::standard().settingBool(QStringLiteral("defaultMini"));
    WorkspaceController& controller = makeWorkspace(mini, true);
    controller.show();
    QPointer<WorkspaceController> window(&controller);
    WorkspaceModel::LoadOptions options;
    options.done = [window, source, position] {
        if (!window) return;
        window->model().openedFromHome = source == OpenSource::home;
        // The position was copied before loading began, so later changes to the history do not
        // affect it. It is applied once the load reports done.
        if (position) window->model().restoreAfterReopening(*position);
    };
    controller.model().load(first, std::move(options));
}

void HalvernApp::openPanel(OpenSource source) {
    const QList<QUrl> urls = chooseInputs(halvernText(QStringLiteral("打开")), false, true, false);
    if (!urls.isEmpty()) openFiles(urls, source);
}

namespace {

// Closing the settings window when no archive window is left is closing the
// application's last window: the last-window rule is asked once it has gone.
class SettingsCloseWatch final : public QObject {
public:
    // The window is the parent, so the watch is destroyed together with it and nobody else needs
    // to keep it.
    SettingsCloseWatch(HalvernApp& app, QWidget& window) : QObject(&window), app_(&app) {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            QPointer<HalvernApp> app(app_);
            // Deferred to the event loop, so the list of windows is read after the close event has
            // been handled. The watch as context cancels the call if it is destroyed first.
            QTimer::singleShot(0, this, [app] {
                if (app && app->windows.empty()) app->quitCoordinator().lastWindowClosed();
            });
        }
        // The event is passed on, so watching does not stop the window from closing.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<HalvernApp> app_;
};

}  // namespace

// The window is made on first use and brought forward again while prefsWindow still holds it. The
// watch is attached only on creation; a second one would ask the last-window rule twice.
void HalvernApp::settings() {
    if (!prefsWindow) {
        auto* window = new SettingsWindow();
        prefsWindow = window;
        new SettingsCloseWatch(*this, *window);
    }
    prefsWindow->show();
    prefsWindow->raise();
    prefsWindow->activateWindow();
}

}  // namespace halvern
