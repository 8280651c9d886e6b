// The about page: the update intervals and their due rule, the version and
// notices texts, the page driven offscreen over a real settings file and the
// update wrapper over its scripted backend, and the notices sheet.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "FakeUpdateFramework.h"
#include "SettingsAboutSupport.h"
#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernSettingCard.h"
#include "foundation/widgets/HalvernSwitch.h"
#include "platform/Bundle.h"
#include "settings/AboutPage.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/AboutSettingsPage.h"
#include "settings/widgets/HalvernSettingsMenu.h"
#include "shell/TessivaUpdates.h"
#include "shell/UpdateFrequency.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScriptedPresenter.h"

namespace {

using halvern::TessivaUpdates;
using halvern::UpdateFrequency;
namespace F = halvern::UpdateFrequencies;

// Checks the about page from its text and date helpers up to the whole widget. Tables of rows
// drive the due rule, the version text and the notices text without a window. The fixture then
// joins a settings file, bindings, change handlers and the update wrapper, so that a click travels
// from the control to the file, the wrapper and the counting backend, where the test reads the
// result. The wrapper takes its time from the fixture's clock, and short spins of the event loop
// let queued work run before a count is read.
TEST(UpdateFrequencyTest, DueAtTheIntervalAndWhenTheClockWentBack) {
    // A fixed moment keeps the rows exact to the second; the machine's clock plays no part.
    const QDateTime now(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC);
    struct Case {
        UpdateFrequency frequency;
        std::optional<qint64> secondsAgo;  // none: never checked
        bool due;
    } cases[] = {
        {UpdateFrequency::daily, std::nullopt, true},
        {UpdateFrequency::daily, 86399, false},
        {UpdateFrequency::daily, 86400, true},
        {UpdateFrequency::daily, 0, false},
        {UpdateFrequency::daily, -1, true},  // one second in the future
        {UpdateFrequency::everyThreeDays, 259199, false},
        {UpdateFrequency::everyThreeDays, 259200, true},
        {UpdateFrequency::weekly, 604799, false},
        {UpdateFrequency::weekly, 604800, true},
        {UpdateFrequency::everyFifteenDays, 1295999, false},
        {UpdateFrequency::everyFifteenDays, 1296000, true},
        {UpdateFrequency::everyFifteenDays, -86400 * 30, true},
    };
    for (const Case& row : cases) {
        // The -999 stands for "never checked" in the failure message alone; the row itself passes
        // an empty optional.
        SCOPED_TRACE(testing::Message() << F::rawValue(row.frequency) << " days, "
                                        << (row.secondsAgo ? *row.secondsAgo : -999) << " s ago");
        std::optional<QDateTime> last;
        // The sign is turned round: 86400 puts the last check one day before now, and -1 puts it
        // one second after now, which counts as due because a check cannot lie in the future.
        if (row.secondsAgo) last = now.addSecs(-*row.secondsAgo);
        EXPECT_EQ(F::isDue(row.frequency, last, now), row.due);
    }
}

// Raw values are what the settings file stores, so the round trip through fromRawValue has to hold
// for every entry, and the order of the list is the order the menu shows.
TEST(UpdateFrequencyTest, RawValuesOrderAndLabels) {
    QStringList titles;
    QList<qint64> raw;
    for (UpdateFrequency f : F::all) {
        titles << F::title(f);
        raw << F::rawValue(f);
        EXPECT_EQ(F::fromRawValue(F::rawValue(f)), f);
    }
    EXPECT_EQ(raw, (QList<qint64>{1, 3, 7, 15}));
    EXPECT_EQ(titles, (QStringList{"每天", "每 3 天", "每 7 天", "每 15 天"}));
    // Raw values count days, so 86400, the seconds in one day, is refused like any other number
    // outside the list. 14 lies just below the accepted 15, and 2 between 1 and 3.
    for (qint64 other : {0LL, 2LL, -1LL, 14LL, 30LL, 86400LL}) EXPECT_FALSE(F::fromRawValue(other)) << other;
}

TEST(VersionDetailTest, VersionFallbacksAndStatusLine) {
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // Local time, formatted here with the same locale that versionDetail receives, so the expected
    // text holds in any time zone.
    const QDateTime checked(QDate(2026, 3, 4), QTime(15, 7), Qt::LocalTime);
    const QString checkedText = locale.toString(checked, QLocale::ShortFormat);
    // The fallbacks work separately: an empty version becomes 1.0 and an empty build becomes 1, so
    // "2.0" with no build reads "2.0 (1)". In the status line a ready update wins over the last
    // check, whether or not there was one.
    struct Case {
        QString version, build;
        std::optional<QString> ready;
        std::optional<QDateTime> lastCheck;
        QString expected;
    } cases[] = {
        {"", "", std::nullopt, std::nullopt, "1.0 (1)\n尚未检查更新"},
        {"2.0", "", std::nullopt, std::nullopt, "2.0 (1)\n尚未检查更新"},
        {"1.4", "140", std::nullopt, checked, "1.4 (140)\n上次检查：" + checkedText},
        {"1.4", "140", QString("1.5"), checked, "1.4 (140)\nQOLMA 1.5 已准备好安装"},
        {"1.4", "140", QString("1.5"), std::nullopt, "1.4 (140)\nQOLMA 1.5 已准备好安装"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(halvern::AboutPage::versionDetail(row.version, row.build, row.ready, row.lastCheck, locale),
                  row.expected);
    // The build's own values, as the version row shows them.
    EXPECT_EQ(halvern::AboutPage::buildVersion(), QStringLiteral(ORVANE_TEST_VERSION));
    // The expected values are macros handed in by the build, so a version bump needs no edit here.
    EXPECT_EQ(halvern::AboutPage::buildNumber(), QStringLiteral(ORVANE_TEST_BUILD_NUMBER));
}

// A failed ASSERT leaves this helper and not the calling test, which goes on with the file absent
// but is still reported as failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The blank line between the texts appears just when both are there; a single text comes back
// without it. Bytes that are not UTF-8 drop that whole text, separator included, instead of
// showing replacement characters.
TEST(NoticesTextTest, PresentMissingAndUnreadableResources) {
    struct Case {
        std::optional<QByteArray> notices, sevenZip;
        QString expected;
    } cases[] = {
        {QByteArray("# Notices\nA"), QByteArray("7-Zip licence\n"), "# Notices\nA\n\n7-Zip licence\n"},
        {std::nullopt, QByteArray("7-Zip licence"), "7-Zip licence"},
        {QByteArray("只有这一份"), std::nullopt, "只有这一份"},
        {std::nullopt, std::nullopt, ""},
        // Not UTF-8: left out without a word.
        {QByteArray("bad \xff\xfe bytes"), QByteArray("7-Zip licence"), "7-Zip licence"},
    };
    for (const Case& row : cases) {
        // A new folder per row, so a file written for one row cannot turn up in a row that expects
        // it to be missing.
        QTemporaryDir folder;
        if (row.notices) writeFile(folder.filePath("THIRD_PARTY_NOTICES.md"), *row.notices);
        if (row.sevenZip) writeFile(folder.filePath("7zip-License.txt"), *row.sevenZip);
        EXPECT_EQ(halvern::AboutPage::thirdPartyLicenseText(folder.path()), row.expected);
    }
}

TEST(NoticesTextTest, TheBuildCopiesTheNoticesAndTheSystemsSevenZipLicence) {
    const QString resources = QStringLiteral(ORVANE_BIN_DIR "/resources");
    QFile ours(QStringLiteral(ORVANE_SOURCE_DIR "/OrvaneHalvern/resources/THIRD_PARTY_NOTICES.md"));
    ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
    const QString text = halvern::AboutPage::thirdPartyLicenseText(resources);
    // The comparison is with the source file, so an outdated copy in the build's resources fails
    // here.
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(ours.readAll())));
    QFile system(QStringLiteral("/usr/share/doc/7zip/copyright"));
    // Machines differ in whether they have this licence. With it, the text must end in the
    // system's wording after a blank line; without it, the resources must hold no licence file at
    // all.
    if (system.open(QIODevice::ReadOnly))
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + QString::fromUtf8(system.readAll())));
    else
        EXPECT_FALSE(QFileInfo::exists(resources + QStringLiteral("/7zip-License.txt")));
}

