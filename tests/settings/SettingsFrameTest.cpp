// The settings window's frame driven offscreen: the page names, the sidebar,
// the page kept over closing, new pages at the top, clicks under the title
// band, the sidebar's title fitting, the version card, showing a card, the
// exclusion rules sheet, and the reset of all settings on a seeded settings
// file (its confirmation, its values, its effects), once more on a private
// session bus where dbus-monitor counts the file-manager signal.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "home/HalvernOnboarding.h"
#include "settings/HalvernPage.h"
#include "settings/SettingsActions.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/SettingsWindow.h"
#include "support/qt/ScriptedPresenter.h"

using namespace halvern;

namespace {

// A page as tall as `height`, with a button at `buttonY` and a card named
// "test.card" near its end.
QWidget* tallPage(QWidget* parent, int height = 2400, int buttonY = 600) {
    // With the default sizes the button lies at 600 and the card at 2400 - 900 = 1500. The view is
    // 712 high, so the page can scroll by at least 1688, enough to bring the card near the top,
    // and its top does not come from hitting the end.
    auto* page = new QWidget(parent);
    page->setFixedHeight(height);
    auto* button = new QPushButton(QStringLiteral("under the band"), page);
    button->setObjectName(QStringLiteral("test.button"));
    button->setGeometry(0, buttonY, 200, 40);
    auto* card = new QWidget(page);
    card->setObjectName(QStringLiteral("test.card"));
    card->setGeometry(0, height - 900, 200, 100);
    return page;
}

// Each test gets its own settings file, store and bindings. The page registry, factories and hooks
// are shared by the whole process, so a test that puts a lambda with local references there has to
// take it out again.
class SettingsFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only these two pages get content for all tests. The sidebar test relies on the
        // quick-action page having none.
        registerSettingsPage(
            {QStringLiteral("压缩"), {}, [](QWidget* parent) { return tallPage(parent); }, {}});
        registerSettingsPage(
            {QStringLiteral("解压"), {}, [](QWidget* parent) { return tallPage(parent); }, {}});
        installHalvernDefaults(store);
    }

    HalvernSettingsView* makeView(const QString& page = {}) {
        // The new view is built before the old one is deleted, so for a moment both use the same
        // bindings. It is not shown yet: tests that need positions or real clicks show it and
        // wait.
        view = std::make_unique<HalvernSettingsView>(bindings, page, std::nullopt, counting());
        view->resize(900, 712);
        return view.get();
    }

    // Counts each effect instead of carrying it out. The lambdas hold `this`, so a view made with
    // them must not outlive the fixture.
    SettingsEffects counting() {
        SettingsEffects effects;
        effects.applyAppearance = [this] { ++appearanceApplied; };
        effects.finderPreferencesChanged = [this] {
            ++finderSignals;
            // Sends the real signal besides counting it, because the test on the private bus
            // watches for it there.
            postFinderPreferencesChanged();
        };
        effects.updatePreferencesChanged = [this] { ++updateReplans; };
        return effects;
    }

    // The members depend on each other in this order: the store needs the directory's path, the
    // bindings the store, the view the bindings. They are destroyed in reverse, so the view goes
    // first.
    QTemporaryDir dir;
    Defaults store{dir.filePath(QStringLiteral("settings.json"))};
    SettingsBindings bindings{store};
    std::unique_ptr<HalvernSettingsView> view;
    int appearanceApplied = 0, finderSignals = 0, updateReplans = 0;
};

// A title with a space before or after it, an English one and an empty one all lead to the general
// page: titles are neither trimmed nor translated when they are matched.
TEST_F(SettingsFrameTest, OnlyOneOfTheNineTitlesExactlyOpensThatPage) {
    const struct {
        const char* name;
        HalvernPage page;
    } cases[] = {{"", HalvernPage::general},        {"关于 ", HalvernPage::general},
                 {"About", HalvernPage::general},   {" 高级", HalvernPage::general},
                 {"快捷操作", HalvernPage::flow},   {"关于", HalvernPage::about},
                 {"格式关联", HalvernPage::formats}};
    for (const auto& c : cases) {
        makeView(QString::fromUtf8(c.name));
        EXPECT_EQ(view->page(), c.page) << c.name;
        // The label shows the translated title, while the name used to choose the page is the
        // untranslated one.
        EXPECT_EQ(view->titleLabel()->text(), halvernText(HalvernPages::rawValue(c.page))) << c.name;
    }
}

