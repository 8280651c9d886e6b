#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/DetachedTask.h"
#include "window/browsers/MemberThumbnails.h"

// The batch tests show their dialogs offscreen; settings, caches and the
// Trash live in a private folder so a run never touches the user's own.
int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray platform = qEnvironmentVariableIsSet("ORVANE_TEST_PLATFORM")
                                    ? qgetenv("ORVANE_TEST_PLATFORM")
                                    : QByteArray("offscreen");
    ::setenv("QT_QPA_PLATFORM", platform.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath("cache").toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8().constData(), 1);
    ::setenv("LANGUAGE", "zh_CN", 1);
    ::unsetenv("TMPDIR");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Thumbnails still drawing and tasks still running end while the
    // application object exists: fonts and pictures die with it.
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
