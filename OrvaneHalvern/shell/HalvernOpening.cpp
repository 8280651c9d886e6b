// The open rules: what becomes of files the system, the home page, the open
// panel or the file manager's actions hand to the application.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>

#include "batch/ArchiveBatch.h"
#include "batch/BatchReport.h"
#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "platform/FileManager.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/Cancellation.h"
#include "shell/HalvernApp.h"
#include "window/WorkspaceController.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {

namespace {

// Disk images are browsed by the open rule, never extracted by it.
bool isDiskImage(const QString& path) {
    // suffix() is only what follows the last dot, and lower-casing it lets "Disk.DMG" count as
    // well. The name alone decides; the file is not opened.
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("dmg") || extension == QLatin1String("iso");
}

// Works on the text of the path without touching the disk: "/a/b/x.zip" gives "/a/b".
QString holdingFolder(const QString& path) { return QFileInfo(path).path(); }

// Keeps order and count. toLocalFile() gives an empty string for a URL that is not a local file,
// so callers filter with archivePaths first.
QStringList localPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    return paths;
}

// Read anew on each call, so a changed setting applies from the next window on.
bool defaultMini() { return Defaults::standard().settingBool(QStringLiteral("defaultMini")); }

}  // namespace

// Asks the window system for the keys held now. The modifiers of the last input event could be
// stale, since an open request from the system need not come with a key event.
bool HalvernApp::shiftHeld() const { return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier; }

void HalvernApp::notifyMissing(const QString& path) {
    notifyError(halvernText(QStringLiteral("找不到此文件")), path);
}

bool HalvernApp::reveal(const QList<QUrl>& items) { return revealInFileManager(items); }

// nullopt means no folder was chosen, which receive takes as a reason to stop. The base folder is
// only where the chooser starts.
std::optional<QString> HalvernApp::chooseExtractFolder(const QString& base) {
    const std::optional<QUrl> folder =
        chooseDirectory(halvernText(QStringLiteral("解压到此处")), QUrl::fromLocalFile(base));
    if (!folder) return std::nullopt;
    return folder->toLocalFile();
}

// Does nothing while no receiver is set.
void HalvernApp::sendToBox(const QList<QUrl>& paths) {
    if (boxReceiver) boxReceiver(paths);
}

void HalvernApp::application(const QStringList& urlTexts) {
    QList<QUrl> kept;
    for (const QString& text : urlTexts) {
        // Every URL of the hand-off scheme ends there, valid or not.
        if (services.handle(text)) continue;
        // Text that strict parsing refuses leaves an empty URL without a scheme, so it falls
        // through to the path branch below. A URL with another scheme, such as https, matches
        // neither branch and is dropped.
        const QUrl url(text, QUrl::StrictMode);
        if (url.isLocalFile()) {
            kept << url;
        } else if (url.scheme().isEmpty() || text.startsWith(QLatin1Char('/'))) {
            // A path as given on the command line.
            kept << QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
        }
    }
    // Handed over in one call, so that several files become one batch and the Shift key is read
    // once for them together.
    if (!kept.isEmpty()) openFiles(kept, OpenSource::system);
}

// Only an open from the system may extract; from other sources the archives are just shown. One
// archive gets showArchive and a prompt if it is missing, while several go through
// startArchiveBatch, where a missing file becomes that item's error.
void HalvernApp::openFiles(const QList<QUrl>& urls, OpenSource source) {
    bool extract = false;
    if (source == OpenSource::system) {
        const bool extractSetting = Defaults::standard().settingString(QStringLiteral("defaultOpenAction")) ==
                                    QLatin1String("extract");
        // Shift reverses the setting: with "extract" set, holding it browses; with another
        // setting, holding it extracts.
        extract = extractSetting != shiftHeld();
    }
    // Duplicates are merged before counting, so the choice between one window and a batch rests on
    // what is left.
    const QStringList archives = ArchiveVolumes::unique(localPaths(archivePaths(urls)));
    if (archives.isEmpty()) return;
    if (archives.size() == 1) {
        const QString& archive = archives.front();
        if (!QFileInfo::exists(archive)) {
            notifyMissing(archive);
            return;
        }
        showArchive(archive, source, extract && !isDiskImage(archive));
        return;
    }
    startArchiveBatch(archives, defaultMini(), source,
                      [extract](const QString& archive) -> std::optional<QString> {
                          // Decided per archive: with extract on, "/a/x.zip" goes to "/a" while
                          // "/a/y.iso" in the same batch gets no destination and is only browsed.
                          if (extract && !isDiskImage(archive)) return holdingFolder(archive);
                          return std::nullopt;
                      });
}

