#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/DetachedTask.h"
#include "window/browsers/MemberThumbnails.h"

// The shell's tests show their windows offscreen; settings, caches and the
// Trash live in a private folder so a run never touches the user's own.
int main(int argc, char** argv) {
    QTemporaryDir home;
    // SHELL_TEST_PLATFORM picks another platform (xcb under Xvfb for the end-to-end run).
    const char* platform = std::getenv("SHELL_TEST_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", platform ? platform : "offscreen", 1);
    ::setenv("HOME", QDir(home.path()).filePath("home").toUtf8().constData(), 1);
    QDir().mkpath(QDir(home.path()).filePath("home"));
    ::setenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8().constData(), 1);
    ::setenv("XDG_CACHE_HOME", QDir(home.path()).filePath("cache").toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8().constData(), 1);
    ::setenv("LANGUAGE", "zh_CN", 1);
    // No file manager on a bus of the user's: reveals are recorded by the tests.
    // A run inside its own dbus-run-session keeps that private bus.
    if (!std::getenv("SHELL_TEST_KEEP_BUS"))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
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
