// The password book's settings page and its sheets, offscreen, over a book in memory.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTimer>

#include "PageSupport.h"
#include "foundation/widgets/HalvernSwitch.h"

using namespace halvern;
using namespace book_test;
using namespace page_test;
using Action = ReferencePasswordsSettings::Action;

namespace {

// Shows a real settings page and lets the tests press its buttons, fill its sheets and read back
// its state. A `Fixture` is declared before the `Page` in each test, because the constructor shows
// the page and settles, and the book has to be in place by then. Work started by a click finishes
// outside the click, so the tests call `settle` or `waitUntil` before they look at results.
struct Page {
    ReferencePasswordsSettings page;
    Page() {
        page.resize(640, 720);
        page.show();
        settle();
    }
    // Asks whether the widget would show along with the page, so the answer depends on what the
    // page hides and not on the window's own state.
    bool visible(QWidget* w) const { return w->isVisibleTo(&page); }
    // Starts the action directly instead of through a button, so a test can open a sheet whatever
    // the page offers at that moment.
    ReferencePasswordSheet* open(Action action) {
        page.start(action);
        return page.sheet();
    }
};

}  // namespace

TEST(SettingsPage, AFreshEmptyBook) {
    Fixture fixture;
    Page p;
    EXPECT_TRUE(p.page.loaded());
    EXPECT_FALSE(p.page.protectionSwitch()->isChecked());
    EXPECT_FALSE(p.visible(p.page.changeButton()));
    EXPECT_FALSE(p.visible(p.page.lockButton()));
    EXPECT_TRUE(p.visible(p.page.emptyLabel()));
    EXPECT_EQ(p.page.emptyLabel()->text(), QStringLiteral("尚未保存密码"));
    EXPECT_TRUE(p.visible(p.page.addButton()));
    EXPECT_FALSE(p.visible(p.page.searchField()));
    EXPECT_FALSE(p.visible(p.page.lockedLabel()));
    EXPECT_TRUE(p.visible(p.page.resetButton()));
    EXPECT_TRUE(p.page.feedback().isEmpty());
    // The two behaviour switches write their settings at once.
    p.page.autoSaveSwitch()->click();
    EXPECT_TRUE(Defaults::standard().boolValue(QStringLiteral("referencePasswordAutoSave")));
    p.page.autoSaveSwitch()->click();
    // The fallback is true, so a missing key would fail here: the second click must have stored
    // false rather than left the setting out.
    EXPECT_FALSE(Defaults::standard().boolValue(QStringLiteral("referencePasswordAutoSave"), true));
    EXPECT_TRUE(p.page.autoUnlockSwitch()->isChecked());
}

