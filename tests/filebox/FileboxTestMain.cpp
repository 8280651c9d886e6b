// Test entry of the file box tests: the offscreen platform with one screen, a private home
// (settings, caches, and data with the Trash in $XDG_DATA_HOME), the Chinese source texts, the
// program's defaults, and the worker of the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <csignal>
#include <cstdlib>

#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/qt/TestHome.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    qttest::TestHome home;
    if (!std::getenv("BOX_TESTS_ON_DISPLAY")) home.useTestScreen();
    ::setenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toUtf8().constData(), 1);
    ::setenv("LANGUAGE", "zh_CN", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