// Shows the window first and loads into it afterwards. What depends on the loaded archive waits in
// the done callback: the home flag, the saved position, then the extraction next to the archive.
void HalvernApp::showArchive(const QString& archive, OpenSource source, bool extract,
                             std::optional<ReopenPosition> position) {
    WorkspaceController& controller = makeWorkspace(defaultMini(), true);
    controller.show();
    // The window may be closed and destroyed before loading ends; the guarded pointer then reads
    // null and the callback does nothing.
    QPointer<WorkspaceController> window(&controller);
    WorkspaceModel::LoadOptions options;
    options.done = [window, source, extract, position, archive] {
        if (!window) return;
        WorkspaceModel& model = window->model();
        model.openedFromHome = source == OpenSource::home;
        if (position) model.restoreAfterReopening(*position);
        if (extract) model.extract(false, holdingFolder(archive), false);
    };
    controller.model().load(archive, std::move(options));
}

// Uses a full window whatever the mini setting says. Extraction starts only from the done
// callback, and the watch for a viewer is set after it has been started.
void HalvernApp::extractInWindow(const QString& archive, const QString& folder) {
    WorkspaceController& controller = makeWorkspace(false, true);
    controller.show();
    QPointer<WorkspaceController> window(&controller);
    WorkspaceModel::LoadOptions options;
    // The archive's details and its members' pictures wait for the extraction's end: until
    // then they only compete with it, and the window mostly closes by itself when it is done.
    options.beforeCommit = [window] {
        if (window) window->holdUntilLookedAt();
    };
    options.done = [window, folder] {
        if (!window) return;
        window->model().extract(false, folder, false);
        window->watchForViewerAfterOperation();
    };
    controller.model().load(archive, std::move(options));
}

// Opens a window per archive and lets the batch drive them through two callbacks: item starts one
// archive, done handles the end. An archive for which destination gives nothing is browsed. The
// two shared lists carry the windows from item to done.
void HalvernApp::startArchiveBatch(const QStringList& archives, bool mini, OpenSource source,
                                   Destination destination) {
    std::shared_ptr<ArchiveBatch> batch = ArchiveBatch::make();
    // item holds the batch weakly while done holds it strongly, so the batch lives at least as
    // long as its done callback.
    std::weak_ptr<ArchiveBatch> weakBatch = batch;
    using Extracted = std::vector<std::pair<QString, QPointer<WorkspaceController>>>;
    auto extracted = std::make_shared<Extracted>();
    // Every window the batch opened, looked at or not.
    auto opened = std::make_shared<std::vector<QPointer<WorkspaceController>>>();
    QPointer<HalvernApp> self(this);
    auto allowOriginal = [destination](const QString& archive) { return destination(archive).has_value(); };
    auto item = [self, weakBatch, extracted, opened, destination, mini, source](
                    const QString& archive, std::function<void(std::exception_ptr)> finished) {
        std::shared_ptr<ArchiveBatch> running = weakBatch.lock();
        if (!self || !running) {
            // Each way out of item has to report through finished, directly or from
            // processInBatch, since that is how the batch learns of the outcome.
            finished(std::make_exception_ptr(tessiva::CancellationError()));
            return;
        }
        if (!QFileInfo::exists(archive)) {
            finished(std::make_exception_ptr(
                tessiva::ArchiveIPCError(halvernText(QStringLiteral("找不到此文件")).toStdString())));
            return;
        }
        WorkspaceController& controller = self->makeWorkspace(mini, true);
        // Its details and the pictures of its members wait for somebody to look at it: most
        // windows of a batch close when it ends, before anybody has.
        controller.holdUntilLookedAt();
        // Recorded before processing starts, so windows whose archive later fails are also in the
        // list.
        opened->emplace_back(&controller);
        controller.show();
        const std::optional<QString> to = destination(archive);
        QPointer<WorkspaceController> window(&controller);
        controller.model().processInBatch(
            archive, running, to,
            [window, extracted, archive, to, source, finished](std::exception_ptr error) {
                // Only an archive that succeeded and had a destination enters the list of windows
                // that may close by themselves. The entry is made before finished is called, so it
                // is there when done runs.
                if (!error && window) {
                    window->model().openedFromHome = source == OpenSource::home;
                    if (to) extracted->emplace_back(archive, window);
                }
                finished(error);
            });
    };
    auto done = [self, extracted, opened, batch](BatchReport report) {
        // A quiet report skips the whole aftermath: no reveal, no closing, no watching and no list
        // of issues.
        if (report.quiet || !self) return;
        const Defaults& settings = Defaults::standard();
        if (settings.settingBool(QStringLiteral("revealExtracted")) && !report.outputs.isEmpty()) {
            QList<QUrl> outputs;
            for (const QString& output : report.outputs) outputs << QUrl::fromLocalFile(output);
            self->reveal(outputs);
        }
        if (settings.settingBool(QStringLiteral("autoCloseAfterExtract"))) {
            for (const auto& [archive, window] : *extracted) {
                // A window closes only if it still exists and the report counts its archive as
                // completed.
                if (!window || !report.completed.contains(archive)) continue;
                const WorkspaceModel& model = window->model();
                // The window may have been put to other use since: it stays if it now shows
                // another archive, is working, is asking something or holds unsaved changes.
                if (model.archive() != archive || model.busy() || model.asking() || model.hasPendingChanges())
                    continue;
                window->closeAutomatically();
            }
        }
        for (const QPointer<WorkspaceController>& window : *opened)
            if (window) window->watchForViewer();
        ArchiveBatch::showIssues(report);
    };
    batch->run(archives, allowOriginal, {}, item, done);
}

