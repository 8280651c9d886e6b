// The general settings page driven offscreen through its real controls: each
// setting read back from the settings file and seen by its reader, the login
// item on the test's own config folder, the cores picker, the appearance
// tiles, the recents question and the media size slider.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "PageDriving.h"
#include "creation/widgets/HalvernChoice.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernLanguage.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "home/HalvernOnboarding.h"
#include "platform/Bundle.h"
#include "settings/GeneralSettings.h"
#include "settings/LoginItem.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/ExtractionSettings.h"
#include "settings/widgets/HalvernGeneralPage.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "shell/RecentArchives.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/PasswordPrompt.h"
#include "window/browsers/HoverPreviewHost.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// SetUp and TearDown both remove these keys from the shared store, so each test starts with
// nothing stored for them and leaves nothing to the next one. A setting added to the page needs
// its key here, or its value would carry over between tests.
const QStringList pageKeys = {"appearance",
                              "appLanguage",
                              "pinnedProgress",
                              "defaultMini",
                              "mainView",
                              "doubleAction",
                              "showHidden",
                              "skipDMGVerification",
                              "hoverPreview",
                              "hoverVideo",
                              "hoverMute",
                              "hoverAudio",
                              "hoverMediaLimitMB",
                              "revealPassword",
                              "maxArchiveCores",
                              "AppleLanguages",
                              "rememberRecentArchives",
                              "recentArchives",
                              "recentArchiveDates"};

using settingstest::settingsFile;

// The hooks installed in SetUp capture the fixture itself, so a test can change cores or program
// at any time and the next call sees the new value. A test stores its starting values first and
// then calls open(), which builds a fresh page from them.
class GeneralPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QString& key : pageKeys) Defaults::standard().remove(key);
        GeneralSettings::setActiveProcessorCountForTesting([this] { return cores; });
        // Each call makes a new LoginItem over the config folder, so the page reads and writes the
        // autostart entry there and not among the user's own.
        generalPageParts().loginItem = [this] {
            return LoginItem([this] { return program; }, config.path());
        };
    }
    // The window goes first, and the page with it, so no page is left to react to the key removals
    // or to call a hook. The hooks must then be replaced because they capture this fixture, which
    // googletest destroys after the test.
    void TearDown() override {
        page.reset();
        window.reset();
        for (const QString& key : pageKeys) Defaults::standard().remove(key);
        GeneralSettings::setActiveProcessorCountForTesting({});
        generalPageParts().loginItem = [] { return LoginItem(); };
    }

    // Builds a page in a new window and returns a reference to it. Calling it again destroys the
    // former scroll area together with its page, so references and control pointers from an
    // earlier call must not be used afterwards.
    HalvernGeneralPage& open() {
        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        window->resize(760, 700);
        page = nullptr;
        auto* made = new HalvernGeneralPage(SettingsBindings::shared());
        // The scroll area takes ownership of the page here, so the page is never deleted
        // separately.
        window->setWidget(made);
        window->show();
        // The visibility checks and clicks need a window that is really shown. EXPECT is used
        // because the ASSERT macros return without a value and cannot stand in a function that
        // returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *made;
    }
    // Finds a control by its type and object name at any depth below the page. A missing control
    // is recorded as a failure and comes back as null.
    template <typename T>
    T* control(const QString& name) {
        T* found = window->widget()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void click(QWidget* widget) {
        // The page can be taller than the 700-pixel window, so the control is scrolled into view
        // before its centre is clicked.
        window->ensureWidgetVisible(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Chooses a menu item by its label, the way the open menu would.
    void choose(QToolButton* button, const QString& label) { settingstest::chooseMenuItem(button, label); }
    // Picks by the visible text, so "3" means the entry that reads 3 and not the third row. A
    // failed ASSERT inside pickEntry leaves that helper alone; the calling test goes on.
    void pickCore(const QString& title) {
        QComboBox* picker = control<QComboBox>("maxArchiveCores");
        window->ensureWidgetVisible(picker);
        settingstest::pickEntry(picker, title);
    }
    QStringList comboTexts(QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    }

    // The processor count that the page is told. With 8 the picker has entries 1 to 8, which is
    // what lets a test pick "3" without setting a count.
    int cores = 8;
    // New for every test, since googletest builds one fixture object per test, and deleted with
    // its contents when the fixture goes.
    QTemporaryDir config;
    // The path that the login item starts. It is empty until a test sets it, and an empty path
    // gives the status notFound.
    QString program;
    // Owns the page through the scroll area; resetting it destroys both.
    std::unique_ptr<QScrollArea> window;
    std::unique_ptr<HalvernGeneralPage> page;
};

// The Desktop Entry reading of an Exec= value naming one program: the
// string escapes of the file format, then the quoting rule, then "%%".
QStringList execArguments(QString value) {
    // The first pass undoes the escapes of the file format and knows nothing of quotes. A
    // backslash inside quotes is therefore written four times: this pass turns four into two, and
    // the quoting pass below turns two into one.
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end has no partner and is kept as it stands.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            // Any character other than n, t and s stands for itself. So a backslash and a quote in
            // the file lose the backslash here, and a quote that belongs to the path has to arrive
            // with two backslashes before it.
            unescaped += next == u'n'   ? QChar(u'\n')
                         : next == u't' ? QChar(u'\t')
                         : next == u's' ? QChar(u' ')
                                        : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    // The flag any records that an argument has begun, even one with no characters yet. It keeps a
    // run of spaces from yielding empty arguments while a pair of quotes with nothing between them
    // still yields one.
    bool quoted = false, any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the quoting. Outside quotes a backslash is an ordinary character here.
            if (c == u'\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            // Opening a quote counts as beginning an argument: the value "" x gives two arguments,
            // an empty one and x.
            quoted = any = true;
        } else if (c == u' ') {
            if (any) arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no space after it to close it, so it is added here.
    if (any) arguments << current;
    // Percent signs are folded last, on the finished arguments: c%%d becomes c%d, and %%%% becomes
    // %%. A single percent sign passes through unchanged.
    for (QString& argument : arguments) argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Returns the raw text after the first line beginning with "Exec=", in whatever group it stands,
// with its escapes still in place for execArguments. An unreadable file or a missing line gives an
// empty string, which execArguments turns into an empty list, so a comparison with a path fails.
QString execLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5));
    return {};
}

}  // namespace

