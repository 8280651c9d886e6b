// Test entry: an offscreen QApplication with a private settings folder in the
// Chinese source language, so the book's texts read as written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/OrvaneHalvern"));
    // Keyring tests are started with their own folders already set.
    if (!getenv("ORVANE_KEYRING_SESSION")) setenv("XDG_CONFIG_HOME", config.toUtf8().constData(), 1);
    const QString settingsPath = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/OrvaneHalvern");
    QDir().mkpath(settingsPath);
    QFile settings(settingsPath + QStringLiteral("/settings.json"));
    if (settings.open(QIODevice::WriteOnly)) settings.write(R"({"appLanguage": "zh-Hans"})");
    settings.close();

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
