/*
 * Decides which quick actions an archive window offers and carries them out. The candidates come
 * from the model's state, with the member's name deciding for a single one, and perform accepts an
 * action only when it is in that same list. Installing and opening an application or font first
 * materialize the member as a file; its callback then asks the user and, for an installation,
 * hands the slow part to model.run. Callbacks that may arrive after the window is gone hold the
 * model through a QPointer.
 */
#include "quickactions/ReferenceFlow.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <filesystem>
#include <optional>
#include <system_error>

#include "filebox/BoxTreeCopy.h"
#include "filebox/ReferenceBox.h"
#include "foundation/ArchiveTypes.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "platform/Presenter.h"
#include "platform/XdgDirectories.h"
#include "protocol/ArchiveOrigin.h"
#include "protocol/ArchiveStageIntent.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/ExclusiveRename.h"
#include "quickactions/AppImage.h"
#include "quickactions/FlowFont.h"
#include "workspace/extraction/ArchiveVolumes.h"
#include "workspace/extraction/ExtractionSources.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/MemberOpening.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern::ReferenceFlow {

namespace fs = std::filesystem;
using A = ArchiveFlowAction;

namespace {

// Takes the part after the last dot: "a.tar.GZ" gives "gz", and a name without a dot gives an
// empty string.
QString lowerExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

fs::path toPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }
QString fromPath(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

bool contains(const std::vector<A>& list, A action) {
    for (A a : list)
        if (a == action) return true;
    return false;
}

// A question with a first button that goes on and a cancel button; true for the first.
bool confirm(const QString& message, const QString& informative, const QString& accept) {
    // Message and accept are untranslated keys, looked up here, while informative is a file name
    // and is shown as such. Any answer other than the first button counts as no.
    AlertRequest request;
    request.style = AlertStyle::informational;
    request.messageText = halvernText(message);
    request.informativeText = displayName(informative);
    request.buttons = {{halvernText(accept), ButtonRole::normal},
                       {halvernText(QStringLiteral("取消")), ButtonRole::cancel}};
    return presentAlert(request).buttonIndex() == 0;
}

// The hook may not be installed; then nothing is shown.
void reveal(const QString& file) {
    if (memberServices().reveal) memberServices().reveal({file});
}

std::string newStageName(const char* prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// The body of an installation, off the GUI thread: stage, copy, origin, exclusive move.
void installBody(const fs::path& app, const fs::path& destination, const std::optional<fs::path>& archive) {
    std::error_code made;
    fs::create_directories(destination, made);
    if (made) throw std::system_error(made);
    // A local guard that discards the stage on every way out, including a throw. After a
    // successful move it removes just the emptied stage.
    struct Stage {
        fs::path path;
        ~Stage() {
            if (!path.empty()) tessiva::ArchiveStageReceipt::discard(path);
        }
    } stage;
    // Inside the destination, so that the final rename stays on one file system.
    stage.path = tessiva::ArchiveStageIntent::makeStage(destination, newStageName(".orv-install-"));
    const fs::path staged = stage.path / app.filename();
    // The application is a folder here, so the whole tree is copied.
    copyTree(app, staged);
    if (archive) {
        std::optional<tessiva::ArchiveOrigin> origin;
        try {
            origin.emplace(*archive);
        } catch (const tessiva::ArchiveOriginError&) {
            // An origin that cannot be read is not carried; the installation goes on.
        }
        // Applied while still staged, so the application does not appear under its final name
        // without its origin.
        if (origin) origin->apply(staged);
    }
    // The last chance to cancel before the application becomes visible.
    tessiva::Task::checkCancellation();
    // An existing application of this name is not replaced: the rename fails and the guard clears
    // the staged copy.
    if (const int error = tessiva::renameExclusive(staged, destination / app.filename()))
        throw std::system_error(error, std::generic_category());
}

// Runs after a successful installation: shows the result, settles what becomes of the archive,
// then closes the window if the setting asks for it.
void finishInstall(const QString& target, WorkspaceModel& model,
                   const std::optional<ExtractionSources>& source) {
    reveal(target);
    Defaults& defaults = Defaults::standard();
    // "trash" disposes of the archive without a question, "ask" is the default, and any other
    // value keeps it.
    const QString after =
        defaults.stringValue(QStringLiteral("referenceFlowAfterInstall"), QStringLiteral("ask"));
    // The question is asked only where its second answer can do something.
    const bool disposable = source.has_value() && !model.hasPendingChanges();
    // The question's event loop may close the window and free its model.
    const QPointer<WorkspaceModel> watched(&model);
    // A wish only: "trash" sets it even for an archive that cannot be disposed of, and the joint
    // test with disposable below decides.
    bool dispose = false;
    if (after == QLatin1String("trash")) {
        dispose = true;
    } else if (after == QLatin1String("ask") && disposable) {
        AlertRequest request;
        request.style = AlertStyle::informational;
        request.messageText = halvernText(QStringLiteral("安装完成"));
        request.informativeText = displayName(QFileInfo(model.archive()).fileName());
        request.buttons = {{halvernText(QStringLiteral("保留原包")), ButtonRole::normal},
                           {halvernText(QStringLiteral("移到回收站")), ButtonRole::normal}};
        // Index 1 is the second button, the move to the trash; any other answer keeps the archive.
        dispose = presentAlert(request).buttonIndex() == 1;
    }
    // Works without the model, which the question above may have freed. Pending changes or a
    // missing source keep the archive, since changes not yet saved still need it.
    if (dispose && disposable) {
        try {
            // A failure here is reported but does not undo the installation, nor does it stop the
            // window from closing.
            source->moveToTrash();
        } catch (const std::exception& error) {
            notifyError(halvernText(QStringLiteral("无法移到回收站")), QString::fromUtf8(error.what()));
        }
    }
    // The pointer is null once the model is gone; the plain reference must not be used after the
    // question.
    if (watched && defaults.settingBool(HalvernModules::closeAfterInstallKey)) watched->closeAutomatically();
}

// Only asks and starts the work; whether the file really is a font is found out by
// FlowFont::install in the background.
void installFont(const QString& font, WorkspaceModel& model) {
    const QString name = QFileInfo(font).fileName();
    if (!confirm(QStringLiteral(HALVERN_TEXT("安装字体")), name, QStringLiteral(HALVERN_TEXT("安装"))))
        return;
    const fs::path folder = toPath(fontFolder());
    const fs::path file = toPath(font);
    // Translated before the work starts, so the background body needs nothing but its captured
    // values.
    const QString corrupt = halvernText(QStringLiteral("此文件不是可用的字体文件。"));
    model.run<QString>(
        halvernText(QStringLiteral("安装字体")),
        [file, folder, corrupt]() -> QString {
            // FontFileCorrupt carries a fixed English text, so it is exchanged for an error with
            // the translated one. Other errors pass through unchanged.
            try {
                return fromPath(FlowFont::install(file, folder));
            } catch (const FontFileCorrupt&) {
                throw std::runtime_error(corrupt.toStdString());
            }
        },
        [](QString installed) { reveal(installed); });
}

// An extracted file offered as an AppImage that is none is said before any question.
bool checkedAppImage(const QString& file, const QString& action) {
    if (AppImage::isAppImage(toPath(file))) return true;
    notifyError(halvernFormat(QStringLiteral("%@失败"), halvernText(action)),
                halvernFormat(QStringLiteral("“%@”不是可用的 AppImage 应用。"),
                              displayName(QFileInfo(file).fileName())));
    return false;
}

void openApp(const QString& app, const QString& name) {
    // The actions offer opening for two kinds: a folder named ".app" and a file named ".AppImage".
    // Being a folder or not therefore tells them apart.
    const bool appImage = !QFileInfo(app).isDir();
    if (appImage && !checkedAppImage(app, QStringLiteral("打开应用"))) return;
    if (!confirm(QStringLiteral(HALVERN_TEXT("打开应用？")), name, QStringLiteral(HALVERN_TEXT("打开"))))
        return;
    // An AppImage is a program of its own: the question above is the one before it runs.
    if (appImage) {
        // The chmod and the start both answer through this one result, so a single message covers
        // either failure.
        if (!AppImage::run(app))
            notifyError(halvernText(QStringLiteral("无法打开文件")), displayName(QFileInfo(app).fileName()));
        return;
    }
    // The model's opener, with its question for files that could run.
    openWithDefaultApplication(app);
}

}  // namespace

QString applicationsFolder() { return QDir::homePath() + QStringLiteral("/Applications"); }

QString fontFolder() { return XdgDirectories::fromEnvironment().dataHome + QStringLiteral("/fonts"); }

QString desktopEntryFolder() {
    return XdgDirectories::fromEnvironment().dataHome + QStringLiteral("/applications");
}

// The first match wins, so the order matters. An ".app" folder must be caught before the general
// folder case, and that case stands before the archive test, so a folder with an archive's name is
// offered for extraction and not for browsing.
std::vector<A> fileActions(const QString& name, bool folder) {
    const QString ext = lowerExtension(name);
    if (folder && ext == QLatin1String("app")) return {A::installApp, A::openApp, A::extract};
    // This desktop's self-contained application.
    if (AppImage::hasAppImageName(name, folder)) return {A::installApp, A::openApp, A::extract};
    if (ext == QLatin1String("ttf") || ext == QLatin1String("otf") || ext == QLatin1String("ttc"))
        return {A::installFont, A::preview, A::extract};
    if (ext == QLatin1String("pkg")) return {A::installer, A::extract};
    if (folder) return {A::extract, A::destination};
    // The test takes a URL, so the bare name gets a leading slash to form an absolute path.
    if (isArchiveURL(QUrl::fromLocalFile(QStringLiteral("/") + name)))
        return {A::browse, A::extract, A::destination};
    return {A::extract, A::preview, A::open};
}

// Finds the application meant when a disk image is open and no row is active. It answers only at
// the top level of a dmg or iso with exactly one ".app" folder among the rows; with two, the
// choice would be ambiguous and the result is null.
ArchiveNode* implicitApplication(const WorkspaceModel& model) {
    std::vector<ArchiveNode*> apps;
    for (ArchiveNode* row : model.rows())
        if (row->folder && row->name().toLower().endsWith(QLatin1String(".app"))) apps.push_back(row);
    if (!model.directory().isEmpty()) return nullptr;
    if (apps.size() != 1) return nullptr;
    if (model.archive().isEmpty()) return nullptr;
    const QString ext = lowerExtension(QFileInfo(model.archive()).fileName());
    if (ext != QLatin1String("dmg") && ext != QLatin1String("iso")) return nullptr;
    return apps.front();
}

std::vector<A> candidates(const WorkspaceModel& model, bool boxReceives) {
    // A new archive can be saved once it has at least one row; until then adding is all there is.
    if (model.isNewArchive()) {
        if (!model.rows().empty()) return {A::save, A::add};
        return {A::add};
    }
    if (model.archive().isEmpty()) return {};
    std::vector<A> list;
    // With several members selected their kinds may differ, so just the actions that suit them all
    // are offered.
    if (model.selected().size() >= 2) {
        list = {A::extract, A::destination};
    } else if (ArchiveNode* node = model.activeNode()) {
        list = fileActions(node->name(), node->folder);
    } else if (implicitApplication(model)) {
        list = {A::installApp, A::openApp};
    } else {
        return {};
    }
    // Reached only when there is something to act on; a new archive or an empty choice has
    // returned before. The box comes last in the list.
    if (boxReceives) list.push_back(A::box);
    return list;
}

std::vector<A> candidates(const WorkspaceModel& model) {
    return candidates(model, ReferenceBox::shared().canReceive());
}

void perform(A action, WorkspaceModel& model) {
    // Requests made while the model is at work are dropped, not queued.
    if (model.busy()) return;
    // The state may have changed since the action was offered, so it is checked again against the
    // current candidates.
    if (!contains(candidates(model), action)) return;
    // The same fallback as in candidates, so an offered disk-image application has its node here
    // too.
    ArchiveNode* node = model.activeNode();
    if (!node) node = implicitApplication(model);
    const bool selection = !model.selected().isEmpty();
    switch (action) {
        case A::extract:
            if (selection)
                model.quickExtractSelection();
            else
                model.extract(false, std::nullopt, false, {});
            return;
        case A::destination:
            // The first argument says whether the extraction is limited to the selection; the
            // third is true here and false for the quick extraction above.
            model.extract(selection, std::nullopt, true, {});
            return;
        case A::open:
        case A::installer:
            if (node) model.openItem(node);
            return;
        case A::preview:
            // Preview is offered only through fileActions, which needs an active node, so node is
            // set here.
            model.preview(node);
            return;
        case A::browse:
            if (node) model.activate(node);
            return;
        case A::box: {
            const QString work = model.workURL();
            if (work.isEmpty()) return;
            // May be empty: a disk image's lone application can be offered without a selection.
            const QStringList paths(model.selected().begin(), model.selected().end());
            ReferenceBox::shared().extract(work, paths, model.password);
            return;
        }
        case A::add:
            model.chooseAdd();
            return;
        case A::save:
            model.saveChanges({});
            return;
        case A::installApp:
        case A::openApp:
        case A::installFont: {
            if (!node) return;
            // Materializing may finish after the window has closed; the callback then finds a null
            // pointer and stops. The name is copied because the node may be gone by that time.
            QPointer<WorkspaceModel> self(&model);
            const QString name = node->name();
            model.materialize(node, false, [self, action, name](const QString& file) {
                if (!self) return;
                if (action == A::installApp)
                    install(file, *self);
                else if (action == A::installFont)
                    installFont(file, *self);
                else
                    openApp(file, name);
            });
            return;
        }
    }
}

// Checks and asks first, picks the destination, and collects all values the background body needs
// before it starts. Leaving at any question changes nothing on disk.
void install(const QString& app, WorkspaceModel& model) {
    const QString name = QFileInfo(app).fileName();
    const bool appImage = !QFileInfo(app).isDir();
    if (appImage && !checkedAppImage(app, QStringLiteral("安装应用"))) return;
    if (!confirm(QStringLiteral(HALVERN_TEXT("安装应用？")), name, QStringLiteral("安装"))) return;
    QString destination;
    // With quick installation the home Applications folder is taken without asking. Otherwise a
    // chooser opens, starting in the system-wide folder if it exists and in the home folder if
    // not.
    if (Defaults::standard().settingBool(HalvernModules::quickInstallKey)) {
        destination = applicationsFolder();
    } else {
        const QString start = QFileInfo(QStringLiteral("/Applications")).isDir()
                                  ? QStringLiteral("/Applications")
                                  : QDir::homePath();
        const auto chosen =
            chooseDirectory(halvernText(QStringLiteral("安装到此处")), QUrl::fromLocalFile(start));
        if (!chosen) return;
        destination = chosen->toLocalFile();
    }
    // Both installation bodies keep the file name, so this is the path the result will have:
    // "Foo.app" installed into "/opt" ends as "/opt/Foo.app".
    const QString target = QDir(destination).filePath(name);
    std::optional<ExtractionSources> source;
    std::optional<fs::path> archive;
    if (!model.archive().isEmpty()) {
        archive = toPath(model.archive());
        // A multi-volume archive still passes on its origin but gets no source, so finishInstall
        // neither offers nor performs its move to the trash.
        if (!ArchiveVolumes::isMultipart(model.archive()))
            source = ExtractionSources::make({model.archive()});
    }
    QPointer<WorkspaceModel> self(&model);
    const fs::path from = toPath(app);
    const fs::path to = toPath(destination);
    const fs::path entries = toPath(desktopEntryFolder());
    // The body captures copies and no model, as it runs off the GUI thread. Only an AppImage gets
    // a desktop entry; a folder is copied as a tree.
    model.run<bool>(
        halvernText(QStringLiteral("安装应用")),
        [from, to, archive, appImage, entries]() {
            if (appImage)
                AppImage::install(from, to, entries, archive);
            else
                installBody(from, to, archive);
            // Merely satisfies the result type; failures leave the body as exceptions.
            return true;
        },
        [self, target, source](bool) {
            // If the window has closed meanwhile, the installation stands, but nothing is revealed
            // and the archive is left alone.
            if (self) finishInstall(target, *self, source);
        });
}

}  // namespace halvern::ReferenceFlow