TEST_F(SettingsFrameTest, TheSidebarListsTheNinePagesInOrder) {
    makeView();
    const QStringList titles = {"通用",   "压缩",     "解压", "密码本", "快捷操作",
                                "文件盒", "格式关联", "高级", "关于"};
    // Asserted, since the loop below indexes nine rows.
    ASSERT_EQ(view->rows().size(), 9u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(view->rows()[size_t(i)]->title(), halvernText(titles[i]));
        EXPECT_EQ(view->rows()[size_t(i)]->selected(), i == 0);
        // The enumeration has to keep the sidebar's order too, so moving a page means changing
        // both and this list.
        EXPECT_EQ(HalvernPages::rawValue(HalvernPages::allCases[size_t(i)]), titles[i]);
    }
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // The width is settled only once the window has been laid out and shown.
    EXPECT_EQ(view->rows()[0]->parentWidget()->width(), 210);
    // A page nobody registered shows its title only.
    QTest::mouseClick(view->rows()[4], Qt::LeftButton);
    EXPECT_EQ(view->page(), HalvernPage::flow);
    EXPECT_EQ(view->titleLabel()->text(), halvernText("快捷操作"));
    EXPECT_EQ(view->pageContent(), nullptr);
    EXPECT_TRUE(view->rows()[4]->selected());
    EXPECT_FALSE(view->rows()[0]->selected());
}

TEST_F(SettingsFrameTest, TheWindowShowsThePageSelectedLastAfterItWasClosed) {
    // Lets the window build a view on this test's bindings instead of the shared ones. The window
    // is the view's parent and deletes it.
    settingsContentFactory() = [this](QWidget* parent) -> QWidget* {
        return new HalvernSettingsView(bindings, {}, std::nullopt, counting(), parent);
    };
    SettingsWindow window;
    // Cleared as soon as the window has made its content: the lambda holds `this` and would
    // otherwise stay in the process-wide slot after the test.
    settingsContentFactory() = nullptr;
    EXPECT_EQ(window.minimumSize(), QSize(790, 530));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* shown = window.findChild<HalvernSettingsView*>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->page(), HalvernPage::general);
    QTest::mouseClick(shown->rows()[7], Qt::LeftButton);
    EXPECT_EQ(shown->currentPage(), QStringLiteral("高级"));
    window.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The same object, not merely one on the same page: closing hides the window and keeps its
    // view, which is how the chosen page survives.
    EXPECT_EQ(window.findChild<HalvernSettingsView*>(), shown);
    EXPECT_EQ(shown->page(), HalvernPage::advanced);
    EXPECT_TRUE(shown->rows()[7]->selected());
}

