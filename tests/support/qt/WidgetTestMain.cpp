// Test entry of the window and browser tests: widgets on the offscreen
// platform with one 1400 x 900 screen (BROWSER_TESTS_ON_DISPLAY=1 keeps the
// display of the environment, to watch a run), a private home, the Chinese
// source texts, the program's defaults and browsers as the program installs
// them, and the worker from the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <cstdlib>

#include "foundation/HalvernDefaults.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/qt/TestHome.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    qttest::TestHome home;
    if (!std::getenv("BROWSER_TESTS_ON_DISPLAY")) home.useTestScreen();
    ::setenv("LANGUAGE", "zh_CN", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::installArchiveBrowsers();
    halvern::ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Background drawing and extraction end while the application still exists.
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