TEST(NoticesSheetTest, ReturnClosesTheSheetWhereverTheFocusIs) {
    // One round sends Return to the button and the other to the text view, which as the focused
    // editor is the first to see the key.
    for (bool focusOnText : {false, true}) {
        QWidget host;
        host.resize(900, 712);
        host.show();
        auto* sheet = new halvern::LicenseNoticesSheet(QStringLiteral("line 1\nline 2"), &host);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // WA_DeleteOnClose may have destroyed the sheet by the time of the last check. The guarded
        // pointer then reads null, so the test accepts either a deleted sheet or one that is
        // merely hidden.
        QPointer<halvern::LicenseNoticesSheet> held(sheet);
        sheet->open();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->size(), QSize(610, 450));
        EXPECT_TRUE(sheet->textView()->isReadOnly());
        EXPECT_EQ(sheet->textView()->toPlainText(), QStringLiteral("line 1\nline 2"));
        QWidget* target = focusOnText ? static_cast<QWidget*>(sheet->textView()) : sheet->doneButton();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        qttest::spin(20);
        EXPECT_TRUE(!held || !held->isVisible()) << "focus on text: " << focusOnText;
    }
}

// The page over a settings file of its own, the update wrapper over the
// scripted backend and the settings window's change handlers between them.
class AboutPageTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, which this list relies on: the store
    // needs the folder, the wrapper needs the store and the backend, and the handlers need the
    // bindings. The clock function reads now at each call, so a test moves the wrapper's time by
    // assigning to that field.
    AboutPageTest()
        : store(QDir(dir.path()).filePath("settings.json")),
          now(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)),
          framework(std::make_shared<shelltest::FakeUpdateFramework>()),
          updates(
              store, [this] { return now; }, framework),
          bindings(store),
          handlers(bindings, halvern::SettingsEffects{[] {}, [] {},
                                                      [this] {
                                                          // Stands where the settings window would react to a
                                                          // changed update setting. Without the call to
                                                          // preferencesChanged, a click would reach the file
                                                          // but the wrapper would not plan again.
                                                          ++replans;
                                                          updates.preferencesChanged();
                                                      }}) {}
    void makePage() {
        page.reset(halvern::makeAboutPage(bindings, updates));
        page->resize(720, 700);
        page->show();
    }
    // Gives null when the page has no such child of that type, for example because the row was not
    // built.
    template <typename T>
    T* find(const char* name) const {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    // The update card's items that show (rows and separators).
    int visibleRows() const {
        // isHidden is true for a widget that was hidden itself, whatever the state of its parents,
        // so the count does not depend on the window being on screen. Layout items without a
        // widget, such as stretches, are skipped.
        auto* card = find<halvern::HalvernSettingCard>("settings.about.updates");
        int n = 0;
        for (int i = 0; i < card->contentLayout()->count(); ++i)
            if (QWidget* w = card->contentLayout()->itemAt(i)->widget(); w && !w->isHidden()) ++n;
        return n;
    }
    // Triggers the menu's action directly, so no pop-up has to open. Titles are matched exactly as
    // displayed, and a missing title fails the test by name.
    void chooseFrequency(const QString& title) {
        auto* menu = find<halvern::HalvernSettingsMenu>("settings.about.frequency");
        ASSERT_TRUE(menu);
        for (QAction* action : menu->optionsMenu()->actions())
            if (action->text() == title) {
                action->trigger();
                return;
            }
        FAIL() << "no item " << title.toStdString();
    }

    // Declared before the store, so the folder with the settings file is removed after the store
    // is gone.
    QTemporaryDir dir;
    halvern::Defaults store;
    QDateTime now;
    std::shared_ptr<shelltest::FakeUpdateFramework> framework;
    TessivaUpdates updates;
    halvern::SettingsBindings bindings;
    // The settings window's change handlers, re-planning this wrapper.
    halvern::SettingsChangeHandlers handlers;
    int replans = 0;
    // Declared last and therefore destroyed first, before the fixture's bindings and wrapper that
    // makePage hands to it.
    std::unique_ptr<QWidget> page;
};

