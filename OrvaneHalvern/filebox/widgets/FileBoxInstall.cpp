#include "filebox/widgets/FileBoxInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <cstdio>

#include "filebox/BoxServiceRegistration.h"
#include "filebox/ReferenceBox.h"
#include "filebox/widgets/BoxTray.h"
#include "filebox/widgets/ReferenceBoxSettings.h"
#include "foundation/Defaults.h"
#include "platform/Bundle.h"
#include "shell/HalvernApp.h"
#include "shell/SettingsWindow.h"
#include "shell/ShellServices.h"

namespace halvern {

namespace {

// The file managers' entries follow the bundle: the helper writes them again where our menu is
// installed. A failure is logged and never fails the bundle's step.
void boxServiceEntriesChanged() {
    const QString helper = Bundle::helpersDirectory() + QStringLiteral("/HalvernFinder");
    QProcess refresh;
    refresh.start(helper, {QStringLiteral("refresh")});
    if (!refresh.waitForFinished(10000) || refresh.exitStatus() != QProcess::NormalExit ||
        refresh.exitCode() != 0)
        std::fprintf(stderr, "OrvaneHalvern: the file managers' entries were not refreshed: %s\n",
                     refresh.readAllStandardError().constData());
}

// The file box as the shell's quit protocol and last-window rule see it.
class BoxShellService final : public ReferenceBoxService {
public:
    bool isEnabled() const override { return ReferenceBox::shared().isEnabled(); }
    bool showsStatusItem() const override {
        const BoxSurface* surface = ReferenceBox::shared().surface();
        return surface && surface->hasStatusItem();
    }
    bool busy() const override { return ReferenceBox::shared().busy(); }
    void cancel() override { ReferenceBox::shared().cancel(); }
    void stop() override { ReferenceBox::shared().stop(); }
};

}  // namespace

void installFileBox(HalvernApp& shell, std::function<void()> quit) {
    ReferenceBox& box = ReferenceBox::shared();
    if (!quit) quit = [] { QCoreApplication::quit(); };
    box.setSurface(std::make_unique<BoxTraySurface>(box, std::move(quit)));
    box.serviceSync = [](bool visible) {
        // The host is the bundle's root: the build folder, or the installed prefix.
        const QString program = Bundle::applicationDirectory();
        const QString host =
            Bundle::isBuildTree() ? program : QDir::cleanPath(program + QStringLiteral("/.."));
        BoxServiceRegistration(BoxServiceRegistration::defaultServices(), Defaults::standard(),
                               boxServiceEntriesChanged)
            .sync(visible, host);
    };
    shellServices().referenceBox = std::make_shared<BoxShellService>();
    shell.applyBoxPreferences = [] { ReferenceBox::shared().applyPreferences(); };
    shell.boxReceiver = [](const QList<QUrl>& urls) { ReferenceBox::shared().receiveFromService(urls); };
    // The settings window scrolls the page under its own title.
    registerSettingsPage(
        {QStringLiteral("文件盒"), QStringLiteral("macwindow"), [](QWidget* parent) -> QWidget* {
             return new ReferenceBoxSettings(ReferenceBox::shared(), parent);
         }});
    QTimer::singleShot(0, &box, [] { ReferenceBox::shared().applyPreferences(); });
}

}  // namespace halvern