TEST_F(SettingsFrameTest, ANewPageStartsAtTheTop) {
    makeView(QStringLiteral("压缩"));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    // On a page that cannot scroll, the position would be 0 anyway and the checks below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // A QPointer becomes null when the scroll area is deleted, which is what the wait below looks
    // for.
    QPointer<QScrollArea> before = view->scrollArea();
    // The page opened here is as tall as the first, so it could hold the old position; a value of
    // 0 means the view really started afresh.
    QTest::mouseClick(view->rows()[2], Qt::LeftButton);
    // The old page goes by a deferred delete: waited for, not timed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return before.isNull(); }, 30000)) << "the old page's scroll area goes";
    // Asked for again because the new page comes with a new scroll area.
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
    // And back: the first page starts at the top again.
    view->scrollArea()->verticalScrollBar()->setValue(500);
    QTest::mouseClick(view->rows()[1], Qt::LeftButton);
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsFrameTest, AControlScrolledUnderTheTitleBandStillTakesClicks) {
    makeView(QStringLiteral("压缩"));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->fadeBand()->height(), 110);
    EXPECT_TRUE(view->fadeBand()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* button = view->scrollArea()->findChild<QPushButton*>(QStringLiteral("test.button"));
    ASSERT_TRUE(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Scroll the button to 70 pixels below the top of the page area, well inside the band.
    const int top = button->mapTo(view->scrollArea()->widget(), QPoint(0, 0)).y();
    // `top` is the button's place in the whole content, so scrolling by `top` - 70 leaves it 70
    // below the upper edge.
    view->scrollArea()->verticalScrollBar()->setValue(top - 70);
    // 20 below the button's own top, so about 70 + 20 = 90 from the edge, within the band's 110.
    // The two assertions after it make sure the click really falls on the band.
    const QPoint inWindow = button->mapTo(view.get(), QPoint(20, 20));
    ASSERT_LT(view->fadeBand()->mapFrom(view.get(), inWindow).y(), 110);
    ASSERT_TRUE(view->fadeBand()->geometry().contains(
        view->fadeBand()->parentWidget()->mapFrom(view.get(), inWindow)));
    // Through the window, as a pointer would: the band lets it through.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, inWindow);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SettingsFrameTest, ALongSidebarTitleShrinksTo82PercentThenIsCut) {
    makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    SettingsSidebarRow* row = view->rows()[0];
    EXPECT_DOUBLE_EQ(row->titleScale(), 1.0);
    EXPECT_EQ(row->shownTitle(), row->title());
    // Measured with the row's own font, so the test does not depend on the fonts installed.
    const QFontMetrics metrics(row->font());
    // A little too long: smaller, whole.
    QString title = QStringLiteral("Compression");
    while (metrics.horizontalAdvance(title) < row->titleWidth() * 1.1) title += QLatin1Char('x');
    // About 1.1 times the room, so a scale near 1 / 1.1 = 0.91 fits it whole. The smallest scale
    // would do up to about 1.22 times.
    row->setTitle(title);
    EXPECT_LT(row->titleScale(), 1.0);
    EXPECT_GT(row->titleScale(), 0.82);
    EXPECT_EQ(row->shownTitle(), title);
    // Far too long: the smallest size, cut on one line.
    row->setTitle(QStringLiteral("Extraordinarily long settings page title"));
    // The scale stops at its lower limit, and what still does not fit is replaced by an ellipsis.
    EXPECT_DOUBLE_EQ(row->titleScale(), 0.82);
    EXPECT_TRUE(row->shownTitle().endsWith(QChar(0x2026))) << row->shownTitle().toStdString();
    // The row keeps its height, so the long title has not wrapped onto a second line.
    EXPECT_EQ(row->height(), 36);
}

TEST_F(SettingsFrameTest, TheVersionCardNamesTheVersionOr10) {
    // The source is shared by the process, so it is saved here and put back at the end.
    const auto previous = settingsVersionSource();
    for (const auto& [version, line] :
         {std::pair{QString(), QStringLiteral("本机版本 1.0")},
          std::pair{QStringLiteral("2.4.1"), QStringLiteral("本机版本 2.4.1")}}) {
        // Set before the view is made, as each version is checked on a view of its own.
        settingsVersionSource() = [version] { return version; };
        makeView();
        auto* label = view->versionCard()->findChild<QLabel*>(QStringLiteral("settings.version"));
        ASSERT_TRUE(label);
        // Only the label is translated. mid(4) drops its four characters from the expected line
        // and leaves " 1.0" or " 2.4.1", with the space.
        EXPECT_EQ(label->text(), halvernText("本机版本") + line.mid(4));
        EXPECT_EQ(view->versionCard()->height(), 130);
    }
    settingsVersionSource() = previous;
}

TEST_F(SettingsFrameTest, RevealShowsThePageWithTheCardBelowTheBand) {
    makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Asked through the bindings, the way other parts of the settings reach the view, and not on
    // the view itself.
    bindings.reveal(QStringLiteral("解压"), QStringLiteral("test.card"));
    // The page is built and scrolled to the card once its layout has run: waited for.
    const auto revealed = [&] {
        // The page is checked first because both tall pages have a card of this name; without that
        // the card of another page could satisfy the wait.
        QWidget* found = view->page() == HalvernPage::extract && view->scrollArea()->widget()
                             ? view->scrollArea()->widget()->findChild<QWidget*>(QStringLiteral("test.card"))
                             : nullptr;
        // 110 is the height of the band, so the card begins exactly where the band ends.
        return found && found->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)).y() == 110;
    };
    EXPECT_TRUE(QTest::qWaitFor(revealed, 30000)) << "the card shows below the band";
    EXPECT_EQ(view->page(), HalvernPage::extract);
    auto* card = view->scrollArea()->widget()->findChild<QWidget*>(QStringLiteral("test.card"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)).y(), 110);
    // An unknown card leaves the page at the top.
    bindings.reveal(QStringLiteral("压缩"), QStringLiteral("no.such.card"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->page() == HalvernPage::compress; }, 30000));
    // The page shown before was scrolled far down, so 0 means that the position was not carried
    // over.
    EXPECT_EQ(view->scrollArea()->verticalScrollBar()->value(), 0);
}