// Seven items are four rows (version, automatic, install, interval) with three separators between
// them; three items are two rows and one separator. A separator left showing next to a hidden row
// would spoil the count.
TEST_F(AboutPageTest, AutomaticOffShowsOnlyTheVersionAndTheSwitchRows) {
    makePage();
    EXPECT_EQ(visibleRows(), 7);
    QTest::mouseClick(find<halvern::HalvernSwitch>("settings.about.automatic"), Qt::LeftButton);
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(TessivaUpdates::automaticKey),
              QJsonValue(false));
    EXPECT_EQ(visibleRows(), 3);
    // The hidden settings keep their values and come back.
    chooseFrequency(QStringLiteral("每 7 天"));
    QTest::mouseClick(find<halvern::HalvernSwitch>("settings.about.automatic"), Qt::LeftButton);
    EXPECT_EQ(visibleRows(), 7);
    EXPECT_EQ(find<halvern::HalvernSettingsMenu>("settings.about.frequency")->label(),
              QStringLiteral("每 7 天"));
}

TEST_F(AboutPageTest, AnUnacceptedIntervalReadsAsDailyInTheMenuAndTheWrapper) {
    // 2 is not among the accepted 1, 3, 7 and 15, so both readers fall back to one day: the menu
    // to its entry at index 0 and the wrapper to 86400 seconds.
    store.set(TessivaUpdates::frequencyKey, 2);
    halvern::SettingsBindings fresh(store);
    page.reset(halvern::makeAboutPage(fresh, updates));
    auto* menu = find<halvern::HalvernSettingsMenu>("settings.about.frequency");
    EXPECT_EQ(menu->label(), QStringLiteral("每天"));
    EXPECT_EQ(menu->currentIndex(), 0);
    QStringList labels;
    for (const halvern::SettingsMenuOption& option : menu->options()) labels << option.label;
    EXPECT_EQ(labels, (QStringList{"每天", "每 3 天", "每 7 天", "每 15 天"}));
    // Showing the page must not rewrite the setting: the fallback applies on reading, and the file
    // still holds 2.
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(TessivaUpdates::frequencyKey),
              QJsonValue(2));
    EXPECT_EQ(updates.interval(), 86400);
}

