#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

// The Java tests need an event loop for the session's GUI-thread steps; the
// settings and the private temporary base live in a folder of their own.
int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray config = QDir(home.path()).filePath("config").toUtf8();
    const QByteArray cache = QDir(home.path()).filePath("cache").toUtf8();
    ::setenv("XDG_CONFIG_HOME", config.constData(), 1);
    ::setenv("XDG_CACHE_HOME", cache.constData(), 1);
    ::unsetenv("TMPDIR");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
