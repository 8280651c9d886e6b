// The application's entry: a regular desktop application. A start while
// another instance owns the session bus name hands its arguments over and
// exits; the first one runs the application shell.
#include <QApplication>
#include <QSessionManager>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "associations/widgets/HalvernAssociationsView.h"
#include "editing/widgets/EditExportProgressWindow.h"
#include "filebox/ReferenceBox.h"
#include "filebox/widgets/FileBoxInstall.h"
#include "foundation/Artwork.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/QuestionStacking.h"
#include "handoff/HalvernSelection.h"
#include "home/ArchiveHome.h"
#include "home/HalvernOnboarding.h"
#include "java/JavaSession.h"
#include "java/views/JavaViews.h"
#include "maintenance/HalvernMaintenance.h"
#include "passwords/ReferencePasswords.h"
#include "passwords/widgets/PasswordPick.h"
#include "platform/Bundle.h"
#include "platform/DetachedTask.h"
#include "platform/MemoryPressureSource.h"
#include "platform/SecondStart.h"
#include "platform/SymbolIcons.h"
#include "platform/TerminationSignals.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewServices.h"
#include "quickactions/widgets/FlowActionStack.h"
#include "settings/widgets/AboutSettingsPage.h"
#include "settings/widgets/CompressionPage.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/HalvernAdvancedPage.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/HalvernApp.h"
#include "shell/QuitCoordinator.h"
#include "shell/SettingsWindow.h"
#include "shell/ShellMaintenance.h"
#include "shell/ShellServices.h"
#include "shell/StoreSweep.h"
#include "shell/TessivaUpdates.h"
#include "window/PasswordPrompt.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/WorkspaceServices.h"

namespace {

// The flag of the D-Bus service file: the bus started this instance for a
// request that follows, so no empty window is shown.
constexpr const char* kDBusActivatedFlag = "--dbus-activated";

// The arguments a second start hands over: Qt's own options (and their values)
// stay behind.
std::vector<std::string> forwardedArguments(int argc, char** argv) {
    static const std::vector<std::string> withValue = {"-platform",        "-platformpluginpath",
                                                       "-platformtheme",   "-plugin",
                                                       "-display",         "-style",
                                                       "-stylesheet",      "-session",
                                                       "-qwindowgeometry", "-qwindowicon",
                                                       "-qwindowtitle",    "-geometry"};
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == kDBusActivatedFlag) continue;
        if (std::find(withValue.begin(), withValue.end(), argument) != withValue.end()) {
            ++i;
            continue;
        }
        if (!argument.empty() && argument[0] == '-') continue;
        out.push_back(argument);
    }
    return out;
}

