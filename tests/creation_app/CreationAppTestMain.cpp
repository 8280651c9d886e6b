#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/DetachedTask.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"

// Settings and temporary files live in a private folder; widgets draw offscreen unless a test
// run picks another platform; every creation goes through the real worker.
int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray config = QDir(home.path()).filePath("config").toUtf8();
    const QByteArray cache = QDir(home.path()).filePath("cache").toUtf8();
    ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
    ::setenv("XDG_CACHE_HOME", cache.constData(), 1);
    ::unsetenv("TMPDIR");
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    halvern::ArchiveClient::setWorkerProgram(
        QDir(QStringLiteral(ORVANE_BIN_DIR)).filePath("TessivaArchiveWorker"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Thumbnails still drawing and tasks still running end while the
    // application object exists: fonts and pictures die with it.
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
