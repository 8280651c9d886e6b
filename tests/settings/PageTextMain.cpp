// Test entry of the page texts: widgets on the offscreen platform with a
// private home, in the interface language PAGE_TEXT_LANGUAGE names (zh-Hans,
// the source texts, when unset; zh-Hant or en from the build tree's catalogs),
// chosen before the first lookup since the language is chosen once per
// process, and the settings window's pages registered as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/DetachedTask.h"
#include "platform/SymbolIcons.h"
#include "quickactions/widgets/FlowActionStack.h"
#include "settings/widgets/AboutSettingsPage.h"
#include "settings/widgets/CompressionPage.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/HalvernAdvancedPage.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/SettingsWindow.h"
#include "support/qt/TestHome.h"
#include "support/qt/ToolRuns.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/client/ArchiveClient.h"

int main(int argc, char** argv) {
    qttest::TestHome home;
    home.useTestScreen();
    const char* chosen = std::getenv("PAGE_TEXT_LANGUAGE");
    const QString language = QString::fromLatin1(chosen && *chosen ? chosen : "zh-Hans");
    ::setenv("LANGUAGE",
             language == QLatin1String("zh-Hant") ? "zh_TW"
             : language == QLatin1String("en")    ? "en"
                                                  : "zh_CN",
             1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    halvern::Defaults::standard().setString(QStringLiteral("appLanguage"), language);
    halvern::HalvernLanguage::installInterfaceLanguage(app);
    // A missing catalog would quietly leave the source texts: the run would measure the wrong language.
    if (halvern::HalvernLanguage::activeLanguage() != language) {
        std::fprintf(stderr, "page texts: %s asked, %s active\n", qPrintable(language),
                     qPrintable(halvern::HalvernLanguage::activeLanguage()));
        return 1;
    }
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::installGeneralPage();
    halvern::installSettingsWindow();
    halvern::installQuickActionButton();
    halvern::registerExtractionPage();
    halvern::installAdvancedPage();
    halvern::installCompressionSettings();
    halvern::installAboutPage();
    halvern::ArchiveClient::setWorkerProgram(qttest::binPath(QStringLiteral("TessivaArchiveWorker")));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    halvern::MemberThumbnails::shutdown();
    halvern::cancelAllDetachedTasks();
    return status;
}