// Every end of the program goes through the quit protocol; maintenance and
// update checks start with the launch.
void installQuitAndDuties(QApplication& app, halvern::HalvernApp& shell) {
    halvern::QuitCoordinator& quit = shell.quitCoordinator();
    quit.quitAfterLastWindow = true;
    quit.exitApplication = [](int status) { QCoreApplication::exit(status); };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &quit, &halvern::QuitCoordinator::willTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &quit,
                     [&quit](QSessionManager& manager) { quit.commitData(manager); });
    // Nothing to save for the session beyond what the quit protocol does.
    QObject::connect(&app, &QGuiApplication::saveStateRequest, &quit, [](QSessionManager&) {});
    auto* signals_ = new halvern::TerminationSignals(&app);
    QObject::connect(signals_, &halvern::TerminationSignals::received, &quit,
                     [&quit] { quit.terminateWithoutQuestions(); });
    if (!signals_->start()) std::fputs("OrvaneHalvern: termination signals are not watched.\n", stderr);

    auto* maintenance = new halvern::ShellMaintenance(shell, &app);
    shell.startMaintenance = [maintenance] {
        maintenance->start(halvern::makeMemoryPressureSource(), halvern::Bundle::applicationId());
    };
    quit.stopMaintenance = [maintenance] { maintenance->stop(); };

    shell.backgroundUpdateCheck = [] { halvern::TessivaUpdates::shared().backgroundCheckIfDue(); };
    shell.manualUpdateCheck = [] { halvern::TessivaUpdates::shared().check(true); };
    quit.deferQuitIfCancelling = [](std::function<void()> quitAgain) {
        return halvern::TessivaUpdates::shared().deferQuitIfCancelling(std::move(quitAgain));
    };
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe to a worker must be an error return, never a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Before any application object: a running instance takes the arguments.
    const halvern::SecondStart::Outcome bus = halvern::SecondStart::forward(forwardedArguments(argc, argv));
    if (bus == halvern::SecondStart::Outcome::forwarded) return 0;

    QApplication::setApplicationName(QStringLiteral("OrvaneHalvern"));
    QApplication::setOrganizationDomain(halvern::Bundle::applicationId());
    QApplication::setDesktopFileName(QStringLiteral("orvane-halvern"));
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("QOLMA"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    halvern::ensureIconTheme();
    QApplication::setWindowIcon(halvern::halvernApplicationIcon());

    // The language of this run (Qt's own texts and the locale with it) needs the
    // registered defaults first.
    halvern::installHalvernDefaults();
    halvern::HalvernLanguage::installInterfaceLanguage(app);
    halvern::installPresenter(std::make_shared<halvern::DialogPresenter>());
    halvern::installQuestionStacking();
    halvern::workspaceServices().askPassword = halvern::askPassword;
    halvern::workspaceServices().makeJavaSession = [](const QString& file, const QStringList& paths,
                                                      std::optional<bool> preferJava) {
        return std::make_shared<halvern::JavaSession>(file, paths, preferJava);
    };
    // The password book behind the model's retry; making the shared vault now
    // installs its sleep and session observers before any book is unlocked.
    halvern::ReferencePasswords::installInto(halvern::workspaceServices());
    halvern::ReferencePasswords::vault();
    halvern::installPasswordPick();
    halvern::installArchiveBrowsers();
    halvern::installJavaViews();
    halvern::installPreviewFiles();
    // Memory pressure empties the thumbnail cache; it is drawn again on demand.
    halvern::shellServices().purgePreviewCache = [] { halvern::PreviewCache::shared().removeAll(); };
    halvern::installGeneralPage();
    halvern::installHomePage();
    halvern::installCompressionSettings();
    halvern::installQuickActionButton();
    halvern::registerExtractionPage();
    // The associations page, in the settings window and the welcome guide's formats sheet;
    // both show the application's one store.
    halvern::onboardingServices().makeAssociationsView = [](QWidget* parent) -> QWidget* {
        return new halvern::HalvernAssociationsView(std::nullopt, parent);
    };
    // The settings window's content, its hosted pages and the way other windows open it on a page.
    halvern::installSettingsWindow();
    halvern::installAboutPage();
    // The settings page "高级": the storage card and its manual clean.
    halvern::installAdvancedPage();
    // Members of editable archives open as edit copies written back on save.
    halvern::installEditCopyWidgets();
    // The one sweep of leftovers on disk: the shell runs it at launch and hourly on its
    // low-priority thread, never on the GUI thread.
    halvern::shellServices().maintenanceStorage = [] {
        return std::make_shared<halvern::StoreSweep>(&halvern::HalvernMaintenance::storage);
    };

    // Hand-offs that nobody read in time.
    halvern::HalvernSelection::removeExpired(halvern::HalvernSelection::now());

    // Qt has taken its own options out already: what is left names archives
    // or hand-off URLs.
    QStringList arguments = app.arguments().mid(1);
    const bool activatedByBus = arguments.removeAll(QLatin1String(kDBusActivatedFlag)) > 0;

    halvern::HalvernApp& shell = halvern::HalvernApp::shared();
    installQuitAndDuties(app, shell);
    if (!shell.willFinishLaunching(bus == halvern::SecondStart::Outcome::first) &&
        bus == halvern::SecondStart::Outcome::first)
        std::fputs("OrvaneHalvern: the session bus name is not available; this instance runs on its own.\n",
                   stderr);
    // The file box; "退出" in its tray menu goes through the shell's quit request.
    halvern::installFileBox(shell, [&shell] { shell.quitCoordinator().requestQuit(); });
    QTimer::singleShot(0, &shell, [&shell, arguments, activatedByBus] {
        shell.didFinishLaunching(arguments, activatedByBus);
    });
    const int status = app.exec();
    // The box's late results are dropped and its tray icon goes before the windows do.
    halvern::ReferenceBox::shared().stop();
    shell.releaseWindows();
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
