// Saves the screen with the windows whose order and setup the user meets: the batch's password
// panel over the task-progress panel, the quit question over a running extraction, the empty new
// archive and the open and add panels; first light, then dark after switching the appearance in
// the running program. Run it under an X server (and a window manager, to see the frames):
//   shell_window_order_gallery OUTDIR LANGUAGE      (LANGUAGE zh-Hans, zh-Hant or en)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include "batch/ArchiveBatch.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/UserPrompts.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/QuestionStacking.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "protocol/Cancellation.h"
#include "shell/HalvernApp.h"
#include "shell/QuitCoordinator.h"
#include "shell/RecentArchives.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/PasswordPrompt.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace std::chrono_literals;

namespace {

QString outDir, tag;

void save(const QString& shot) {
    qttest::spin(600);
    const QString path = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(shot, tag));
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

// Saves the screen while the modal window that `ask` opens is up, then closes it.
void whileAsked(const QString& shot, const std::function<void()>& ask) {
    QTimer::singleShot(900, qApp, [shot] {
        save(shot);
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    ask();
}

int untilCancelled() {
    while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(5ms);
    throw tessiva::CancellationError();
}

void scenes(HalvernApp& shell, const QString& work) {
    {
        // The batch: its window works on the encrypted archive while the panel asks.
        WorkspaceController& window = shell.makeWorkspace(false, false);
        window.show();
        window.model().run<int>(halvernFormat(QStringLiteral("解压 %@"), QStringLiteral("季度报告.7z")),
                                untilCancelled, [](int) {});
        qttest::waitFor([&] { return window.progressPanel() != nullptr; }, 5000);
        // The panel sits where a question opens; moved aside a little, both show in the picture.
        if (QWidget* panel = window.progressPanel()) panel->move(panel->pos() + QPoint(230, 90));
        whileAsked(QStringLiteral("batch-password"), [] {
            const auto panel = ArchiveBatch::passwordPanel(QStringLiteral("/data/季度报告.7z"), false);
            panel->exec();
        });
        whileAsked(QStringLiteral("quit-question"), [&] { shell.quitCoordinator().shouldTerminate(); });
        window.model().cancelOperation();
        qttest::waitFor([&] { return !window.model().busy(); }, 5000);
        window.window()->close();
    }
    {
        const QString empty =
            qttest::makeArchive(work, QStringLiteral("seed.zip"), {{QStringLiteral("x"), "x"}});
        qttest::runTool(QStringLiteral("7zz"), {QStringLiteral("d"), empty, QStringLiteral("x")});
        WorkspaceController& window = shell.makeWorkspace(false, false);
        window.show();
        qttest::loadArchive(window.model(), empty);
        window.model().setNewName(QStringLiteral("新建压缩包.zip"));
        save(QStringLiteral("new-archive"));
        Defaults::standard().setString(QStringLiteral("lastInputFolder"), work + QStringLiteral("/文件"));
        whileAsked(QStringLiteral("open-panel"),
                   [] { chooseInputs(halvernText(QStringLiteral("打开")), false, true, false); });
        whileAsked(QStringLiteral("add-panel"),
                   [] { chooseInputs(halvernText(QStringLiteral("添加")), true, true, true); });
        window.model().cleanUp();
        window.window()->close();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 3) return 2;
    QTemporaryDir home;
    ::setenv("HOME", home.path().toUtf8().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("QOLMA"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    outDir = QString::fromLocal8Bit(argv[1]);
    const QString language = QString::fromLocal8Bit(argv[2]);
    Defaults::standard().setString(QStringLiteral("appLanguage"), language);
    Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("light"));
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernAppearance::apply();
    installArchiveBrowsers();
    installPresenter(std::make_shared<DialogPresenter>());
    installQuestionStacking();
    ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));

    QTemporaryDir work;
    QDir(work.path()).mkpath(QStringLiteral("文件"));
    const std::pair<const char*, qint64> files[] = {{"年度报告.pdf", 13 * 1024 * 1024 + 400000},
                                                    {"照片备份.zip", qint64(2) * 1024 * 1024 * 1024},
                                                    {"源代码.tar.gz", 845000},
                                                    {"说明.txt", 1200}};
    for (const auto& [name, size] : files) {
        QFile file(work.path() + QStringLiteral("/文件/") + QString::fromUtf8(name));
        if (file.open(QIODevice::WriteOnly)) file.resize(size);
    }
    {
        HalvernApp shell(RecentArchives::shared());
        shell.buildMenus();
        for (const char* appearance : {"light", "dark"}) {
            tag = language + QLatin1Char('-') + QString::fromLatin1(appearance);
            // Switched while the program runs, as the settings window does.
            Defaults::standard().setString(QStringLiteral("appearance"), QString::fromLatin1(appearance));
            HalvernAppearance::apply();
            scenes(shell, work.path());
        }
        for (WorkspaceController* window : shell.windows) window->model().cleanUp();
        shell.releaseWindows();
    }
    MemberThumbnails::shutdown();
    cancelAllDetachedTasks();
    return 0;
}