void HalvernApp::receiveDrop(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // A folder is never an archive, whatever its name ends in.
    const bool allArchives = std::all_of(urls.begin(), urls.end(), [](const QUrl& url) {
        // One item that fails this test turns the whole drop into input for a new archive: "a.zip"
        // with "notes.txt" creates from both, while "a.zip" with "b.zip" opens both.
        return isArchiveURL(url) && !(url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir());
    });
    if (allArchives)
        openFiles(urls, OpenSource::home);
    else
        create(urls);
}

// Dispatches an action by its name; an unknown name does nothing. The two extract actions extract
// whatever the default open action or the Shift key says, since they bypass openFiles.
void HalvernApp::receive(const QString& action, const QList<QUrl>& urls) {
    const QList<QUrl> paths = archivePaths(urls);
    if (paths.isEmpty()) return;
    if (action == QLatin1String("sendToBox")) {
        sendToBox(paths);
    } else if (action == QLatin1String("browse")) {
        openFiles(paths, OpenSource::service);
    } else if (action == QLatin1String("compressOptions")) {
        create(paths);
    } else if (action == QLatin1String("compressQuick")) {
        compressWithoutAsking(paths, false);
    } else if (action == QLatin1String("compressEach")) {
        compressWithoutAsking(paths, true);
    } else if (action == QLatin1String("extractHere") || action == QLatin1String("extractTo")) {
        std::optional<QString> chosen;
        if (action == QLatin1String("extractTo")) {
            // Asked once for the whole selection, starting at the first item's folder. Cancelling
            // ends the action before a window is made.
            chosen = chooseExtractFolder(holdingFolder(paths.front().toLocalFile()));
            if (!chosen) return;
        }
        const QStringList archives = ArchiveVolumes::unique(localPaths(paths));
        // Disk images too: the exception of the open rule is not theirs.
        if (archives.size() == 1) {
            // chosen is empty for "extractHere", so the archive's own folder is used.
            extractInWindow(archives.front(), chosen.value_or(holdingFolder(archives.front())));
        } else if (archives.size() > 1) {
            startArchiveBatch(archives, false, OpenSource::service,
                              [chosen](const QString& archive) -> std::optional<QString> {
                                  // With a chosen folder everything goes there; without one,
                                  // "/a/x.zip" goes to "/a" and "/b/y.zip" to "/b".
                                  return chosen.value_or(holdingFolder(archive));
                              });
        }
    }
}

}  // namespace halvern
