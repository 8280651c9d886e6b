// Test entry of the model tests: an event loop for the GUI-thread steps and a
// private home for settings, caches and the temporary base.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/DetachedTask.h"
#include "support/qt/TestHome.h"

int main(int argc, char** argv) {
    qttest::TestHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Work a test left running (a listing's details, say) ends before the statics it
    // reads, such as the thread-scoped contexts, are destroyed at exit.
    halvern::cancelAllDetachedTasks();
    return status;
}