// All cases run on one page and one book, in table order. The successful `enable` comes last,
// because it leaves the book protected.
TEST(SettingsPage, SheetMessages) {
    Fixture fixture;
    Page p;
    struct Case {
        Action action;
        QStringList typed;
        QString error;  // empty: the sheet closes
    };
    const QString mismatch = QStringLiteral("两次输入的密码不一致或为空。");
    const std::vector<Case> cases = {
        {Action::add, {QString(), QStringLiteral("pw")}, QStringLiteral("名称和密码不能为空。")},
        {Action::add, {QStringLiteral("  "), QStringLiteral("pw")}, QStringLiteral("名称和密码不能为空。")},
        {Action::add, {QStringLiteral("n"), QString()}, QStringLiteral("名称和密码不能为空。")},
        {Action::add, {QStringLiteral(" x "), QStringLiteral("pw")}, {}},
        {Action::enable, {QString(), QString()}, mismatch},
        {Action::enable, {QStringLiteral("a"), QStringLiteral("b")}, mismatch},
        {Action::enable, {QStringLiteral("pw1"), QStringLiteral("pw1")}, {}},
    };
    for (const Case& c : cases) {
        ReferencePasswordSheet* sheet = p.open(c.action);
        ASSERT_TRUE(sheet);
        fillAndConfirm(sheet, c.typed);
        settle();
        // A closed sheet shows as no current action, while a refused one stays open with its text.
        if (c.error.isEmpty()) {
            EXPECT_FALSE(p.page.action().has_value()) << c.typed.join(u'/').toStdString();
        } else {
            ASSERT_TRUE(p.page.sheet());
            // The error is held by the page and shown by the sheet, so both are compared.
            EXPECT_EQ(p.page.sheetError(), c.error);
            EXPECT_EQ(p.page.sheet()->error()->text(), c.error);
            EXPECT_TRUE(p.page.sheet()->error()->isVisibleTo(p.page.sheet()));
            p.page.sheet()->cancelButton()->click();
            settle();
            EXPECT_FALSE(p.page.action().has_value());
            // Cancelling must clear the error too, or the next case's sheet would start out with
            // an old one.
            EXPECT_TRUE(p.page.sheetError().isEmpty());
        }
    }
    // " x " was saved with its blanks; the book is now protected and unlocked.
    EXPECT_EQ(listedNames(p.page), QStringList{QStringLiteral(" x ")});
    EXPECT_TRUE(p.page.protectedVault());
    EXPECT_FALSE(p.page.locked());
    EXPECT_TRUE(p.page.protectionSwitch()->isChecked());
    EXPECT_EQ(p.page.lockButton()->text(), QStringLiteral("锁定密码本"));
    // Read with true as the fallback, so this holds only if turning protection on has stored
    // false.
    EXPECT_FALSE(Defaults::standard().boolValue(QStringLiteral("referencePasswordQuickUnlock"), true));
}

TEST(SettingsPage, CancellingTheProtectionSheetChangesNothing) {
    Fixture fixture(kPlain);
    Page p;
    p.page.protectionSwitch()->click();
    ASSERT_EQ(p.page.action(), Action::enable);
    // The switch follows the state of the book and not the click, so it stays off while the sheet
    // is still open.
    EXPECT_FALSE(p.page.protectionSwitch()->isChecked());
    p.page.sheet()->cancelButton()->click();
    settle();
    EXPECT_FALSE(p.page.protectionSwitch()->isChecked());
    // Compares the stored bytes, so even a rewrite that left the same records in another form
    // would be caught.
    EXPECT_EQ(fixture.book.bytes(), kPlain);
}

// Takes one protected book through the whole cycle. Each step starts from the state the one before
// left, and the sheet left open after a wrong password is used again for the right one.
TEST(SettingsPage, LockUnlockChangeAndDisable) {
    Fixture fixture(kProtected);
    Page p;
    EXPECT_TRUE(p.page.locked());
    EXPECT_TRUE(p.visible(p.page.lockedLabel()));
    EXPECT_FALSE(p.visible(p.page.quickUnlockButton()));
    EXPECT_FALSE(p.page.changeButton()->isEnabled());
    EXPECT_EQ(p.page.lockButton()->text(), QStringLiteral("解锁密码本"));
    EXPECT_FALSE(p.visible(p.page.addButton()));
    EXPECT_FALSE(p.visible(p.page.searchField()));

    // Unlock: a wrong password keeps the sheet with the vault's text.
    p.page.lockedUnlockButton()->click();
    ASSERT_EQ(p.page.action(), Action::unlock);
    EXPECT_EQ(p.page.sheet()->confirmButton()->text(), QStringLiteral("解锁"));
    fillAndConfirm(p.page.sheet(), {QStringLiteral("book-密码-1")});
    settle();
    EXPECT_EQ(p.page.sheetError(), QStringLiteral("密码本密码不正确。"));
    fillAndConfirm(p.page.sheet(), {kBookPassword});
    settle();
    EXPECT_FALSE(p.page.action().has_value());
    EXPECT_FALSE(p.page.locked());
    EXPECT_EQ(listedNames(p.page).size(), 5);

    // Lock shows the locked view at once; unlock again.
    p.page.lockButton()->click();
    settle();
    EXPECT_TRUE(p.page.locked());
    EXPECT_TRUE(p.page.rows().empty());
    p.page.start(Action::unlock);
    fillAndConfirm(p.page.sheet(), {kBookPassword});
    settle();
    ASSERT_FALSE(p.page.locked());

    // Change with a wrong current password keeps the old one.
    p.page.changeButton()->click();
    fillAndConfirm(p.page.sheet(), {QStringLiteral("nope"), QStringLiteral("n1"), QStringLiteral("n1")});
    settle();
    EXPECT_EQ(p.page.sheetError(), QStringLiteral("密码本密码不正确。"));
    // Still the original bytes after two unlocks, a lock and a refused change, so none of them has
    // altered the stored book.
    EXPECT_EQ(fixture.book.bytes(), kProtected);
    p.page.sheet()->cancelButton()->click();
    settle();

    // Disable with an empty field.
    p.page.protectionSwitch()->click();
    ASSERT_EQ(p.page.action(), Action::disable);
    fillAndConfirm(p.page.sheet(), {QString()});
    settle();
    EXPECT_EQ(p.page.sheetError(), QStringLiteral("请输入独立的密码本密码。"));
    fillAndConfirm(p.page.sheet(), {kBookPassword});
    settle();
    EXPECT_FALSE(p.page.protectedVault());
    EXPECT_FALSE(p.page.protectionSwitch()->isChecked());
}

