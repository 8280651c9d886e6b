#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>

#include "WindowFixtures.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/SymbolIcons.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"

// As the window tests set themselves up (offscreen, one 1400 x 900 screen,
// private settings and temporary base, the worker from the build tree), but
// with the interface language of this program chosen before any text is
// looked up, and Qt's own texts and the default locale following it as the
// application's start puts them in place.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir home;
    const QString screens = QDir(home.path()).filePath(QStringLiteral("screens.json"));
    {
        QFile file(screens);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false,
                      "screens": [{"name": "test", "x": 0, "y": 0, "width": 1400, "height": 900,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    const QByteArray platform = "offscreen:configfile=" + screens.toUtf8();
    ::setenv("QT_QPA_PLATFORM", platform.constData(), 1);
    const QByteArray config = QDir(home.path()).filePath(QStringLiteral("config")).toUtf8();
    const QByteArray cache = QDir(home.path()).filePath(QStringLiteral("cache")).toUtf8();
    ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
    ::setenv("XDG_CACHE_HOME", cache.constData(), 1);
    // The system's own language says otherwise: the setting must win.
    ::setenv("LANGUAGE", "zh_CN", 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::HalvernLanguage::select(QStringLiteral(HALVERN_WALK_LANGUAGE));
    halvern::HalvernLanguage::installInterfaceLanguage(app);
    halvern::installArchiveBrowsers();
    halvern::ArchiveClient::setWorkerProgram(windowtest::binPath(QStringLiteral("TessivaArchiveWorker")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Background drawing of thumbnails stops while the application object exists.
    halvern::MemberThumbnails::shutdown();
    return status;
}
