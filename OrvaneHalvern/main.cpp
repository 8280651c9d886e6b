// The application's entry: a regular desktop application. Until the
// application shell exists, every archive named on the command line opens in
// a window of its own, and without one an empty window shows the home page.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>
#include <csignal>
#include <list>
#include <memory>

#include "foundation/Artwork.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/widgets/PasswordPick.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "window/PasswordPrompt.h"
#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/ArchiveDraft.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace {

// Qt's own dialog texts in the interface language of this run.
void installQtTranslations(QApplication& app) {
    const QString language = halvern::HalvernLanguage::activeLanguage();
    QString name = QStringLiteral("qtbase_zh_CN");
    if (language == QLatin1String("zh-Hant")) name = QStringLiteral("qtbase_zh_TW");
    if (language == QLatin1String("en")) name = QStringLiteral("qtbase_en");
    auto* translator = new QTranslator(&app);
    if (translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

// The open archive windows of the process.
class Windows {
public:
    halvern::WorkspaceController& make() {
        auto* controller = new halvern::WorkspaceController(false);
        controllers_.push_back(controller);
        controller->isLastWorkspace = [this] { return controllers_.size() == 1; };
        controller->onClose = [this, controller] {
            controllers_.remove(controller);
            // Inside the window's own close: released once it has returned.
            controller->deleteLater();
        };
        return *controller;
    }

    void open(const QString& path) {
        halvern::WorkspaceController& controller = make();
        controller.show();
        controller.model().load(QFileInfo(path).absoluteFilePath());
    }

    ~Windows() {
        for (halvern::WorkspaceController* controller : controllers_) delete controller;
    }

private:
    std::list<halvern::WorkspaceController*> controllers_;
};

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe to a worker must be an error return, never a signal.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication::setApplicationName(QStringLiteral("OrvaneHalvern"));
    QApplication::setOrganizationDomain(QStringLiteral("local.halvern.Orvane"));
    QApplication::setDesktopFileName(QStringLiteral("orvane-halvern"));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("QOLMA"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    halvern::ensureIconTheme();
    QApplication::setWindowIcon(halvern::halvernApplicationIcon());

    halvern::installHalvernDefaults();
    installQtTranslations(app);
    halvern::installPresenter(std::make_shared<halvern::DialogPresenter>());
    halvern::HalvernAppearance::apply();
    halvern::workspaceServices().askPassword = halvern::askPassword;
    // The password book behind the model's retry; making the shared vault now
    // installs its sleep and session observers before any book is unlocked.
    halvern::ReferencePasswords::installInto(halvern::workspaceServices());
    halvern::ReferencePasswords::vault();
    halvern::installPasswordPick();
    halvern::installArchiveBrowsers();
    // Save stages left by a run that was killed mid-save; off the GUI thread so
    // a slow file system never delays the first window.
    halvern::detachTask([] { halvern::ArchiveDraft::removeAbandonedStages(); });

    int status = 0;
    {
        Windows windows;
        halvern::windowServices().openWindow = [&windows](const QString& path) { windows.open(path); };
        // Qt has taken its own options out already: what is left names archives.
        const QStringList archives = app.arguments().mid(1);
        if (archives.isEmpty()) {
            windows.make().show();
        } else {
            for (const QString& archive : archives) windows.open(archive);
        }
        status = app.exec();
        halvern::windowServices().openWindow = nullptr;
    }
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