// The sheet offers only a name and a password, so the id, hint and date have to come from the
// record passed to `start`.
TEST(SettingsPage, EditKeepsIdHintAndDate) {
    Fixture fixture(kPlain);
    Page p;
    // A copy, because the page's rows are replaced when it reloads after the edit.
    const ReferencePasswordRecord before = p.page.rows()[0];
    p.page.start(Action::edit, &before);
    ASSERT_EQ(p.page.sheet()->fields()[0]->text(), QStringLiteral("old-match"));
    EXPECT_EQ(p.page.sheet()->fields()[1]->echoMode(), QLineEdit::Password);
    fillAndConfirm(p.page.sheet(), {QStringLiteral("renamed"), QStringLiteral("p-new")});
    settle();
    // The renamed record is looked up at index 0 again, so this also relies on an edit leaving the
    // order of the rows alone.
    const ReferencePasswordRecord after = p.page.rows()[0];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.archiveHint, before.archiveHint);
    EXPECT_EQ(after.used, before.used);
    EXPECT_EQ(after.name, QStringLiteral("renamed"));
    EXPECT_EQ(after.password, QStringLiteral("p-new"));
}

// The two passwords differ only in the case of one letter, so a search can tell them apart only if
// case counts for passwords.
TEST(SettingsPage, SearchByNameWithoutCaseOrPasswordWithCase) {
    Fixture fixture;
    fixture.book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("abc-archive"),
                                                       QStringLiteral("xPwy"), std::nullopt));
    fixture.book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("zzz"),
                                                       QStringLiteral("xpwy"), std::nullopt));
    Page p;
    struct Case {
        QString search;
        QStringList listed;
    };
    // `Pw` occurs in `xPwy` but not in `xpwy`, and `pw` the other way round. `ABC` finds
    // `abc-archive` by its name. ` abc` finds nothing, because its leading blank is part of the
    // search.
    const std::vector<Case> cases = {
        {QString(), {QStringLiteral("abc-archive"), QStringLiteral("zzz")}},
        {QStringLiteral("ABC"), {QStringLiteral("abc-archive")}},
        {QStringLiteral("Pw"), {QStringLiteral("abc-archive")}},
        {QStringLiteral("pw"), {QStringLiteral("zzz")}},
        {QStringLiteral(" abc"), {}},
    };
    for (const Case& c : cases) {
        p.page.searchField()->setText(c.search);
        QCoreApplication::processEvents();
        EXPECT_EQ(listedNames(p.page), c.listed) << c.search.toStdString();
        EXPECT_TRUE(p.visible(p.page.searchField()));
        // Holds for ` abc` as well, which lists no rows: the label stands for an empty book, not
        // for a search without a match.
        EXPECT_FALSE(p.visible(p.page.emptyLabel()));
        EXPECT_TRUE(p.page.feedback().isEmpty());
    }
}