// Each of the page's settings: its control used as a user would, the value
// read back from the settings file, and the reader that acts on it.
TEST_F(GeneralPageTest, EveryControlWritesItsSettingForItsReader) {
    // The settings window's own handlers apply what changes.
    SettingsEffects effects = SettingsEffects::standard();
    // The language's helper run has its test (FinderLanguageRefresh), on a data folder of its
    // own; this test's data folder is the user's.
    effects.finderLanguageChanged = [] {};
    // Created after the language effect has been replaced and before any control is used, and kept
    // until the test ends, so every change in the table below passes through it.
    SettingsChangeHandlers handlers(SettingsBindings::shared(), effects);
    open();
    struct Case {
        const char* key;
        std::function<void()> use;
        QJsonValue stored;
        std::function<bool()> reader;
    };
    // The cases run in this order on one page and nothing is reset between them, so later ones
    // build on earlier ones. The hover cases need the hoverPreview case to have switched the
    // preview on, and light follows dark so that it is a real change. Moving a case can break the
    // ones after it.
    const std::vector<Case> cases = {
        {"appearance", [&] { click(control<AppearanceTile>("appearance.dark")); }, "dark",
         [] {
             // The light case below has no such call, so there the click by itself must have
             // brought the new palette.
             HalvernAppearance::apply();
             return HalvernAppearance::isDark() &&
                    HalvernStyle::canvas() == HalvernAppearance::darkPalette().color(QPalette::Window);
         }},
        {"appearance", [&] { click(control<AppearanceTile>("appearance.light")); }, "light",
         [] {
             return !HalvernAppearance::isDark() &&
                    HalvernStyle::canvas() == HalvernAppearance::lightPalette().color(QPalette::Window);
         }},
        {"appLanguage", [&] { choose(control<QToolButton>("appLanguage"), "English"); }, "en",
         [] {
             // The other language handed in is zh-CN, so an answer of "en" has to come from the
             // stored choice.
             const LanguageBundle next = HalvernLanguage::chooseBundle(
                 Defaults::standard().stringValue("appLanguage"), {"zh-CN"}, Bundle::translationsDirectory());
             return next.language() == "en" &&
                    Defaults::standard().value("AppleLanguages").toArray() == QJsonArray{"en"};
         }},
        {"pinnedProgress", [&] { click(control<HalvernSwitch>("pinnedProgress")); }, false,
         [] { return !Defaults::standard().boolValue("pinnedProgress", true); }},
        {"defaultMini", [&] { click(control<HalvernChoice>("defaultMini")->segment("mini")); }, true,
         [] { return Defaults::standard().boolValue("defaultMini", false); }},
        {"mainView", [&] { click(control<HalvernChoice>("mainView")->segment("columns")); }, "columns",
         [] { return WorkspaceModel().mainLayout() == "columns"; }},
        {"doubleAction", [&] { choose(control<QToolButton>("doubleAction"), "使用默认应用打开"); }, "open",
         [] { return Defaults::standard().value("doubleAction").toString() == "open"; }},
        {"showHidden", [&] { click(control<HalvernSwitch>("showHidden")); }, true,
         [] { return Defaults::standard().boolValue("showHidden", false); }},
        {"skipDMGVerification", [&] { click(control<HalvernSwitch>("skipDMGVerification")); }, true,
         [] { return ArchiveClient::currentRequestSettings().skipDMGVerification; }},
        {"hoverPreview", [&] { click(control<HalvernSwitch>("hoverPreview")); }, true,
         [] { return Defaults::standard().boolValue("hoverPreview", false); }},
        {"hoverVideo", [&] { click(control<HalvernSwitch>("hoverVideo")); }, false,
         [] { return !Defaults::standard().boolValue("hoverVideo", true); }},
        {"hoverMute",
         [&] {
             // The hoverVideo case has just switched video off, which disables the mute switch.
             // Video goes on again first, or the click on mute would be ignored.
             click(control<HalvernSwitch>("hoverVideo"));
             click(control<HalvernSwitch>("hoverMute"));
         },
         false, [] { return !Defaults::standard().boolValue("hoverMute", true); }},
        {"hoverAudio", [&] { click(control<HalvernSwitch>("hoverAudio")); }, false,
         [] { return !Defaults::standard().boolValue("hoverAudio", true); }},
        {"hoverMediaLimitMB",
         [&] {
             // With no stored size the slider stands at position 2, which is 100 MB. One press of
             // Right moves it to position 3, so 500 is stored and the reader sees 500 * 1024 *
             // 1024 = 524288000 bytes.
             QSlider* slider = control<QSlider>("hoverMediaLimitMB");
             slider->setFocus();
             QTest::keyClick(slider, Qt::Key_Right);
         },
         500, [] { return HoverPreviewHost::extractionLimit() == 500LL * 1024 * 1024; }},
        {"revealPassword", [&] { click(control<HalvernSwitch>("revealPassword")); }, true,
         [] { return PasswordFields().revealed(); }},
        {"maxArchiveCores", [&] { pickCore("3"); }, 3,
         [] { return ArchiveClient::currentRequestSettings().maxArchiveCores == 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.use();
        // The comparison is between JSON values, so the type counts too: true does not equal
        // "true", and 3 does not equal "3". The file is read with no further wait, so a control
        // must have its value on disk by the time its use returns.
        EXPECT_EQ(settingsFile().value(c.key), c.stored);
        EXPECT_TRUE(c.reader());
    }
    // The palette belongs to the whole process, and TearDown removes the key without applying
    // anything. Applying here keeps the light choice from showing in later tests.
    Defaults::standard().remove("appearance");
    HalvernAppearance::apply();
}

TEST_F(GeneralPageTest, LanguageChoiceShowsTheRestartNoteEvenForTheSameValue) {
    // This flag lives in the shared bindings and not in the page or the settings keys, so neither
    // open() nor TearDown clears it. It is reset here and again at the end.
    SettingsBindings::shared().setLanguageChanged(false);
    HalvernGeneralPage& shown = open();
    EXPECT_FALSE(shown.languageNote()->isVisible());
    // The store already holds "system" before the same choice is made through the menu, so the
    // stored value does not change. The note must come from the act of choosing. The planted
    // AppleLanguages entry lets the test see that following the system removes it.
    Defaults::standard().setString("appLanguage", "system");
    Defaults::standard().setStringList("AppleLanguages", {"en"});
    choose(shown.languageMenu(), "跟随系统");
    EXPECT_TRUE(shown.languageNote()->isVisible());
    EXPECT_EQ(settingsFile().value("appLanguage"), "system");
    EXPECT_FALSE(settingsFile().contains("AppleLanguages"));
    choose(shown.languageMenu(), "繁體中文");
    EXPECT_EQ(settingsFile().value("AppleLanguages").toArray(), QJsonArray{"zh-Hant"});
    // The face shows the stored value; the check mark sits at that item only.
    EXPECT_EQ(shown.languageMenu()->label(), "繁體中文");
    int marked = 0;
    // A marked item has an icon and adds 1, the others add 0, so two marks or none would both
    // fail.
    for (QAction* action : shown.languageMenu()->menu()->actions()) marked += !action->icon().isNull();
    EXPECT_EQ(marked, 1);
    SettingsBindings::shared().setLanguageChanged(false);
}

TEST_F(GeneralPageTest, LoginItemWritesAValidEntryAndRemovesIt) {
    QTemporaryDir programs;
    ASSERT_TRUE(QDir(programs.path()).mkpath("My Apps"));
    // The space makes quoting necessary in the Exec= value and the percent sign has to be doubled,
    // so this one path exercises both rules.
    program = programs.path() + "/My Apps/orvane%halvern";
    QFile binary(program);
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.close();
    HalvernGeneralPage& shown = open();
    const QString entry = config.path() + "/autostart/orvane-halvern.desktop";
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
    EXPECT_EQ(shown.loginStatus(), LoginItem::Status::notRegistered);

    // The config folder is still empty, so switching on has to create the autostart folder as well
    // as the entry.
    click(shown.loginSwitch());
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(shown.loginSwitch()->isChecked());
    EXPECT_EQ(shown.loginStatus(), LoginItem::Status::enabled);
    EXPECT_FALSE(shown.loginMessage()->isVisible());
    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    // A checker that cannot be started also makes this false, so the test fails rather than skips
    // where desktop-file-validate is not installed.
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_EQ(execArguments(execLine(entry)), QStringList{program});
    // No temporary file is left beside the entry.
    EXPECT_EQ(QDir(config.path() + "/autostart").entryList(QDir::Files | QDir::Hidden),
              QStringList{"orvane-halvern.desktop"});

    // Switching off deletes the entry; it is not kept with a key that marks it as disabled.
    click(shown.loginSwitch());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
    EXPECT_EQ(shown.loginStatus(), LoginItem::Status::notRegistered);
}

TEST_F(GeneralPageTest, ExecQuotingReadsBackForAwkwardPaths) {
    // The paths cover a space with a percent sign, the four characters that need a backslash
    // inside quotes (quote, backtick, dollar and backslash), a path with nothing special, and a
    // doubled percent sign with a real tab. In the last one %% has to be written as %%%% to read
    // back as %%.
    for (const QString path : {QStringLiteral("/opt/a b/c%d"), QStringLiteral("/opt/q\"u`o$t\\e/x"),
                               QStringLiteral("/plain/orvane"), QStringLiteral("/opt/%%/tab\there")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(execArguments(LoginItem::quotedExec(path)), QStringList{path});
        // The whole entry passes the desktop's own checker.
        const QString entry = config.path() + "/check.desktop";
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(LoginItem::entryText(path));
        // Closing writes out the buffered text, which the checker in its own process could
        // otherwise miss.
        file.close();
        QProcess validate;
        validate.start("desktop-file-validate", {entry});
        ASSERT_TRUE(validate.waitForFinished(20000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }
}

TEST_F(GeneralPageTest, LoginItemStatusTable) {
    // The running test program serves as the target because its file certainly exists.
    program = QCoreApplication::applicationFilePath();
    // One item is used throughout. It asks for the program path through the lambda, so clearing
    // program further down changes the answer of this same object.
    const LoginItem item([this] { return program; }, config.path());
    const QString entry = config.path() + "/autostart/orvane-halvern.desktop";
    // The file object ends with the lambda, which closes the file, so the next status() call reads
    // the complete text.
    auto write = [&](const QByteArray& text) {
        QDir().mkpath(config.path() + "/autostart");
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    write("[Desktop Entry]\nType=Application\nExec=x\n");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    write("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    write("[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // Keys of another group do not count.
    write("[Desktop Entry]\nType=Application\nExec=x\n[Desktop Action a]\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    program.clear();
    // The entry left by the previous step would count as enabled, so this shows that a missing
    // program outweighs what the entry says.
    EXPECT_EQ(item.status(), LoginItem::Status::notFound);

    // A link at the entry's name is replaced, its target left as it was.
    program = QCoreApplication::applicationFilePath();
    // QFile::link does not replace an existing name, so the entry has to go before the link can be
    // made.
    QFile::remove(entry);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + "/theirs.desktop";
    QFile theirs(target);
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("theirs");
    theirs.close();
    ASSERT_TRUE(QFile::link(target, entry));
    // The result is a message, and an empty one means success. Writing through the link would have
    // changed the file it points to, which the next lines rule out.
    EXPECT_EQ(item.registerItem(), QString());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "theirs");
    EXPECT_FALSE(QFileInfo(entry).isSymLink());
    ASSERT_TRUE(QFile::remove(entry));
    // The link is made a second time because registering replaced the first one with a regular
    // file.
    ASSERT_TRUE(QFile::link(target, entry));
    EXPECT_EQ(item.unregisterItem(), QString());
    // QFileInfo::exists follows links and would also be false for a link whose target is gone, so
    // the name itself is checked for a link as well.
    EXPECT_FALSE(QFileInfo::exists(entry) || QFileInfo(entry).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}

TEST_F(GeneralPageTest, LoginItemErrorShowsAndTheSwitchFollowsTheStatus) {
    program = QCoreApplication::applicationFilePath();
    // A plain file where the autostart folder belongs makes it impossible to create the entry, so
    // the registration fails.
    QFile blocker(config.path() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    HalvernGeneralPage& shown = open();
    click(shown.loginSwitch());
    EXPECT_TRUE(shown.loginMessage()->isVisible());
    EXPECT_FALSE(shown.loginMessage()->text().isEmpty());
    // The click asked for on, but the switch goes back to off because it shows the status read
    // after the attempt.
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
    EXPECT_EQ(shown.loginStatus(), LoginItem::Status::notRegistered);
    // The file in the way is untouched.
    EXPECT_TRUE(QFileInfo(config.path() + "/autostart").isFile());
    // The message stays until the next change through the switch.
    ASSERT_TRUE(QFile::remove(config.path() + "/autostart"));
    // With the blocker gone the status is read again, yet the old message must survive a mere
    // refresh.
    shown.refreshLoginStatus();
    EXPECT_TRUE(shown.loginMessage()->isVisible());
    // This time the folder can be created, and the successful change clears the message.
    click(shown.loginSwitch());
    EXPECT_FALSE(shown.loginMessage()->isVisible());
    EXPECT_TRUE(shown.loginSwitch()->isChecked());
}

TEST_F(GeneralPageTest, LoginChangeBehindTheAppShowsWhenItBecomesActive) {
    program = QCoreApplication::applicationFilePath();
    HalvernGeneralPage& shown = open();
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
    // A second LoginItem on the same folder plays the part of a change made outside the page.
    ASSERT_EQ(LoginItem([this] { return program; }, config.path()).registerItem(), QString());
    // The page does not watch the folder, so the switch still shows the old state until the
    // application becomes active.
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
    // The signal is emitted by hand, so the test does not depend on real window activation.
    // Becoming inactive must not cause a refresh.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(shown.loginSwitch()->isChecked());
    ASSERT_EQ(LoginItem([this] { return program; }, config.path()).unregisterItem(), QString());
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(shown.loginSwitch()->isChecked());
}

TEST_F(GeneralPageTest, CoresPickerOffersTheActiveCores) {
    struct Case {
        int cores;
        qint64 stored;  // -1: none stored
        QStringList entries;
        // Empty means that no entry is current.
        QString shown;
    };
    // A count of 0 still offers "1", so the list has at least two entries. A stored 12 with 8
    // cores matches no entry, so the picker shows nothing instead of changing the value to 8.
    const std::vector<Case> cases = {
        {1, -1, {"全部可用（1）", "1"}, "全部可用（1）"},
        {8, 4, {"全部可用（8）", "1", "2", "3", "4", "5", "6", "7", "8"}, "4"},
        {0, -1, {"全部可用（0）", "1"}, "全部可用（0）"},
        {8, 12, {"全部可用（8）", "1", "2", "3", "4", "5", "6", "7", "8"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cores);
        // The count and the stored value are both set before open(), as the page builds its
        // entries and selection from them.
        cores = c.cores;
        if (c.stored >= 0)
            Defaults::standard().setInteger("maxArchiveCores", c.stored);
        else
            Defaults::standard().remove("maxArchiveCores");
        HalvernGeneralPage& shown = open();
        EXPECT_EQ(comboTexts(shown.coresPicker()), c.entries);
        EXPECT_EQ(shown.coresPicker()->currentText(), c.shown);
        EXPECT_EQ(shown.coresPicker()->currentIndex() < 0, c.shown.isEmpty());
        // Showing a value no entry matches writes nothing.
        EXPECT_EQ(settingsFile().value("maxArchiveCores"),
                  c.stored >= 0 ? QJsonValue(c.stored) : QJsonValue(QJsonValue::Undefined));
    }
    // The carried-over 12 stays until the user picks; then the pick is stored.
    pickCore("全部可用（8）");
    // The entry for all cores is stored as 0 and not as the present count of 8.
    EXPECT_EQ(settingsFile().value("maxArchiveCores"), 0);
    EXPECT_EQ(ArchiveClient::currentRequestSettings().maxArchiveCores, 0);
}

TEST_F(GeneralPageTest, AppearanceTilesMarkOnlyTheStoredValue) {
    struct Case {
        QJsonValue stored;
        QString selected;  // empty: none
    };
    // No value and a value that is not a string, such as 42, both select the system tile. A string
    // that is not a known mode selects none, and case matters: "Light" is unknown.
    for (const Case& c : {Case{QJsonValue(QJsonValue::Undefined), "system"}, Case{"dark", "dark"},
                          Case{"sepia", ""}, Case{"Light", ""}, Case{42, "system"}}) {
        SCOPED_TRACE(c.stored.toVariant().toString().toStdString());
        Defaults::standard().set("appearance", c.stored);
        HalvernGeneralPage& shown = open();
        for (const QString value :
             {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}) {
            ASSERT_NE(shown.tile(value), nullptr);
            EXPECT_EQ(shown.tile(value)->isSelected(), value == c.selected) << value.toStdString();
            EXPECT_TRUE(shown.tile(value)->hasPicture()) << value.toStdString();
        }
        // Nothing is written by showing.
        EXPECT_EQ(settingsFile().value("appearance"), c.stored);
    }
    // An unknown value follows the system; a click replaces it.
    Defaults::standard().setString("appearance", "sepia");
    // The look and the tiles differ on purpose for an unknown string: the look falls back to the
    // system while no tile is marked.
    EXPECT_EQ(HalvernAppearance::modeFor("sepia"), HalvernAppearance::Mode::system);
    HalvernGeneralPage& shown = open();
    click(shown.tile("light"));
    EXPECT_EQ(settingsFile().value("appearance"), "light");
    EXPECT_TRUE(shown.tile("light")->isSelected());
    EXPECT_FALSE(shown.tile("system")->isSelected());
    // Clicking the selected tile keeps it selected.
    click(shown.tile("light"));
    EXPECT_TRUE(shown.tile("light")->isSelected());
    // A missing picture leaves the label alone.
    EXPECT_TRUE(AppearanceTile::loadPicture("AppearanceNoSuchPicture").isNull());
    // A tile built with a picture name that does not exist must still work, without a picture and
    // lower than 120 pixels.
    AppearanceTile bare("light", "浅色", "AppearanceNoSuchPicture");
    EXPECT_FALSE(bare.hasPicture());
    EXPECT_LT(bare.sizeHint().height(), 120);
    Defaults::standard().remove("appearance");
    HalvernAppearance::apply();
}

TEST_F(GeneralPageTest, SwitchingRecentsOffAsksOnlyWithEntries) {
    QTemporaryDir files;
    // A real file on disk, so that the test can check at the end that clearing the list leaves the
    // archive itself alone.
    const QString archive = files.path() + "/kept.zip";
    QFile made(archive);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("zip");
    made.close();
    RecentArchives& history = RecentArchives::shared();
    // The history is one shared object for the whole process, so the test sets the state it needs
    // instead of relying on what came before.
    history.setEnabled(true);
    history.remember(QUrl::fromLocalFile(archive));
    ASSERT_FALSE(history.entries().empty());
    // Takes the place of the real alerts, so each question is recorded and answered from the
    // script without waiting for a user.
    ScopedPresenter presenter;
    HalvernGeneralPage& shown = open();
    EXPECT_TRUE(shown.historySwitch()->isChecked());

    // The answer is given before the click because the question is asked and answered while the
    // click is being handled.
    presenter->answerAlertWithButton("取消");
    click(shown.historySwitch());
    // An ASSERT, since the next line reads the first alert and must not run on an empty list.
    ASSERT_EQ(presenter->alerts.size(), 1);
    const AlertRequest& question = presenter->alerts[0];
    EXPECT_EQ(question.messageText, "关闭并清除最近记录？");
    EXPECT_EQ(question.informativeText, "只清除本机的记录，原压缩包会保留。");
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].role, ButtonRole::cancel);
    EXPECT_EQ(question.buttons[1].title, "关闭并清除");
    EXPECT_EQ(question.buttons[1].role, ButtonRole::destructive);
    // Cancelling undoes the click: the switch is back on, and both the history and its stored list
    // are as before.
    EXPECT_TRUE(shown.historySwitch()->isChecked());
    EXPECT_TRUE(history.enabled());
    EXPECT_EQ(history.entries().size(), 1u);
    EXPECT_FALSE(settingsFile().value("recentArchives").toArray().isEmpty());

    presenter->answerAlertWithButton("关闭并清除");
    click(shown.historySwitch());
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_FALSE(shown.historySwitch()->isChecked());
    EXPECT_FALSE(history.enabled());
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(settingsFile().value("rememberRecentArchives"), false);
    // The list's key is removed from the file, not left with an empty array.
    EXPECT_FALSE(settingsFile().contains("recentArchives"));
    EXPECT_TRUE(QFile::exists(archive));

    // Switching on never asks; off with an empty list asks nothing either.
    click(shown.historySwitch());
    EXPECT_TRUE(history.enabled());
    click(shown.historySwitch());
    EXPECT_FALSE(history.enabled());
    // Still the two alerts from before: neither switching on nor switching off the emptied list
    // added one.
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_EQ(presenter->unexpected, 0);
    // The shared history is left switched on for the tests that follow.
    history.setEnabled(true);
}

TEST_F(GeneralPageTest, MediaSliderShowsStopsAndWritesOnlyStops) {
    struct Case {
        QJsonValue stored;
        int position;
        QString label;
    };
    // A stored size that is not a stop puts the slider at position 2, the same place as no value,
    // and not at the nearest stop: 1536 lies far from 100 MB. The label still tells the stored
    // size, in whole gigabytes from 1024 on, so 1536 reads "1 GB".
    for (const Case& c : {Case{300, 2, "300 MB"}, Case{1536, 2, "1 GB"}, Case{2048, 5, "2 GB"},
                          Case{QJsonValue(QJsonValue::Undefined), 2, "100 MB"}, Case{10, 0, "10 MB"}}) {
        SCOPED_TRACE(c.label.toStdString());
        Defaults::standard().set("hoverMediaLimitMB", c.stored);
        // The slider is disabled while the preview is off. The value stays on after the loop, and
        // the key presses below depend on it.
        Defaults::standard().setBool("hoverPreview", true);
        HalvernGeneralPage& shown = open();
        EXPECT_EQ(shown.mediaSlider()->value(), c.position);
        EXPECT_EQ(shown.mediaLabel()->text(), c.label);
        EXPECT_EQ(settingsFile().value("hoverMediaLimitMB"), c.stored);
    }
    // From the stored 300 every move writes a stop.
    Defaults::standard().setInteger("hoverMediaLimitMB", 300);
    HalvernGeneralPage& shown = open();
    QSlider* slider = shown.mediaSlider();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 5);
    slider->setFocus();
    const QList<int> stops = GeneralSettings::mediaStops();
    // The moves follow on from each other. From position 2, Left gives position 1 (50), End
    // position 5 (2048), Right stays at the end, Home gives position 0 (10), PageUp goes up by a
    // single position to 50, and Right reaches 100.
    for (const auto& [key, expected] : std::vector<std::pair<Qt::Key, int>>{{Qt::Key_Left, 50},
                                                                            {Qt::Key_End, 2048},
                                                                            {Qt::Key_Right, 2048},
                                                                            {Qt::Key_Home, 10},
                                                                            {Qt::Key_PageUp, 50},
                                                                            {Qt::Key_Right, 100}}) {
        QTest::keyClick(slider, key);
        const QJsonValue stored = settingsFile().value("hoverMediaLimitMB");
        EXPECT_EQ(stored, expected);
        EXPECT_TRUE(stops.contains(stored.toInt()));
        EXPECT_EQ(shown.mediaLabel()->text(), GeneralSettings::mediaSizeLabel(expected));
    }
    // A drag across the groove ends on a stop as well.
    window->ensureWidgetVisible(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(4, slider->height() / 2));
    // The stop that the drag reaches depends on the slider's width and style, so the check below
    // asks for membership in the list and not for one particular size.
    QTest::mouseMove(slider, QPoint(slider->width() * 2 / 3, slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 2 / 3, slider->height() / 2));
    EXPECT_TRUE(stops.contains(settingsFile().value("hoverMediaLimitMB").toInt()));
}

TEST_F(GeneralPageTest, HoverBlocksFollowTheirSwitches) {
    struct Case {
        bool preview, video;
        bool videoRow, size, mute, audio;
    };
    // With the preview off everything below it is disabled, whatever the stored video value. With
    // the preview on, switching video off disables mute but leaves the size and audio controls
    // usable.
    for (const Case& c :
         {Case{false, true, false, false, false, false}, Case{true, false, true, true, false, true},
          Case{true, true, true, true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.preview) + std::to_string(c.video));
        Defaults::standard().setBool("hoverPreview", c.preview);
        Defaults::standard().setBool("hoverVideo", c.video);
        HalvernGeneralPage& shown = open();
        EXPECT_EQ(control<HalvernSwitch>("hoverVideo")->isEnabled(), c.videoRow);
        EXPECT_EQ(shown.mediaSlider()->isEnabled(), c.size);
        EXPECT_EQ(control<HalvernSwitch>("hoverMute")->isEnabled(), c.mute);
        EXPECT_EQ(control<HalvernSwitch>("hoverAudio")->isEnabled(), c.audio);
        EXPECT_TRUE(control<HalvernSwitch>("hoverPreview")->isEnabled());
        // A disabled block ignores clicks and keeps its value.
        const QJsonObject before = settingsFile();
        if (!c.mute) click(control<HalvernSwitch>("hoverMute"));
        if (!c.size) {
            shown.mediaSlider()->setFocus();
            QTest::keyClick(shown.mediaSlider(), Qt::Key_Right);
        }
        EXPECT_EQ(settingsFile(), before);
    }
    // Turning the preview on enables the blocks at once.
    Defaults::standard().setBool("hoverPreview", false);
    // The last case left hoverVideo stored as true, so turning on the preview is enough to enable
    // the mute switch as well.
    HalvernGeneralPage& shown = open();
    click(control<HalvernSwitch>("hoverPreview"));
    EXPECT_TRUE(shown.mediaSlider()->isEnabled());
    EXPECT_TRUE(control<HalvernSwitch>("hoverMute")->isEnabled());
}

TEST_F(GeneralPageTest, CardsComeInTheirOrderAndTheWelcomeCardOpensTheGuide) {
    HalvernGeneralPage& shown = open();
    QStringList order;
    // Qt keeps child objects in the order they were added, so this reads the order in which the
    // cards were put on the page. Children that are not widgets or lack the name prefix, such as
    // the layout, are passed over.
    for (QObject* child : shown.children())
        if (auto* widget = qobject_cast<QWidget*>(child);
            widget && widget->objectName().startsWith("settings.card."))
            order << widget->objectName().mid(QStringLiteral("settings.card.").size());
    QStringList expected{"startup",   "appearance",      "language",     "progress",
                         "browsing",  "compactWindow",   "hoverPreview", "password",
                         "processor", "finderExtension", "welcome"};
    // The file-manager card is another page's piece: placed when it exists.
    if (!shown.findChild<QWidget*>("settings.card.finderExtension")) expected.removeAll("finderExtension");
    EXPECT_EQ(order, expected);
    // The quick-extract destination sits in the browsing card, the compact
    // window's rows in their own card.
    auto* destination = shown.findChild<DestinationMenu*>();
    ASSERT_NE(destination, nullptr);
    EXPECT_TRUE(shown.findChild<QWidget*>("settings.card.browsing")->isAncestorOf(destination));
    EXPECT_FALSE(
        shown.findChild<QWidget*>("settings.card.compactWindow")->findChildren<QWidget*>().isEmpty());
    // "默认浏览方式" shows the stored compact choice.
    EXPECT_EQ(control<HalvernChoice>("defaultMini")->value(), "full");
    // The value is written to the store behind the control, and the open page has to follow
    // without being built again.
    Defaults::standard().setBool("defaultMini", true);
    EXPECT_EQ(control<HalvernChoice>("defaultMini")->value(), "mini");

    auto* again = control<QPushButton>("showWelcome");
    // The second round shows that the guide can be opened again after it was closed and starts at
    // its first step.
    for (int round = 0; round < 2; ++round) {
        click(again);
        auto* guide = window->findChild<HalvernOnboarding*>();
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(guide->current(), HalvernOnboardingStep::welcome);
        // Moving on before closing gives the second round something to prove: a guide that kept
        // its place would not be at welcome.
        guide->move(1);
        guide->close();
        // The guide is deleted at once so that the search in the next round cannot find this
        // closed one.
        delete guide;
    }
}