// One story told in order, where each count of backend checks builds on the one before: 0 while
// automatic is off, 1 once it is on again, 2 after a full week.
TEST_F(AboutPageTest, TheThreeUpdateSettingsReachTheWrapper) {
    makePage();
    // Automatic off: the due check asks the backend nothing.
    QTest::mouseClick(find<halvern::HalvernSwitch>("settings.about.automatic"), Qt::LeftButton);
    qttest::spin(5);
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(TessivaUpdates::automaticKey),
              QJsonValue(false));
    updates.backgroundCheckIfDue();
    qttest::spin(5);
    EXPECT_EQ(framework->backgroundChecks, 0);
    // On again: re-planning finds a check due at once (never checked).
    QTest::mouseClick(find<halvern::HalvernSwitch>("settings.about.automatic"), Qt::LeftButton);
    qttest::spin(5);
    EXPECT_EQ(framework->backgroundChecks, 1);

    // Weekly: a check six days ago is not due, a week ago it is.
    framework->find(shelltest::FakeUpdateFramework::item("1.0"));  // the feed loaded: lastCheck is now
    // The cycle is finished before the clock moves, so the next check begins from a backend that
    // has nothing in progress.
    framework->finishCycle();
    chooseFrequency(QStringLiteral("每 7 天"));
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(TessivaUpdates::frequencyKey),
              QJsonValue(7));
    // One second short of a week. The later step of one second reaches 604800, so the two checks
    // sit on either side of the limit.
    now = now.addSecs(604799);
    // Moved into the past so that a pending retry time is not what decides the next two checks;
    // the weekly interval is.
    updates.retryAfter = now.addSecs(-1);
    updates.backgroundCheckIfDue();
    qttest::spin(5);
    EXPECT_EQ(framework->backgroundChecks, 1);
    now = now.addSecs(1);
    updates.backgroundCheckIfDue();
    qttest::spin(5);
    EXPECT_EQ(framework->backgroundChecks, 2);

    // Install on quit off while an update downloads silently: the download is cancelled.
    framework->find(shelltest::FakeUpdateFramework::item("2.0"));
    framework->startDownload();
    // Without a running download the search for "cancel download" below would have nothing to
    // show, so the test stops here if none started.
    ASSERT_TRUE(framework->downloading);
    QTest::mouseClick(find<halvern::HalvernSwitch>("settings.about.install"), Qt::LeftButton);
    EXPECT_EQ(settingstest::storedSettings(store.filePath()).value(TessivaUpdates::installKey),
              QJsonValue(false));
    EXPECT_FALSE(updates.canPrepareSilently());
    // The log is searched for the entry and not compared as a whole, so other backend calls may be
    // recorded around it.
    EXPECT_TRUE(framework->log.contains(QStringLiteral("cancel download")))
        << framework->log.join(", ").toStdString();
}

