// Test entry of the maintenance store: mounts of its own (set up while the process has one
// thread, as unshare needs), then a core application for the text lookup.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>

#include "support/Isolation.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    (void)testsupport::privateMounts();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
