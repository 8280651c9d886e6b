// Renders the faces that show the application's pictures, to look at them:
// the welcome guide's file-manager step, the creation dialog in its own window
// and the empty new archive's prompt, first light and then dark after the
// appearance is switched while they are shown (as the settings page does).
//   pictures_gallery OUTDIR LANGUAGE        (zh-Hans, zh-Hant or en; under an X server)
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

#include "WindowFixtures.h"
#include "creation/widgets/CompressionDialog.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/HalvernStyle.h"
#include "home/HalvernOnboarding.h"
#include "platform/SymbolIcons.h"
#include "window/WorkspaceController.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pictures_gallery OUTDIR LANGUAGE\n");
        return 2;
    }
    QTemporaryDir home;
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8().constData(), 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString language = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    Defaults::standard().setString(QStringLiteral("appLanguage"), language);
    Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("light"));
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    HalvernStyle::followAppearanceEverywhere();  // as the application does
    HalvernAppearance::apply();
    installArchiveBrowsers();
    ArchiveClient::setWorkerProgram(windowtest::binPath(QStringLiteral("TessivaArchiveWorker")));

    HalvernOnboarding guide(HalvernOnboardingStep::finder);
    guide.show();
    QTemporaryDir files;
    QDir(files.path()).mkpath(QStringLiteral("照片"));
    CompressionDialog dialog({QUrl::fromLocalFile(QDir(files.path()).filePath(QStringLiteral("照片")))}, {});
    dialog.present(nullptr);
    WorkspaceController workspace(false);
    workspace.show();
    workspace.model().beginNew({}, {});
    windowtest::waitFor([&] { return workspace.model().isNewArchive() && !workspace.model().busy(); }, 30000);
    windowtest::spin(600);
    QWidget* dialogWindow = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != &guide && top != workspace.window() && top->width() > 300)
            dialogWindow = top;

    const auto saveAll = [&](const QString& appearance) {
        const QString tag = language + QLatin1Char('-') + appearance;
        guide.grab().save(QDir(out).filePath(QStringLiteral("guide-finder-%1.png").arg(tag)));
        if (dialogWindow)
            dialogWindow->grab().save(QDir(out).filePath(QStringLiteral("dialog-%1.png").arg(tag)));
        workspace.window()->grab().save(QDir(out).filePath(QStringLiteral("new-archive-%1.png").arg(tag)));
    };
    saveAll(QStringLiteral("light"));
    // The live switch, as the appearance tiles of the settings make it.
    Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    HalvernAppearance::apply();
    windowtest::spin(600);
    saveAll(QStringLiteral("dark"));
    std::printf("%s\n", qPrintable(out));
    return dialogWindow ? 0 : 1;
}