TEST(SettingsPage, DeleteAsksFirstAndResetEmptiesTheBook) {
    Fixture fixture(kProtected);
    // Unlocked before the page is built, so its first load already gets the five rows.
    fixture.book.vault->unlock(kBookPassword);
    Page p;
    ASSERT_EQ(p.page.rows().size(), 5u);
    const ReferencePasswordRecord first = p.page.rows()[0];

    // The answer is set up before the alert is raised, as it is given while the page is asking.
    fixture.presenter->answerAlertWithButton(QStringLiteral("取消"));
    p.page.confirmRemoval(first);
    settle();
    ASSERT_EQ(fixture.presenter->alerts.size(), 1);
    EXPECT_EQ(fixture.presenter->alerts[0].messageText, QStringLiteral("删除这个密码？"));
    EXPECT_EQ(fixture.presenter->alerts[0].informativeText, QStringLiteral("old-match"));
    EXPECT_EQ(p.page.rows().size(), 5u);

    // Through the row's own button.
    fixture.presenter->answerAlertWithButton(QStringLiteral("删除"));
    // The first delete button belongs to the first row, `old-match`, whose absence is checked
    // below.
    p.page.rowsWidget()->findChildren<QPushButton*>(QStringLiteral("deleteButton")).front()->click();
    ASSERT_TRUE(waitUntil([&] { return p.page.rows().size() == 4u; }));
    EXPECT_FALSE(listedNames(p.page).contains(QStringLiteral("old-match")));

    // Turned on so that the reset has something to turn off; the last check of this test expects a
    // stored false.
    Defaults::standard().setBool(QStringLiteral("referencePasswordQuickUnlock"), true);
    fixture.presenter->answerAlertWithButton(QStringLiteral("清空"));
    p.page.resetButton()->click();
    settle();
    EXPECT_EQ(fixture.presenter->alerts.back().messageText, QStringLiteral("重置并清空密码本？"));
    EXPECT_TRUE(p.page.rows().empty());
    EXPECT_FALSE(p.page.protectedVault());
    EXPECT_FALSE(p.page.locked());
    EXPECT_TRUE(p.page.feedback().isEmpty());
    EXPECT_FALSE(p.visible(p.page.feedbackLabel()));
    // The stored item is gone altogether, not replaced by an empty book.
    EXPECT_FALSE(fixture.book.storage->bytes().has_value());
    EXPECT_FALSE(Defaults::standard().boolValue(QStringLiteral("referencePasswordQuickUnlock"), true));
}

TEST(SettingsPage, IdleExpiryShowsTheLockedViewButNotWhileASheetIsOpen) {
    Fixture fixture(kProtected);
    fixture.book.vault->unlock(kBookPassword);
    Page p;
    ASSERT_FALSE(p.page.locked());
    EXPECT_EQ(p.page.tickTimer()->interval(), 20000);
    // The normal interval has just been checked; the shorter one lets several ticks pass within
    // the test.
    p.page.tickTimer()->setInterval(20);

    // A sheet is open: no reload, so the page still shows the list.
    p.page.start(Action::add);
    fixture.book.sources->boot += 601;
    // A few ticks have come by (each one would have reloaded a page without a sheet); counted
    // rather than timed, since a loaded machine may let fewer pass in a given time.
    int ticks = 0;
    QObject::connect(p.page.tickTimer(), &QTimer::timeout, &p.page, [&ticks] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks >= 5; }, 60000));
    settle();
    EXPECT_FALSE(p.page.locked());
    p.page.sheet()->cancelButton()->click();
    // With the sheet gone, the next tick reloads the page and finds the vault locked, without any
    // further action by the test.
    ASSERT_TRUE(waitUntil([&] { return p.page.locked(); }, 60000));
    EXPECT_TRUE(p.visible(p.page.lockedLabel()));
    EXPECT_TRUE(p.page.rows().empty());
}

