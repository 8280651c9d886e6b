// Opening members as edit copies: the copy in a private folder of its own,
// the editor (the type's default, else the user's choice), the watch and the
// view receipt of a copy that is only looked at.
#include "editing/ExternalEditWatch.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>
#include <system_error>

#include "editing/UnchangedViewReceipt.h"
#include "foundation/ArchiveTypes.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/WorkerText.h"
#include "platform/Presenter.h"
#include "platform/SymbolIcons.h"
#include "protocol/FileCopy.h"
#include "window/WindowServices.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// Turns an extracted member into a watched edit copy and hands it to an editor. start() settles
// the questions first, then copies the file into a fresh folder, registers it through observe()
// and only then launches the application. observe() appends to edits_ and sets up the timer that
// drives check(), so the revision and stamp taken there are what later passes compare against.
// Prompts run nested event loops, so the weakly held model has to be fetched again after them.
// Entries are appended and not removed, which lets callbacks refer to them by index.
constexpr int kPollMs = 1300;

// Goes through encodeName so that std::filesystem sees the same bytes for a name as Qt's own file
// calls.
std::filesystem::path toPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Makes the folder and every missing folder above it with mode 0700.
void makePrivateFolders(const QString& folder) {
    // cleanPath drops trailing and doubled slashes, so each path() step below climbs exactly one
    // folder.
    const QString clean = QDir::cleanPath(folder);
    QStringList missing;
    // Climbs from the deepest folder to the first existing one. Prepending puts the outermost
    // first, so every mkdir finds its parent: with /a present and /a/b/c wanted, the list becomes
    // /a/b, /a/b/c.
    for (QString at = clean; !at.isEmpty() && !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        // The root is its own parent; without this stop the climb would not end there.
        if (QFileInfo(at).path() == at) break;
    }
    // EEXIST is accepted because somebody else may have made the folder since the check above. A
    // folder that was already there keeps its mode.
    for (const QString& path : missing)
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), path.toStdString());
}

// Call only from inside a catch block: the bare throw raises the current exception again, and with
// none active it would end the process. Anything not derived from std::exception gives an empty
// text.
QString describeCurrent() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errorDescription(error);
    } catch (...) {
        return {};
    }
}

}  // namespace

ExternalEditWatch::ExternalEditWatch(WorkspaceModel& model, Decide decide, OpenRecovered openRecovered,
                                     WritebackFailure writebackFailure,
                                     std::optional<EditedCopyCloseUI> closeUI,
                                     std::shared_ptr<DesktopLauncher> launcher)
    : model_(&model),
      closeUI_(std::move(closeUI)),
      writebackFailure_(std::move(writebackFailure)),
      decide_(std::move(decide)),
      openRecovered_(std::move(openRecovered)),
      launcher_(std::move(launcher)) {
    // Empty handlers are replaced here, so the other methods call them without testing. closeUI_
    // may stay empty, since confirmClosing looks for a watcher that has one.
    if (!decide_) decide_ = builtInDecide;
    if (!writebackFailure_) writebackFailure_ = builtInWritebackFailure;
    if (!openRecovered_)
        openRecovered_ = [this](const QString& copy, const std::optional<QString>& editor) {
            builtInOpenRecovered(copy, editor);
        };
}

// The timer is a child of this object and goes with it. Operations still under way hold a QPointer
// to the watcher and find it null.
ExternalEditWatch::~ExternalEditWatch() = default;

// A relative XDG_DATA_HOME is treated like an unset one. With home at /home/u the root is then
// under /home/u/.local/share.
QString ExternalEditWatch::copyRoot() {
    QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::home().filePath(QStringLiteral(".local/share"));
    return QDir(data).filePath(QStringLiteral("OrvaneHalvern/编辑副本"));
}