TEST_F(AboutPageTest, VersionRowFollowsTheWrapper) {
    makePage();
    auto* row = find<QWidget>("settings.about.version");
    // Finds the right label by its line break: the detail text has the version on one line and the
    // status on the next. The row is read anew at each call, since the wrapper changes it while
    // the page is open.
    auto detail = [row] {
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text().contains(QLatin1Char('\n'))) return label->text();
        return QString();
    };
    EXPECT_TRUE(detail().endsWith(QStringLiteral("\n尚未检查更新"))) << detail().toStdString();
    updates.backgroundCheckIfDue();
    qttest::spin(5);
    framework->find(shelltest::FakeUpdateFramework::item("9.9"));
    // Checked with contains, because the formatted date follows the prefix; the two other states
    // end in fixed text.
    EXPECT_TRUE(detail().contains(QStringLiteral("\n上次检查："))) << detail().toStdString();
    // From here the ready version takes the place of the last check in the status line, by the
    // same priority the version table tests.
    updates.prepared(QStringLiteral("9.9"));
    EXPECT_TRUE(detail().endsWith(QStringLiteral("\nQOLMA 9.9 已准备好安装"))) << detail().toStdString();
}

TEST(AboutPageNullBackendTest, CheckForUpdatesAnswersItCannotCheck) {
    QTemporaryDir dir;
    halvern::Defaults store(QDir(dir.path()).filePath("settings.json"));
    TessivaUpdates updates(
        store, [] { return QDateTime::currentDateTimeUtc(); },
        std::make_shared<halvern::NullUpdateFramework>());
    halvern::SettingsBindings bindings(store);
    // Catches the alert for the test to read, where a real dialog would wait for somebody to press
    // a button.
    halvern::ScopedPresenter presenter;
    std::unique_ptr<QWidget> page(halvern::makeAboutPage(bindings, updates));
    page->show();
    auto* check = page->findChild<QPushButton*>(QStringLiteral("settings.about.check"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->toolTip(), QStringLiteral("检查更新"));
    QTest::mouseClick(check, Qt::LeftButton);
    // The answer may arrive in a later turn of the event loop, hence the wait of up to 2 seconds.
    // It also guards the calls to first, which need a list that is not empty.
    ASSERT_TRUE(qttest::waitFor([&] { return !presenter->alerts.isEmpty(); }, 2000));
    EXPECT_EQ(presenter->alerts.first().messageText, QStringLiteral("无法检查更新"));
    EXPECT_EQ(presenter->alerts.first().informativeText, halvern::NullUpdateFramework::unavailableText());
}

// Without an update backend the automatic-update settings change nothing: the card holds the
// version row and where updates come from, and the stored keys keep their catalogue defaults.
TEST(AboutPageNullBackendTest, NoAutomaticUpdateControlsOnlyWhereUpdatesComeFrom) {
    QTemporaryDir dir;
    halvern::Defaults store(QDir(dir.path()).filePath("settings.json"));
    TessivaUpdates updates(
        store, [] { return QDateTime::currentDateTimeUtc(); },
        std::make_shared<halvern::NullUpdateFramework>());
    // States the condition the rest of the test stands on: a wrapper over this backend reports
    // that it cannot update.
    EXPECT_FALSE(updates.canUpdate());
    halvern::SettingsBindings bindings(store);
    std::unique_ptr<QWidget> page(halvern::makeAboutPage(bindings, updates));
    page->resize(720, 700);
    page->show();
    // Searched as plain QWidget, so a control of any class under these names would be found, and
    // so would a hidden one: the rows must not be built at all.
    for (const char* name :
         {"settings.about.automatic", "settings.about.install", "settings.about.frequency"})
        EXPECT_FALSE(page->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(page->findChildren<halvern::HalvernSwitch*>().isEmpty());
    EXPECT_TRUE(page->findChildren<halvern::HalvernSettingsMenu*>().isEmpty());
    auto* card = page->findChild<halvern::HalvernSettingCard*>(QStringLiteral("settings.about.updates"));
    ASSERT_TRUE(card);
    QStringList shown;
    for (int i = 0; i < card->contentLayout()->count(); ++i)
        if (QWidget* w = card->contentLayout()->itemAt(i)->widget(); w && !w->isHidden())
            shown << w->objectName();
    // Two rows and the separator between them: version, separator, update source.
    EXPECT_EQ(shown.size(), 3) << shown.join(", ").toStdString();
    EXPECT_EQ(shown.first(), QStringLiteral("settings.about.version"));
    EXPECT_EQ(shown.last(), QStringLiteral("settings.about.updateSource"));
    QStringList texts;
    for (QLabel* label : card->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("软件更新"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("此版本由系统的软件包管理器更新。")))
        << texts.join(" | ").toStdString();
    // Catches wording left behind in a label even if its control is gone.
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("自动检查更新"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("在后台下载更新"))) << text.toStdString();
    }
    // The keys stay in the catalogue with their defaults, and nothing was written.
    EXPECT_EQ(halvern::Defaults::settingDefault(TessivaUpdates::automaticKey), QJsonValue(true));
    EXPECT_EQ(halvern::Defaults::settingDefault(TessivaUpdates::installKey), QJsonValue(true));
    EXPECT_EQ(halvern::Defaults::settingDefault(TessivaUpdates::frequencyKey), QJsonValue(1));
    // Read from the file and not through the store, which would answer with the defaults and hide
    // whether something was written.
    const QJsonObject stored = settingstest::storedSettings(store.filePath());
    for (const QString& key :
         {TessivaUpdates::automaticKey, TessivaUpdates::frequencyKey, TessivaUpdates::installKey})
        EXPECT_FALSE(stored.contains(key)) << key.toStdString();
}

TEST(AboutPageRevealTest, RevealShowsTheRunningProgramInTheFileManager) {
    // The test needs a private message bus of its own, so it is skipped where the bus daemon
    // cannot be started.
    if (settingstest::privateBusAddress().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    // Set up before the click, so that the request finds a file manager on the bus to answer it.
    settingstest::FileManagerHost manager;
    ASSERT_TRUE(manager.ok());
    QTemporaryDir dir;
    halvern::Defaults store(QDir(dir.path()).filePath("settings.json"));
    TessivaUpdates updates(
        store, [] { return QDateTime::currentDateTimeUtc(); },
        std::make_shared<halvern::NullUpdateFramework>());
    halvern::SettingsBindings bindings(store);
    std::unique_ptr<QWidget> page(halvern::makeAboutPage(bindings, updates));
    page->show();
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("settings.about.reveal")), Qt::LeftButton);
    ASSERT_TRUE(qttest::waitFor([&] { return !manager.shown().isEmpty(); }, 3000));
    // The list must hold exactly one address, the program's own path as a fully encoded file URL;
    // a space in the path would read %20.
    EXPECT_EQ(manager.shown(),
              QStringList{
                  QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).toString(QUrl::FullyEncoded)});
}

}  // namespace