// Covers a lock that falls between the question and its answer: the user still confirms, but the
// vault must refuse the removal.
TEST(SettingsPage, AnInactiveSessionDuringTheRemovalConfirmation) {
    Fixture fixture(kProtected);
    fixture.book.vault->unlock(kBookPassword);
    Page p;
    // A copy, since the page drops its rows while the alert is up and the removal still needs the
    // record.
    const ReferencePasswordRecord first = p.page.rows()[0];
    p.page.start(Action::add);
    // Runs in place of the alert, so what it does happens while `confirmRemoval` is waiting for
    // the answer.
    fixture.presenter->alertHandler = [&](const AlertRequest&) -> std::optional<AlertResponse> {
        // The session goes inactive while the confirmation is shown.
        p.page.sessionResignedActive();
        // Checked without settling, so the rows, the lock and the open sheet must all be dealt
        // with inside `sessionResignedActive` itself.
        EXPECT_TRUE(p.page.rows().empty());
        EXPECT_TRUE(p.page.locked());
        EXPECT_FALSE(p.page.action().has_value());
        AlertResponse response;
        response.code = kFirstButtonResponse + 1;  // "删除"
        return response;
    };
    p.page.confirmRemoval(first);
    settle();
    // The confirmed removal reached a locked vault, and its refusal is shown on the page instead
    // of being dropped.
    EXPECT_EQ(p.page.feedback(), QStringLiteral("请先解锁密码本。"));
    EXPECT_TRUE(p.visible(p.page.feedbackLabel()));
    EXPECT_EQ(fixture.book.bytes(), kProtected);
}

// The timer stands in for the rest of the GUI: it can count only while the event loop turns, so
// its ticks show whether the unlock holds up the GUI thread.
TEST(SettingsPage, TheSheetIsBusyDuringAnUnlockAndTheGuiThreadRuns) {
    Fixture fixture(kProtected);
    Page p;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    p.page.start(Action::unlock);
    ReferencePasswordSheet* sheet = p.page.sheet();
    sheet->fields()[0]->insert(kBookPassword);
    // Baseline for the last check. A second unlock started by the repeated Return key would push
    // the difference above two.
    const int reads = fixture.book.storage->reads.load();
    QTest::keyClick(sheet, Qt::Key_Return);
    // Nothing is settled between the key press and these checks, so the sheet must turn busy while
    // it handles the key, before the unlock is done.
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    EXPECT_FALSE(sheet->fields()[0]->isEnabled());
    EXPECT_TRUE(sheet->busyIndicator()->isVisibleTo(sheet));
    QTest::keyClick(sheet, Qt::Key_Return);  // starts nothing
    const int before = ticks;
    ASSERT_TRUE(waitUntil([&] { return !p.page.action().has_value() && !p.page.busy(); }));
    // At one tick every 5 ms, 0.2 s gives about 40 ticks. Asking for more than 10 leaves room for
    // a slow machine, while a blocked thread would give next to none.
    EXPECT_GT(ticks - before, 10);  // a derivation takes about 0.2 s
    EXPECT_FALSE(p.page.locked());
    // One unlock and the reload after it.
    EXPECT_EQ(fixture.book.storage->reads.load() - reads, 2);
}

// The rows hold passwords in memory, so a hidden page keeps none and reads the book again when it
// is next shown.
TEST(SettingsPage, LeavingThePageForgetsItsRows) {
    Fixture fixture(kPlain);
    Page p;
    ASSERT_EQ(p.page.rows().size(), 5u);
    p.page.hide();
    // Checked right after `hide` without settling, so the rows must go at once and not on a later
    // reload.
    EXPECT_TRUE(p.page.rows().empty());
    p.page.show();
    settle();
    EXPECT_EQ(p.page.rows().size(), 5u);
}