QString ExternalEditWatch::workingCopyName(const QString& archive) {
    const QString name = QFileInfo(archive).fileName();
    const QString lower = name.toLower();
    // Compound endings are tried before the last dot, otherwise "x.tar.gz" would shrink to
    // "archive.gz". The match ignores case but the ending is cut from the original name, so
    // "X.TAR.GZ" gives "archive.TAR.GZ".
    for (const QString& ending : compoundEndings()) {
        const QString compound = QLatin1Char('.') + ending;
        // The name must be longer than the ending. A file called just ".tar.gz" falls through to
        // the last dot and becomes "archive.gz".
        if (lower.endsWith(compound) && lower.size() > compound.size())
            return QStringLiteral("archive") + name.right(compound.size());
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers no dot at all (-1), a leading dot only (0) and a trailing dot; none of these leaves a
    // usable suffix.
    if (dot <= 0 || dot == name.size() - 1) return QStringLiteral("archive");
    return QStringLiteral("archive") + name.mid(dot);
}

QList<AlertPopupItem> ExternalEditWatch::editorApplicationMenu(const QStringList& applications,
                                                               DesktopLauncher& launcher) {
    QList<AlertPopupItem> items;
    for (const QString& application : applications)
        items << AlertPopupItem{launcher.displayName(application), launcher.icon(application), application};
    // Stays last and carries empty data; chooseEditor recognises it by that and goes on to the
    // file panel.
    items << AlertPopupItem{
        halvernText(QStringLiteral("其他应用…")), symbolIcon(QStringLiteral("folder")), {}};
    return items;
}

// `file` is the member already extracted to disk and `entry` its path in the archive. Each refusal
// or cancelled prompt returns before a folder is made, so giving up leaves nothing behind.
void ExternalEditWatch::start(const QString& file, const QString& entry, bool chooseEditor) {
    WorkspaceModel* model = model_.data();
    if (!model || model->archive().isEmpty()) return;
    // Held by value, because it is compared with the model's archive again after the prompts.
    const QString archive = model->archive();
    // A member that is still watched gets its existing copy opened again; two live copies would
    // overwrite each other's changes in the archive. Ignored entries do not count, since check()
    // no longer writes them back.
    for (const Edit& edit : edits_) {
        if (!edit.ignored && edit.archive == archive && edit.path == entry) {
            openWithDefault(edit.copy);
            return;
        }
    }
    const QString name = QFileInfo(archive).fileName();
    const QString suffix = QFileInfo(archive).suffix().toLower();
    // The suffix is in lower case by now, so "App.JAR" asks as well. Any answer but the first
    // button ends the opening.
    if (suffix == QLatin1String("jar") || suffix == QLatin1String("war") || suffix == QLatin1String("apk")) {
        AlertRequest warning;
        warning.style = AlertStyle::warning;
        warning.messageText = halvernText(QStringLiteral("编辑包内文件？"));
        warning.informativeText =
            halvernFormat(QStringLiteral("保存会写回 %@，可能影响程序运行或签名。"), displayName(name));
        warning.buttons = {AlertButton{halvernText(QStringLiteral("编辑"))},
                           AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
        if (presentAlert(warning).buttonIndex() != 0) return;
    }

    std::optional<QString> editor;
    if (!chooseEditor) editor = launcher().defaultApplication(file);
    // Reached both when the caller wants a choice and when the type has no default application.
    if (!editor) {
        editor = this->chooseEditor(file);
        if (!editor) return;
    }
    // The prompts ran their own event loops: the window may have gone meanwhile.
    model = model_.data();
    if (!model || model->archive() != archive) return;

    QString copy;
    try {
        // A new folder for each copy lets the copy keep the member's own file name without
        // clashing with another copy of the same name.
        const QString folder =
            QDir(copyRoot()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        makePrivateFolders(folder);
        copy = QDir(folder).filePath(QFileInfo(file).fileName());
        tessiva::copyFileExclusively(toPath(file), toPath(copy),
                                     tessiva::FileCopyOptions{.cancellable = false});
    } catch (...) {
        // Still inside the handler, which describeCurrent needs.
        workspaceServices().notifyError(halvernText(QStringLiteral("无法打开编辑副本")), describeCurrent());
        return;
    }

    // The view receipt is prepared only for a plain opening: no chosen editor, no pending changes
    // and an archive that is itself the outermost one. Otherwise this stays empty and the launch
    // records nothing.
    std::optional<EditCopyRevision> original;
    if (!chooseEditor && !model->hasPendingChanges() && model->outermostURL() == archive)
        original = EditCopyRevision::of(archive);
    // Read before the editor starts, so that it describes the copy as it was handed over.
    const std::optional<EditCopyRevision> initial = EditCopyRevision::of(copy);
    // Must come before the launch. observe() takes the copy's present revision as the one the
    // archive holds; after the launch, an early save could be mistaken for the original and would
    // not be written back.
    observe(copy, entry, archive, editor, file);
    // Captures values and not the watcher, so the answer may arrive after the window has gone. A
    // failed launch is reported but the copy stays watched.
    launcher().open(copy, *editor, [archive, original, copy, initial](LaunchResult result) {
        if (result.error) {
            workspaceServices().notifyError(halvernText(QStringLiteral("无法打开编辑副本")), *result.error);
            return;
        }
        // A receipt needs both revisions and a process id above 1, which rules out 0, negative
        // values and the init process.
        if (original && initial && result.pid > 1)
            UnchangedViewReceipt::record(archive, *original, copy, *initial, int32_t(result.pid));
    });
}

// Gives nullopt when the user cancels, picks something not local or picks a file that is no
// application; start() then stops without a message.
std::optional<QString> ExternalEditWatch::chooseEditor(const QString& file) {
    const QList<AlertPopupItem> items = editorApplicationMenu(launcher().applications(file), launcher());
    AlertRequest chooser;
    chooser.style = AlertStyle::informational;
    chooser.messageText = halvernText(QStringLiteral("选择编辑应用"));
    chooser.informativeText = displayName(QFileInfo(file).fileName());
    chooser.popupItems = items;
    chooser.buttons = {AlertButton{halvernText(QStringLiteral("编辑"))},
                       AlertButton{halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
    const AlertResponse answer = presentAlert(chooser);
    if (answer.buttonIndex() != 0) return std::nullopt;
    // An index out of range falls back to 0. That is valid even without any application, because
    // the menu then still holds its last item.
    const int chosen = answer.choiceIndex >= 0 && answer.choiceIndex < items.size() ? answer.choiceIndex : 0;
    if (!items[chosen].data.isEmpty()) return items[chosen].data;

    OpenPanelRequest panel;
    panel.title = halvernText(QStringLiteral("选择编辑应用"));
    panel.prompt = halvernText(QStringLiteral("编辑"));
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    panel.directory = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications"));
    const QList<QUrl> picked = presentOpenPanel(panel);
    if (picked.isEmpty() || !picked.front().isLocalFile()) return std::nullopt;
    const QString application = picked.front().toLocalFile();
    if (!isApplicationPath(application)) return std::nullopt;
    return application;
}

// Called by start() with the extracted file as baseline and by reopen() without one. Either way it
// has to run before an editor can touch the copy.
void ExternalEditWatch::observe(const QString& copy, const QString& entry, const QString& archive,
                                const std::optional<QString>& editor,
                                const std::optional<QString>& baseline) {
    std::optional<QString> known = baseline;
    // Keeps the untouched bytes in the model's temporary folder, because the copy itself is about
    // to be edited and could not serve the later comparison.
    if (!known && model_) {
        try {
            const QString folder = model_->tempDirectory();
            const QString file = QDir(folder).filePath(QStringLiteral("baseline"));
            tessiva::copyFileExclusively(toPath(copy), toPath(file),
                                         tessiva::FileCopyOptions{.cancellable = false});
            known = file;
        } catch (...) {
            // No baseline: a changed archive then asks the user directly.
        }
    }
    Edit edit;
    edit.archive = archive;
    edit.path = entry;
    edit.editor = editor;
    edit.copy = copy;
    // These two belong together: this revision of the copy is what the archive holds while it
    // bears that stamp. check() acts when the first differs and suspects a conflict when the
    // second does.
    edit.disk = EditCopyRevision::of(copy);
    edit.packed = FileStamp::of(archive);
    edit.baseline = known;
    // May move the whole vector, so references into edits_ do not survive it, while indices do.
    edits_.push_back(std::move(edit));
    // The first copy starts the timer and later ones share it. After stop() the next copy makes a
    // new one, which timersMade_ counts.
    if (!timer_) {
        timer_ = new QTimer(this);
        ++timersMade_;
        timer_->setInterval(kPollMs);
        QPointer<ExternalEditWatch> self(this);
        connect(timer_, &QTimer::timeout, this, [self] {
            if (self) self->check();
        });
        timer_->start();
    }
}

// deleteLater allows a call from within the timer's own timeout, for example while a prompt raised
// by check() is open. The entries remain, so confirmClosing still sees them.
void ExternalEditWatch::stop() {
    if (!timer_) return;
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
}

// Fetched at first use and then kept, so a launcher passed to the constructor is the one used
// throughout.
DesktopLauncher& ExternalEditWatch::launcher() {
    if (!launcher_) launcher_ = desktopLauncher();
    return *launcher_;
}

void ExternalEditWatch::openWithDefault(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    // A copy that would run code in its type's default application is only
    // handed on when the user says so.
    if (!mayOpenWithDefault(file)) return;
    const std::optional<QString> application = launcher().defaultApplication(file);
    if (!application) {
        workspaceServices().notifyError(halvernText(QStringLiteral("无法打开文件")), displayName(name));
        return;
    }
    openWith(file, *application);
}

// The callback captures nothing of the watcher and may run after it is gone.
void ExternalEditWatch::openWith(const QString& file, const QString& editor) {
    launcher().open(file, editor, [](LaunchResult result) {
        if (result.error)
            workspaceServices().notifyError(halvernText(QStringLiteral("无法打开编辑副本")), *result.error);
    });
}

void installEditCopies() {
    workspaceServices().makeEditWatch = [](WorkspaceModel& model) -> std::shared_ptr<WorkspaceEditWatch> {
        return std::make_shared<ExternalEditWatch>(model);
    };
    // Holds are counted, so each hold needs its own release; check() does nothing while the count
    // is not zero.
    windowServices().holdForClose = [](WorkspaceEditWatch& watch) { watch.holdForClose(); };
    windowServices().releaseCloseHold = [](WorkspaceEditWatch& watch) { watch.releaseCloseHold(); };
    windowServices().confirmClosing = [](const std::vector<std::shared_ptr<WorkspaceEditWatch>>& watches,
                                         bool quitting) {
        return ExternalEditWatch::confirmClosing(watches, quitting);
    };
}

}  // namespace halvern