TEST_F(SettingsFrameTest, TheAssociationsPageReceivesTheDocumentInformation) {
    // Empty until the page is made, so a factory that is not called, or called without the
    // information, fails the comparison below.
    std::optional<QVariantMap> received;
    // Uses the factory that also takes the document's information and leaves the plain one empty.
    registerSettingsPage({QStringLiteral("格式关联"),
                          {},
                          {},
                          [&received](QWidget* parent, const std::optional<QVariantMap>& info) {
                              received = info;
                              return new QWidget(parent);
                          }});
    const QVariantMap info{{QStringLiteral("path"), QStringLiteral("/srv/a.zip")}};
    // Made directly because makeView() passes no information.
    HalvernSettingsView shown(bindings, QStringLiteral("格式关联"), info, counting());
    EXPECT_EQ(received, info);
    // The page registered above writes to a local variable of this test, so one that holds no
    // reference is registered before the test ends.
    registerSettingsPage(
        {QStringLiteral("格式关联"), {}, [](QWidget* parent) { return new QWidget(parent); }, {}});
}

TEST_F(SettingsFrameTest, TheExclusionRulesEditorIsOneWindowModalSheet) {
    int made = 0;
    exclusionsEditorFactory() = [&made](SettingsBindings& b, QWidget* parent) {
        ++made;
        auto* sheet = new QDialog(parent);
        // Records the rules as they are when the sheet is made, which shows that it opens with the
        // list set just before.
        sheet->setProperty("rules", b.exclusions());
        return sheet;
    };
    makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    bindings.setExclusions({QStringLiteral("*.log")});
    bindings.showExclusionsEditor();
    // Becomes null by itself once the rejected sheet has been deleted; a plain pointer could not
    // be checked then.
    QPointer<QDialog> sheet = view->exclusionsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Window modality blocks the sheet's parent window, so the parent has to be the window that
    // holds the view.
    EXPECT_EQ(sheet->parentWidget(), view->window());
    EXPECT_EQ(sheet->property("rules").toStringList(), QStringList({"*.log"}));
    bindings.showExclusionsEditor();
    EXPECT_EQ(made, 1) << "a second request while it is shown opens no second sheet";
    sheet->reject();
    // A rejected sheet goes by a deferred delete: waited for, not timed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 30000));
    EXPECT_EQ(view->exclusionsSheet(), nullptr);
    bindings.showExclusionsEditor();
    // Once the first sheet is gone, a new request makes a new one; the old one is not brought
    // back.
    EXPECT_EQ(made, 2);
    view->exclusionsSheet()->reject();
    // The factory refers to the local counter, so it must not stay behind after the test.
    exclusionsEditorFactory() = nullptr;
}

TEST_F(SettingsFrameTest, TheWelcomeGuidesFileManagerStepLeadsToTheGeneralPagesCard) {
    QStringList opened;
    const auto previous = settingsRevealHook();
    // Records the request instead of opening a window.
    settingsRevealHook() = [&opened](const QString& page, const QString& card) { opened << page << card; };
    HalvernOnboarding guide(HalvernOnboardingStep::finder);
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&guide));
    QPushButton* go = nullptr;
    // The button is found by its translated text, so the search works in whichever language the
    // test runs.
    for (auto* button : guide.findChildren<QPushButton*>())
        if (button->text() == halvernText("前往扩展设置")) go = button;
    ASSERT_TRUE(go);
    go->click();
    // Put back before the comparison, because the hook refers to the local list.
    settingsRevealHook() = previous;
    // The page is passed by its untranslated title, the same form the view matches.
    EXPECT_EQ(opened, QStringList({"通用", "settings.card.finderExtension"}));
}

// ---- the reset of all settings ----

