// Renders the settings window on one page to a PNG file:
//   settings_gallery --page 通用 [--lang zh-Hans|zh-Hant|en] [--dark] [--live]
//                    [--scroll-to OBJECT_NAME] [--scroll PIXELS] [--size 900x712]
//                    [--demo] [--open-menu] [--reset-question] --out FILE.png
// --live opens the window in the other appearance and switches to the one
// asked while it shows, as the appearance choice does; --demo fills every page nobody registered with sample
// cards of the settings controls (tall enough to scroll under the title band); --open-menu also shows the
// first menu's list. (screenshots.sh runs it under Xvfb). Settings live in a fresh folder of their own, so
// the pages show their defaults.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/DialogPresenter.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSettingRow.h"
#include "platform/SymbolIcons.h"
#include "quickactions/widgets/FlowActionStack.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/AboutSettingsPage.h"
#include "settings/widgets/CompressionPage.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/HalvernAdvancedPage.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "settings/widgets/SettingsControls.h"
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

// Sample cards: menus (one with a label too long for it, one matching no
// option) and switches over the window's real settings.
QWidget* demoPage(QWidget* parent) {
    SettingsBindings& b = HalvernSettingsView::bindingsFor(parent);
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    for (int c = 0; c < 4; ++c) {
        auto* card = new HalvernSettingCard(QStringLiteral("Card %1").arg(c + 1), page);
        card->addRow(new HalvernSettingRow(
            QStringLiteral("主窗口视图"), QStringLiteral("A menu over mainView"),
            new HalvernSettingsMenu(QStringLiteral("主窗口视图"), b, QStringLiteral("mainView"),
                                    {{QStringLiteral("list"), QStringLiteral("列表")},
                                     {QStringLiteral("icons"), QStringLiteral("图标")}},
                                    card),
            card));
        card->addSeparator();
        card->addRow(new HalvernSettingRow(
            QStringLiteral("A long choice"), QStringLiteral("The label is cut inside the control"),
            new HalvernSettingsMenu(
                QStringLiteral("A long choice"), b, QStringLiteral("doubleAction"),
                {{QStringLiteral("preview"), QStringLiteral("Preview the member in a window of its own")}},
                card),
            card));
        card->addSeparator();
        card->addRow(new HalvernSettingRow(
            QStringLiteral("No match"), QStringLiteral("An empty face"),
            new HalvernSettingsMenu(QStringLiteral("No match"), b, QStringLiteral("afterExtract"),
                                    {{QStringLiteral("trash"), QStringLiteral("移到回收站")}}, card),
            card));
        card->addSeparator();
        card->addRow(new HalvernSettingRow(
            QStringLiteral("进度窗口保持置顶"), QString(),
            flag(b, QStringLiteral("pinnedProgress"), QStringLiteral("进度窗口保持置顶"), card), card));
        column->addWidget(card);
    }
    return page;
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
         {QStringLiteral("live"), QStringLiteral("Switch to the appearance while the window shows.")},
         {QStringLiteral("scroll-to"), QStringLiteral("Object name of a child to scroll to."),
          QStringLiteral("name")},
         {QStringLiteral("scroll"), QStringLiteral("Scroll the page down by PIXELS."),
          QStringLiteral("pixels")},
         {QStringLiteral("demo"), QStringLiteral("Sample controls on pages nobody registered.")},
         {QStringLiteral("open-menu"), QStringLiteral("Show the first menu's list too.")},
         {QStringLiteral("reset-question"), QStringLiteral("The reset question over the window.")},
         {QStringLiteral("size"), QStringLiteral("Window size, WxH."), QStringLiteral("size")},
         {QStringLiteral("dark-after"),
          QStringLiteral("Then switch to the dark appearance live and save that to FILE too."),
          QStringLiteral("file")},
         {QStringLiteral("out"), QStringLiteral("The PNG file."), QStringLiteral("file")}});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("out"))) {
        std::fputs("settings_gallery: --out FILE.png is required\n", stderr);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ensureIconTheme();
    installHalvernDefaults();
    installPresenter(std::make_shared<DialogPresenter>());
    HalvernLanguage::installInterfaceLanguage(app);
    const bool dark = parser.isSet(QStringLiteral("dark"));
    const bool live = parser.isSet(QStringLiteral("live"));
    Defaults::standard().setString(QStringLiteral("appearance"),
                                   dark != live ? QStringLiteral("dark") : QStringLiteral("light"));
    HalvernAppearance::apply();
    installGeneralPage();
    installSettingsWindow();
    // The pages other parts of the program register at start.
    installQuickActionButton();
    registerExtractionPage();
    installAdvancedPage();
    installCompressionSettings();
    installAboutPage();
    if (parser.isSet(QStringLiteral("demo")))
        for (HalvernPage page : HalvernPages::allCases)
            if (!findSettingsPage(HalvernPages::rawValue(page)))
                registerSettingsPage({HalvernPages::rawValue(page), {}, demoPage, {}});

    SettingsWindow window;
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    if (size.size() == 2) window.resize(size[0].toInt(), size[1].toInt());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    auto* view = window.findChild<HalvernSettingsView*>();
    if (!view) return 1;
    view->reveal(parser.value(QStringLiteral("page")), parser.value(QStringLiteral("scroll-to")));
    QTest::qWait(200);
    if (live) {
        view->bindings().setString(QStringLiteral("appearance"),
                                   dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QTest::qWait(200);
    }
    if (parser.isSet(QStringLiteral("scroll")))
        view->scrollArea()->verticalScrollBar()->setValue(parser.value(QStringLiteral("scroll")).toInt());
    QTest::qWait(100);
    auto* menu =
        parser.isSet(QStringLiteral("open-menu")) ? view->findChild<HalvernSettingsMenu*>() : nullptr;
    if (menu) {
        menu->optionsMenu()->popup(menu->mapToGlobal(QPoint(0, menu->height())));
        QTest::qWait(300);
    }
    const QString out = parser.value(QStringLiteral("out"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (parser.isSet(QStringLiteral("reset-question"))) {
        // The question is modal: the screen is taken while it is up, then it is
        // cancelled, which changes nothing.
        bool saved = false;
        QTimer::singleShot(600, [&] {
            saved = window.screen()->grabWindow(0).save(out);
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        view->bindings().requestReset();
        return saved ? 0 : 1;
    }
    // With the list open, the screen under the window (the list is a window of its own).
    const QPixmap picture =
        menu ? window.screen()->grabWindow(0, window.frameGeometry().x(), window.frameGeometry().y(),
                                           window.frameGeometry().width(), window.frameGeometry().height())
             : window.grab();
    if (!picture.save(out)) return 1;
    if (parser.isSet(QStringLiteral("dark-after"))) {
        // The running window follows the appearance as it changes, as the general page does it.
        Defaults::standard().setString(QStringLiteral("appearance"), QStringLiteral("dark"));
        HalvernAppearance::apply();
        QTest::qWait(300);
        if (!window.grab().save(parser.value(QStringLiteral("dark-after")))) return 1;
    }
    return 0;
}
