// Renders the archive window's faces to PNG files for looking at them:
//   window_gallery OUTDIR LANGUAGE APPEARANCE SHOT...
// LANGUAGE zh-Hans, zh-Hant or en; APPEARANCE light or dark; SHOT one of
// landing, full, inspector, compact, progress, password. Run it under an X
// server (tests/window/screenshots.sh does).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>

#include "WindowFixtures.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/SymbolIcons.h"
#include "window/OperationProgress.h"
#include "window/PasswordPrompt.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Both are filled in by main before the first shot and read by save, which names a file after
// them: the shot full with the tag en-dark becomes window-full-en-dark.png.
QString outDir;
QString tag;

void save(const QPixmap& picture, const QString& shot) {
    const QString path = QDir(outDir).filePath(QStringLiteral("window-%1-%2.png").arg(shot, tag));
    picture.save(path);
    std::printf("%s\n", qPrintable(path));
}

// A fixed wait that keeps handling events, for layout and painting that offer no condition to wait
// on.
void settle(int ms = 400) { windowtest::spin(ms); }

// Grabs the whole screen, so separate top-level windows such as the progress panel and the
// password prompt appear over the archive window; grabbing a single widget would leave them out.
QPixmap screen() { return QGuiApplication::primaryScreen()->grabWindow(0); }

// The contents are filler whose lengths give the listing varied sizes. The inspector and compact
// shots select 设计稿/首页.png and README.md by name, so a rename here has to be made there too.
QString sampleArchive(const QString& folder) {
    windowtest::Members members = {
        {QStringLiteral("项目计划/需求说明.pdf"), QByteArray(48000, 'p')},
        {QStringLiteral("项目计划/排期.xlsx"), QByteArray(23000, 'x')},
        {QStringLiteral("项目计划/会议纪要/2024-03-05.txt"), "纪要"},
        {QStringLiteral("设计稿/首页.png"), QByteArray(310000, 'i')},
        {QStringLiteral("设计稿/图标.svg"), "<svg/>"},
        {QStringLiteral("源代码/main.cpp"), "int main() {}"},
        {QStringLiteral("README.md"), "# Notes\nhello"},
        {QStringLiteral("发布说明.txt"), QByteArray(5200, 't')},
        {QStringLiteral("截图 1.jpg"), QByteArray(820000, 'j')},
    };
    return windowtest::makeArchive(folder, QStringLiteral("季度报告.zip"), members);
}

QString bigArchive(const QString& folder) {
    // Words in random order, packed with bzip2: slow enough to decode that
    // the extraction takes a few seconds.
    windowtest::Members members;
    // The fixed seed gives the same words in each run, and so the same amount of work to unpack.
    QRandomGenerator random(20240305);
    static const char* words[] = {"归档", "alpha", "beta",  "季度", "report",
                                  "数据", "gamma", "delta", "记录", "omega"};
    for (int i = 0; i < 160; ++i) {
        QByteArray content;
        content.reserve(1 << 20);
        // Each member reaches 1 MiB and passes it by a few bytes at most, as whole words are
        // added. The 160 members come to about 160 MiB, held in memory together until they are
        // packed.
        while (content.size() < (1 << 20)) {
            content += words[random.bounded(10)];
            content += char('0' + random.bounded(10));
            content += ' ';
        }
        // Twenty files to a folder, in folders 0 to 7: i = 45 gives 数据/批次 2/记录-45.txt.
        members.push_back({QStringLiteral("数据/批次 %1/记录-%2.txt").arg(i / 20).arg(i), content});
    }
    return windowtest::makeArchive(folder, QStringLiteral("大型归档.zip"), members,
                                   {.options = {QStringLiteral("-mm=BZip2")}});
}

// An empty path skips the load and leaves the landing page. The caller owns the controller, so a
// shot's window goes away at the end of its branch, before the next shot opens one.
std::unique_ptr<WorkspaceController> openWindow(const QString& archive, bool mini) {
    auto controller = std::make_unique<WorkspaceController>(mini);
    controller->show();
    if (!archive.isEmpty()) windowtest::loadArchive(controller->model(), archive);
    settle();
    return controller;
}

}  // namespace

