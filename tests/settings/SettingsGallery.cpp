// Renders the settings window on one page to a PNG file:
//   settings_gallery --page 通用 [--lang zh-Hans|zh-Hant|en] [--dark]
//                    [--scroll-to OBJECT_NAME] [--size 900x712] --out FILE.png
// (screenshots.sh runs it under Xvfb). Settings live in a fresh folder of
// their own, so the pages show their defaults.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/SymbolIcons.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/SettingsWindow.h"

using namespace halvern;

namespace {

// The interface language as the desktop names it.
QByteArray desktopLanguage(const QString& lang) {
    if (lang == QLatin1String("zh-Hant")) return "zh_TW";
    if (lang == QLatin1String("en")) return "en";
    return "zh_CN";
}

QString option(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], name) == 0) return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // The language and a private settings folder come before the application object.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("LANGUAGE", desktopLanguage(option(argc, argv, "--lang")));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions(
        {{QStringLiteral("page"), QStringLiteral("The page title (Chinese)."), QStringLiteral("name")},
         {QStringLiteral("lang"), QStringLiteral("zh-Hans, zh-Hant or en."), QStringLiteral("lang")},
         {QStringLiteral("dark"), QStringLiteral("The dark appearance.")},
         {QStringLiteral("scroll-to"), QStringLiteral("Object name of a child to scroll to."),
          QStringLiteral("name")},
         {QStringLiteral("size"), QStringLiteral("Window size, WxH."), QStringLiteral("size")},
         {QStringLiteral("out"), QStringLiteral("The PNG file."), QStringLiteral("file")}});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fputs("settings_gallery: --out FILE.png is required\n", stderr);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    installHalvernDefaults();
    HalvernLanguage::installInterfaceLanguage(app);
    Defaults::standard().setString(QStringLiteral("appearance"), parser.isSet(QStringLiteral("dark"))
                                                                     ? QStringLiteral("dark")
                                                                     : QStringLiteral("light"));
    HalvernAppearance::apply();
    installGeneralPage();
    installSettingsWindow();

    SettingsWindow window;
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    if (size.size() == 2) window.resize(size[0].toInt(), size[1].toInt());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    auto* view = window.findChild<HalvernSettingsView*>();
    if (!view) return 1;
    view->reveal(parser.value(QStringLiteral("page")), parser.value(QStringLiteral("scroll-to")));
    QTest::qWait(300);
    const QString out = parser.value(QStringLiteral("out"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!window.grab().save(out)) return 1;
    return 0;
}