// The keys every reset removes: the quick-action choices and one purpose's own format and level.
void seedRemovedKeys(Defaults& store) {
    // Kept apart from the other values so that a second reset can be tried with these alone. "7z"
    // and 9 are also the defaults of that purpose: the reset has to remove the entries even so,
    // not just make them read right.
    store.setBool(QStringLiteral("referenceFlowQuickInstall"), false);
    store.setBool(QStringLiteral("referenceFlowCloseAfterInstall"), false);
    store.setString(QStringLiteral("purposeFormat.small"), QStringLiteral("7z"));
    store.setInteger(QStringLiteral("purposeLevel.small"), 9);
}

// Every setting of the window away from its reset value, plus keys it must not touch.
void seedSettings(Defaults& store) {
    // The counts expected of the effects depend on which values are changed here: one appearance,
    // two update settings and two that concern the file manager. Adding one of those kinds changes
    // the numbers in the tests below.
    store.setBool(QStringLiteral("TessivaChecksForUpdates"), false);
    store.setInteger(QStringLiteral("TessivaUpdateIntervalDays"), 7);
    store.setString(QStringLiteral("afterExtract"), QStringLiteral("trash"));
    store.setString(QStringLiteral("defaultOpenAction"), QStringLiteral("extract"));
    store.setString(QStringLiteral("appearance"), QStringLiteral("dark"));
    // A language other than the system's, so the reset has a language choice to undo and drops
    // "AppleLanguages" with it.
    store.setString(QStringLiteral("appLanguage"), QStringLiteral("en"));
    store.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("en")});
    store.setBool(QStringLiteral("skipDMGVerification"), true);
    store.setBool(QStringLiteral("quitWhenIdle"), true);
    store.setString(QStringLiteral("defaultPurpose"), QStringLiteral("small"));
    store.setBool(QStringLiteral("defaultSplit"), true);
    store.setString(QStringLiteral("extractCustomPath"), QStringLiteral("/srv/out"));
    store.setBool(QStringLiteral("revealExtracted"), false);
    store.setBool(QStringLiteral("miniColoredControls"), true);
    store.setBool(QStringLiteral("hoverMute"), false);
    store.setInteger(QStringLiteral("hoverMediaLimitMB"), 500);
    store.setBool(QStringLiteral("revealPassword"), true);
    store.setInteger(QStringLiteral("maxArchiveCores"), 3);
    store.setBool(QStringLiteral("finderExternalVolumes"), true);
    store.setString(QStringLiteral("mainView"), QStringLiteral("icons"));
    store.setString(QStringLiteral("defaultFormat"), QStringLiteral("7z"));
    store.setInteger(QStringLiteral("compressionLevel"), 9);
    store.setBool(QStringLiteral("excludeMacMetadata"), false);
    store.setStringList(QStringLiteral("exclusions"), {QStringLiteral("*.log")});
    seedRemovedKeys(store);
    // Not the window's: kept.
    store.setBool(QStringLiteral("referenceBoxEnabled"), true);
    // This and the values after it are compared again after the reset, exactly as written here.
    store.setStringList(QStringLiteral("recentArchives"), {QStringLiteral("/srv/a.zip")});
    store.setString(QStringLiteral("TessivaLastSuccessfulUpdateCheck"),
                    QStringLiteral("2026-12-01T10:00:00Z"));
    store.setBool(QStringLiteral("referencePasswordsAutoSave"), true);
}

