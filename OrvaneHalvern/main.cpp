// The application's entry: a regular desktop application. A start while
// another instance owns the session bus name hands its arguments over and
// exits. Until the application shell exists, every archive named on the
// command line opens in a window of its own, and without one an empty window
// shows the home page.
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStyleFactory>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Artwork.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/DialogPresenter.h"
#include "handoff/HalvernSelection.h"
#include "platform/ApplicationBus.h"
#include "platform/ApplicationReceiver.h"
#include "platform/DetachedTask.h"
#include "platform/HalvernServices.h"
#include "platform/SecondStart.h"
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

// The open archive windows of the process, and the interim dispatcher: the
// archives of "browse" and of the system's open requests open in windows; the
// other actions are only recorded until the application shell takes them.
class Windows : public halvern::ApplicationReceiver {
public:
    void receive(const QString& action, const QList<QUrl>& urls) override {
        if (action == QLatin1String("browse")) {
            openFiles(urls);
            return;
        }
        std::fprintf(stderr, "OrvaneHalvern: \"%s\" for %lld items is not handled yet.\n",
                     action.toUtf8().constData(), static_cast<long long>(urls.size()));
    }

    void openFiles(const QList<QUrl>& files) override {
        for (const QUrl& file : files) open(file.toLocalFile());
    }

    void reopen() override {
        if (controllers_.empty())
            make().show();
        else
            controllers_.front()->show();
    }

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

    bool isEmpty() const { return controllers_.empty(); }

    ~Windows() override {
        for (halvern::WorkspaceController* controller : controllers_) delete controller;
    }

private:
    std::list<halvern::WorkspaceController*> controllers_;
};

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe to a worker must be an error return, never a signal.
    std::signal(SIGPIPE, SIG_IGN);

    // Before any application object: a running instance takes the arguments.
    const halvern::SecondStart::Outcome bus = halvern::SecondStart::forward(forwardedArguments(argc, argv));
    if (bus == halvern::SecondStart::Outcome::forwarded) return 0;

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
    halvern::installArchiveBrowsers();
    // Save stages left by a run that was killed mid-save; off the GUI thread so
    // a slow file system never delays the first window.
    halvern::detachTask([] { halvern::ArchiveDraft::removeAbandonedStages(); });

    // Hand-offs that nobody read in time.
    halvern::HalvernSelection::removeExpired(halvern::HalvernSelection::now());

    int status = 0;
    {
        Windows windows;
        // The one dispatcher of external requests.
        halvern::ApplicationReceiver& dispatcher = windows;
        halvern::windowServices().openWindow = [&windows](const QString& path) { windows.open(path); };
        halvern::HalvernServices services;
        services.perform = [&dispatcher](const QString& action, const QList<QUrl>& urls) {
            dispatcher.receive(action, urls);
        };
        halvern::ApplicationBus entry(dispatcher, services, [](const QString& text) {
            // The two texts the action entry can answer with.
            if (text == halvern::HalvernServices::unavailableText())
                return halvern::halvernText(QStringLiteral("这项操作当前不可用。"));
            return halvern::halvernText(QStringLiteral("请先在文件管理器选择文件或文件夹。"));
        });
        if (bus == halvern::SecondStart::Outcome::first && !entry.start())
            std::fputs(
                "OrvaneHalvern: the session bus name is not available; this instance runs on its own.\n",
                stderr);

        // Qt has taken its own options out already: what is left names archives
        // or hand-off URLs.
        QStringList arguments = app.arguments().mid(1);
        const bool activatedByBus = arguments.removeAll(QLatin1String(kDBusActivatedFlag)) > 0;
        QStringList files;
        for (const QString& argument : arguments)
            if (!services.handle(argument)) files << argument;
        for (const QString& file : files) {
            const QUrl url(file);
            if (url.isLocalFile())
                windows.open(url.toLocalFile());
            else
                windows.open(file);
        }
        // A start for a hand-off that came to nothing still shows a window.
        if (windows.isEmpty() && !activatedByBus) windows.make().show();
        status = app.exec();
        halvern::windowServices().openWindow = nullptr;
    }
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
