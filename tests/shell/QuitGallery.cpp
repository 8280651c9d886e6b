// Shows the quit protocol's two alerts with the real dialogs and saves the
// screen to PNG files (tests/shell/screenshots.sh runs it under Xvfb):
//   shell_quit_gallery unsaved|running OUT.png
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "platform/DetachedTask.h"
#include "shell/HalvernApp.h"
#include "shell/QuitCoordinator.h"
#include "shell/RecentArchives.h"
#include "window/WorkspaceController.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/model/WorkspaceModel.h"

// Returns 2 when an argument is missing. Otherwise the status stays 1 until the timer below has
// run and sets it to 0.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    halvern::installHalvernDefaults();
    halvern::HalvernLanguage::installInterfaceLanguage(app);
    halvern::installPresenter(std::make_shared<halvern::DialogPresenter>());
    QTemporaryDir dir;
    int status = 1;
    {
        halvern::HalvernApp shell(halvern::RecentArchives::shared());
        shell.buildMenus();
        // Counts archives whose first file is still being added. The completion callbacks run from
        // event processing, so the wait below has to pump events for the count to fall.
        int pending = 0;
        for (const QString& name : {QStringLiteral("报告.txt"), QStringLiteral("照片.jpg")}) {
            halvern::WorkspaceController& window = shell.makeWorkspace(false, false);
            window.show();
            // One busy window is enough for this alert. The loop stops before a file is added, so
            // pending stays 0 and the wait below ends at once.
            if (mode == QLatin1String("running")) {
                window.model().setBusy(QStringLiteral("解压"));
                break;
            }
            QFile file(QDir(dir.path()).filePath(name));
            if (file.open(QIODevice::WriteOnly)) file.write("x");
            file.close();
            ++pending;
            window.model().beginNew({file.fileName()}, [&pending] { --pending; });
        }
        while (pending > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The alert is modal: the screen is saved and the alert answered from inside it.
        QTimer::singleShot(800, &app, [&] {
            QApplication::primaryScreen()->grabWindow(0).save(out);
            status = 0;
            // Closing the alert ends its nested event loop, which lets shouldTerminate() below
            // return.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        // The timer has to be started before this call, because the call blocks while the alert is
        // open.
        shell.quitCoordinator().shouldTerminate();
        // The models are reached through the windows, so they are cleaned up before the windows
        // are released.
        for (halvern::WorkspaceController* window : shell.windows) window->model().cleanUp();
        shell.releaseWindows();
    }
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
