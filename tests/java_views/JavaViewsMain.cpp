// Test entry of the Java views: widgets on the offscreen platform (one 1400 x
// 900 screen) with a private home, the Chinese source texts (or the language a
// second build of this entry names), the program's
// defaults, browsers, Java session and Java views as the program installs
// them, and the worker from the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>
#include <cstdlib>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "java/JavaSession.h"
#include "java/views/JavaViews.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "support/Isolation.h"
#include "support/qt/TestHome.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/ArchiveBrowsers.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceServices.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // A mount namespace is a thread's own: taken before any thread starts, so
    // the pool threads that run the decompiler see the tests' mounts.
    testsupport::privateMounts();
    qttest::TestHome home;
#ifndef JAVA_VIEWS_ON_DISPLAY
    if (!std::getenv("BROWSER_TESTS_ON_DISPLAY")) home.useTestScreen();
#endif
#ifdef JAVA_VIEWS_LANGUAGE
    // The language is chosen once per process, at the first lookup: stored first.
    ::setenv("LANGUAGE", "en", 1);
#else
    ::setenv("LANGUAGE", "zh_CN", 1);
#endif
    QApplication app(argc, argv);
#ifdef JAVA_VIEWS_LANGUAGE
    halvern::Defaults::standard().setString(QStringLiteral("appLanguage"),
                                            QStringLiteral(JAVA_VIEWS_LANGUAGE));
    halvern::HalvernLanguage::installInterfaceLanguage(app);
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::installArchiveBrowsers();
    halvern::installJavaViews();
    halvern::workspaceServices().makeJavaSession = [](const QString& file, const QStringList& paths,
                                                      std::optional<bool> preferJava) {
        return std::make_shared<halvern::JavaSession>(file, paths, preferJava);
    };
    halvern::ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