// Bytes and not parsed values, so even rewriting the same settings in another order would show. An
// unreadable file gives an empty array, which the caller rules out first.
QByteArray fileBytes(const Defaults& store) {
    QFile file(store.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Must name the same keys as seedRemovedKeys(). "AppleLanguages" is checked separately because its
// removal depends on the chosen language.
const char* const removedKeys[] = {"referenceFlowQuickInstall", "referenceFlowCloseAfterInstall",
                                   "purposeFormat.small", "purposeLevel.small"};

class SettingsResetTest : public SettingsFrameTest {
protected:
    void SetUp() override {
        SettingsFrameTest::SetUp();
        // Seeded before the view exists, so the effects counted later come from the reset and not
        // from the seeding.
        seedSettings(store);
        makeView();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // The advanced page's request, answered with the button titled `answer`.
    void requestReset(const QString& answer) {
        // The answer is laid ready first, because the question comes up inside the request. When
        // the request returns, the answer has been acted on and the tests can check at once.
        presenter->answerAlertWithButton(halvernText(answer));
        bindings.requestReset();
    }

    void expectResetValues() {
        // Goes through the whole table of bindings, so a setting added there is checked without a
        // change here.
        for (const SettingBinding& row : SettingsBindings::table()) {
            EXPECT_EQ(bindings.value(row.key), row.resetValue) << row.key.toStdString();
            // Written, not merely fallen back to: the file says it too.
            EXPECT_EQ(store.value(row.key), row.resetValue) << row.key.toStdString();
        }
        for (const char* key : removedKeys) EXPECT_FALSE(store.contains(QString::fromLatin1(key))) << key;
        EXPECT_FALSE(store.contains(QStringLiteral("AppleLanguages")));
        EXPECT_TRUE(store.stringListValue(QStringLiteral("exclusions")).isEmpty());
        // An absent list would read as empty too; this tells the written empty list from a removed
        // key.
        EXPECT_TRUE(store.contains(QStringLiteral("exclusions")));
        EXPECT_TRUE(bindings.exclusions().isEmpty());
        // From here on the values that do not belong to the window, which the reset has to pass
        // over.
        EXPECT_TRUE(store.boolValue(QStringLiteral("referenceBoxEnabled")));
        EXPECT_EQ(store.stringListValue(QStringLiteral("recentArchives")), QStringList({"/srv/a.zip"}));
        EXPECT_EQ(store.stringValue(QStringLiteral("TessivaLastSuccessfulUpdateCheck")),
                  QStringLiteral("2026-12-01T10:00:00Z"));
        EXPECT_TRUE(store.boolValue(QStringLiteral("referencePasswordsAutoSave")));
    }

    // A member of the derived class: it is there before SetUp() runs and is destroyed before the
    // view of the base class.
    ScopedPresenter presenter;
};

TEST_F(SettingsResetTest, CancellingTheQuestionChangesNoByte) {
    // Read once before the snapshot, so anything this reading may do to the file counts as the
    // state before.
    bindings.exclusions();
    const QByteArray before = fileBytes(store);
    ASSERT_FALSE(before.isEmpty());
    requestReset(QStringLiteral("取消"));
    // Asserted because the first alert is used below.
    ASSERT_EQ(presenter->alerts.size(), 1);
    const AlertRequest& alert = presenter->alerts.front();
    EXPECT_EQ(alert.messageText, halvernText("恢复默认设置？"));
    EXPECT_EQ(alert.informativeText,
              halvernText("通用、压缩和解压将恢复初始设置。文件管理器的默认打开方式由系统单独管理。"));
    ASSERT_EQ(alert.buttons.size(), 2);
    // Cancel comes first and the confirming button is marked as destructive; the order is part of
    // what is checked.
    EXPECT_EQ(alert.buttons[0].title, halvernText("取消"));
    EXPECT_EQ(alert.buttons[0].role, ButtonRole::cancel);
    EXPECT_EQ(alert.buttons[1].title, halvernText("恢复默认设置"));
    EXPECT_EQ(alert.buttons[1].role, ButtonRole::destructive);
    EXPECT_EQ(fileBytes(store), before);
    EXPECT_FALSE(bindings.languageChanged());
    // The counters only go up, so a sum of 0 means that none of the three effects ran.
    EXPECT_EQ(appearanceApplied + finderSignals + updateReplans, 0);
    EXPECT_EQ(presenter->unexpected, 0);
}

TEST_F(SettingsResetTest, ConfirmingPutsEverySettingBackAndRunsEachEffectOncePerChange) {
    requestReset(QStringLiteral("恢复默认设置"));
    expectResetValues();
    // The language went from "en" back to the system's, which counts as a change.
    EXPECT_TRUE(bindings.languageChanged());
    EXPECT_EQ(appearanceApplied, 1);
    EXPECT_EQ(finderSignals, 2) << "finderExternalVolumes and defaultFormat changed";
    EXPECT_EQ(updateReplans, 2) << "two of the three update settings changed";

    // Again, with everything at its reset value already: no effect, but the
    // quick-action and purpose keys written meanwhile go again.
    seedRemovedKeys(store);
    requestReset(QStringLiteral("恢复默认设置"));
    expectResetValues();
    // The counters run on from the first reset, so the same totals mean the second one caused no
    // effect.
    EXPECT_EQ(appearanceApplied, 1);
    EXPECT_EQ(finderSignals, 2);
    EXPECT_EQ(updateReplans, 2);
    EXPECT_EQ(presenter->unexpected, 0);
}

TEST_F(SettingsResetTest, TheLanguageIsLeftAloneWhenItFollowsTheSystem) {
    // Replaces the seeded "en" after the view was made. With "system" already stored the reset has
    // no language to change, so the list set next must survive it.
    store.setString(QStringLiteral("appLanguage"), QStringLiteral("system"));
    store.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("zh-Hant")});
    requestReset(QStringLiteral("恢复默认设置"));
    EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")), QStringList({"zh-Hant"}));
    EXPECT_FALSE(bindings.languageChanged());
}

// On the private bus of dbus-run-session (SETTINGS_TEST_BUS=1): the signal
// itself, as another client of the bus sees it.
class SettingsResetSignal : public SettingsResetTest {
protected:
    void SetUp() override {
        // Skipped before the base class builds anything, so an ordinary run needs neither a bus
        // nor dbus-monitor.
        if (qEnvironmentVariable("SETTINGS_TEST_BUS") != QLatin1String("1"))
            GTEST_SKIP() << "runs on a private session bus (ctest SettingsResetSignal.OnPrivateBus)";
        SettingsResetTest::SetUp();
        // Error output goes into the same stream, so one read fetches all the monitor has printed.
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"), QStringLiteral("type='signal',interface='local.halvern.Orvane'")});
        ASSERT_TRUE(monitor.waitForStarted(5000));
        // The monitor is listening once it sees a probe of ours.
        ASSERT_TRUE(waitForMember(QStringLiteral("probe")));
    }
    void TearDown() override {
        // TearDown() also runs after a skipped or failed SetUp(), when there may be no process.
        // dbus-monitor does not end by itself, so it is killed and waited for before the QProcess
        // is destroyed.
        if (monitor.state() != QProcess::NotRunning) {
            monitor.kill();
            monitor.waitForFinished(5000);
        }
    }

    void send(const QString& member) {
        // Uses the interface the monitor filters on; with another one the marker would never be
        // printed.
        QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
            QStringLiteral("/local/halvern/Orvane"), QStringLiteral("local.halvern.Orvane"), member));
    }
    // Sends the marker again every 50 ms, at most 100 times or about 5 seconds, since one sent
    // before the monitor listens is lost. The output is kept over calls, so each call needs a new
    // name: an old one would be found at once.
    bool waitForMember(const QString& member) {
        for (int i = 0; i < 100; ++i) {
            send(member);
            QTest::qWait(50);
            output += monitor.readAll();
            if (output.contains("member=" + member.toUtf8())) return true;
        }
        return false;
    }
    // The file-manager signals seen up to a marker sent after them.
    int signalsSeen(const QString& marker) {
        // The marker in the output shows that the monitor has caught up, so the signals sent
        // before the wait can be counted.
        EXPECT_TRUE(waitForMember(marker));
        // Counts from the start of the monitor, not from the last call, hence the totals 2, 2 and
        // 3 in the test.
        return int(output.count("member=finderPreferencesChanged"));
    }

    QProcess monitor;
    // Collects everything printed so far; a line may arrive in pieces over several reads.
    QByteArray output;
};

TEST_F(SettingsResetSignal, TheResetSendsTheFileManagerSignalOncePerChangedSetting) {
    // Two of the changed settings concern the file manager, and each sends its own signal.
    requestReset(QStringLiteral("恢复默认设置"));
    EXPECT_EQ(signalsSeen(QStringLiteral("first")), 2);
    requestReset(QStringLiteral("恢复默认设置"));
    EXPECT_EQ(signalsSeen(QStringLiteral("second")), 2) << "nothing changed the second time";
    // A page's switch: one signal per change.
    bindings.setBool(QStringLiteral("finderExternalVolumes"), true);
    EXPECT_EQ(signalsSeen(QStringLiteral("third")), 3);
    // dbus-monitor prints the path before the member on the same line, so the excerpt begins 200
    // bytes ahead of the match.
    const QByteArray line = output.mid(output.indexOf("member=finderPreferencesChanged") - 200, 260);
    EXPECT_TRUE(line.contains("path=/local/halvern/Orvane")) << line.toStdString();
}

}  // namespace
