// Test entry of the model tests: an event loop for the GUI-thread steps and a
// private home for settings, caches and the temporary base.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/qt/TestHome.h"

int main(int argc, char** argv) {
    qttest::TestHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