int main(int argc, char** argv) {
    // Without this, writing to a pipe whose reader has gone would end the process instead of
    // returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    // The program name, the three fixed arguments and at least one shot make five.
    if (argc < 5) {
        std::fprintf(stderr, "usage: window_gallery OUTDIR LANGUAGE APPEARANCE SHOT...\n");
        return 2;
    }
    // Gives the run its own config and cache folders, apart from the user's. The variables are set
    // before QApplication exists, so that Qt and the settings code find them from the start.
    QTemporaryDir home;
    const QByteArray config = QDir(home.path()).filePath(QStringLiteral("config")).toUtf8();
    ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    // Windows come and go between shots, and closing the last one must not make the application
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // A fixed style keeps the pictures independent of the desktop they are made on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    outDir = QString::fromLocal8Bit(argv[1]);
    const QString language = QString::fromLocal8Bit(argv[2]);
    const QString appearance = QString::fromLocal8Bit(argv[3]);
    tag = language + QLatin1Char('-') + appearance;
    // Stored before the language is installed and the appearance applied below, as neither of
    // those calls is handed the choice.
    Defaults::standard().setString(QStringLiteral("appLanguage"), language);
    Defaults::standard().setString(QStringLiteral("appearance"), appearance);
    Defaults::standard().setBool(QStringLiteral("nearPointer"), false);
    Defaults::standard().setBool(QStringLiteral("revealExtracted"), false);
    Defaults::standard().setBool(QStringLiteral("autoCloseAfterExtract"), false);
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernAppearance::apply();
    installArchiveBrowsers();
    // Has to be set before the first archive is opened, since loading goes through the worker.
    ArchiveClient::setWorkerProgram(windowtest::binPath(QStringLiteral("TessivaArchiveWorker")));

    // Declared outside the loop, so the sample archive is packed once and stays in place for the
    // shots that share it.
    QTemporaryDir work;
    const QString sample = sampleArchive(work.path());
    for (int i = 4; i < argc; ++i) {
        const QString shot = QString::fromLocal8Bit(argv[i]);
        if (shot == QLatin1String("landing")) {
            auto w = openWindow({}, false);
            save(w->window()->grab(), shot);
        } else if (shot == QLatin1String("full")) {
            auto w = openWindow(sample, false);
            save(w->window()->grab(), shot);
        } else if (shot == QLatin1String("inspector")) {
            auto w = openWindow(sample, false);
            // The folder is opened first because the selected file is listed inside it.
            w->model().navigate(QStringLiteral("设计稿"), true);
            w->model().setSelected({QStringLiteral("设计稿/首页.png")});
            settle();
            save(w->window()->grab(), shot);
        } else if (shot == QLatin1String("compact")) {
            auto w = openWindow(sample, true);
            w->model().setSelected({QStringLiteral("README.md")});
            settle();
            save(w->window()->grab(), shot);
        } else if (shot == QLatin1String("progress")) {
            // Packed only when this shot is asked for, since it takes far longer to make than the
            // sample.
            const QString big = bigArchive(work.path());
            auto w = openWindow(big, false);
            const QString destination = QDir(work.path()).filePath(QStringLiteral("out"));
            QDir().mkpath(destination);
            w->model().extract(false, destination);
            QElapsedTimer clock;
            clock.start();
            // The shot needs a panel with a known fraction. fraction() is empty until there is
            // one, so it is tested before it is read. Waiting for more than 0.05, roughly 8 of the
            // 160 MiB, gives a bar that is visibly filled while most of the work is still ahead.
            bool shown = windowtest::waitFor(
                [&] {
                    OperationProgress* state = w->progressState();
                    return w->progressPanel() && state && state->fraction() && *state->fraction() > 0.05;
                },
                30000);
            // Long enough to paint the panel and short enough for the extraction still to be
            // running.
            settle(150);
            if (shown)
                save(screen(), shot);
            else
                std::fprintf(
                    stderr, "progress: no determinate panel after %lld ms (busy %d, panel %d, detail %s)\n",
                    clock.elapsed(), int(w->model().busy().has_value()), int(w->progressPanel() != nullptr),
                    w->progressState() ? qPrintable(w->progressState()->detail()) : "-");
            // The operation has to wind down before w is destroyed at the end of this branch, so
            // the event loop runs on until the model is no longer busy, for 20 seconds at most.
            w->model().cancelOperation();
            windowtest::waitFor([&] { return !w->model().busy(); }, 20000);
        } else if (shot == QLatin1String("password")) {
            auto w = openWindow(sample, false);
            // The prompt only gets a path to display; no archive of that name is made. It is
            // declared after w and so destroyed before the window it was given.
            PasswordPrompt prompt(QDir(work.path()).filePath(QStringLiteral("机密资料.7z")), true,
                                  w->window());
            // show() returns at once, whereas exec() would wait for an answer and leave no chance
            // to move, fill and grab the prompt.
            prompt.show();
            // Done after showing, when the prompt has its laid-out size: half of that, taken from
            // the window's centre, gives the top left corner.
            prompt.move(w->window()->geometry().center() - QPoint(prompt.width() / 2, prompt.height() / 2));
            settle();
            prompt.fields()->current()->setText(QStringLiteral("secret"));
            settle(200);
            save(screen(), shot);
            prompt.reject();
        } else {
            // An unknown name is reported and skipped, and the shots after it are still made.
            std::fprintf(stderr, "unknown shot %s\n", qPrintable(shot));
        }
    }
    return 0;
}
