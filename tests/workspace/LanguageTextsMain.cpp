// Test entry of the texts in one interface language (chosen by the build of
// this program, since the language is chosen once per process): the model
// tests' private home, with the language stored before any text is looked up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/DetachedTask.h"
#include "support/qt/TestHome.h"

int main(int argc, char** argv) {
    qttest::TestHome home;
    // The system's own language says otherwise: the setting must win.
    ::setenv("LANGUAGE", "zh_CN", 1);
    QCoreApplication app(argc, argv);
    halvern::installHalvernDefaults();
    halvern::HalvernLanguage::select(QStringLiteral(HALVERN_TEXTS_LANGUAGE));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    halvern::cancelAllDetachedTasks();
    return status;
}
