// Test entry of the settings page tests: widgets on the offscreen platform
// with one test screen, a private home and the Chinese source texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/DetachedTask.h"
#include "support/qt/TestHome.h"

int main(int argc, char** argv) {
    qttest::TestHome home;
    home.useTestScreen();
    ::setenv("LANGUAGE", "zh_CN", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    halvern::cancelAllDetachedTasks();
    return status;
}
