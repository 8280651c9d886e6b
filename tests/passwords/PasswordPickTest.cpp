// The pick of a saved password for a new archive, through the scripted presenter.
#include <gtest/gtest.h>

#include <QTimer>

#include "PageSupport.h"
#include "passwords/widgets/PasswordPick.h"

using namespace halvern;
using namespace book_test;
using namespace page_test;

namespace {

// Runs the pick to its end; the result, and whether it ended.
std::optional<std::optional<QString>> pick() {
    // Two levels: the outer optional is empty if the callback did not come within waitUntil's 10
    // seconds, the inner one if the pick ended without a password.
    std::optional<std::optional<QString>> result;
    QObject context;
    // Assigning an empty chosen still gives result a value, so a cancelled pick counts as ended.
    chooseForCreation(&context, [&](std::optional<QString> chosen) { result = chosen; });
    // The wait processes events on this thread, so continuations posted to it can run.
    waitUntil([&] { return result.has_value(); });
    return result;
}

// Keeps the order of the buttons, which the comparison below checks as well.
QStringList titles(const AlertRequest& request) {
    QStringList out;
    for (const auto& b : request.buttons) out << b.title;
    return out;
}

}  // namespace

// Each row gets a fresh fixture, a script that queues the answers in advance, and the exact
// alerts, text and result that must follow. The script runs before the pick starts, as the alerts
// are answered while it is under way.
TEST(PasswordPick, Cases) {
    struct Case {
        const char* what;
        // No value stands for a book without stored bytes, as in the "empty book" row.
        std::optional<QByteArray> book;
        bool quick;
        std::function<void(ScriptedPresenter&)> script;
        QStringList messages;             // the alerts shown, in order
        std::optional<QString> expected;  // the password returned
        QString informative;              // of the last alert
    };
    // The text is captured by value because the returned script runs long after the argument is
    // gone.
    auto unlockWith = [](const QString& text) {
        return [text](ScriptedPresenter& p) { p.answerAlert(kFirstButtonResponse, false, {text}); };
    };
    const QString unlockTitle = QStringLiteral("解锁密码本");
    const QString chooseTitle = QStringLiteral("选择已保存的密码");
    const QString failTitle = QStringLiteral("无法读取密码本");
    const std::vector<Case> cases = {
        {"wrong book password",
         kProtected,
         false,
         unlockWith(QStringLiteral("wrong")),
         {unlockTitle, failTitle},
         std::nullopt,
         QStringLiteral("密码本密码不正确。")},
        {"empty book password",
         kProtected,
         false,
         unlockWith(QString()),
         {unlockTitle, failTitle},
         std::nullopt,
         QStringLiteral("请输入独立的密码本密码。")},
        {"unlock then choose",
         kProtected,
         false,
         [&](ScriptedPresenter& p) {
             // Answers are used in the order they are queued: this one is for the unlock, the next
             // for the choice. The second names no position, and "p-match" is what must come back.
             unlockWith(kBookPassword)(p);
             p.answerAlert(kFirstButtonResponse);
         },
         {unlockTitle, chooseTitle},
         QStringLiteral("p-match"),
         QString()},
        {"cancel the unlock",
         kProtected,
         false,
         [](ScriptedPresenter& p) { p.answerAlertWithButton(QStringLiteral("取消")); },
         {unlockTitle},
         std::nullopt,
         QString()},
        {"quick unlock",
         kProtected,
         true,
         [](ScriptedPresenter& p) { p.answerAlertWithButton(QStringLiteral("快捷解锁")); },
         {unlockTitle, failTitle},
         std::nullopt,
         QStringLiteral("本机没有可用的快捷解锁方式。")},
        {"empty book",
         std::nullopt,
         false,
         [](ScriptedPresenter& p) { p.answerAlert(kFirstButtonResponse); },
         {QStringLiteral("尚未保存密码")},
         std::nullopt,
         QString()},
        {"cancel the choice",
         kPlain,
         false,
         [](ScriptedPresenter& p) { p.answerAlertWithButton(QStringLiteral("取消")); },
         {chooseTitle},
         std::nullopt,
         QString()},
    };
    for (const Case& c : cases) {
        Fixture fixture(c.book);
        // Has to follow the fixture, whose constructor removes this setting.
        Defaults::standard().setBool(QStringLiteral("referencePasswordQuickUnlock"), c.quick);
        c.script(*fixture.presenter);
        // The scripts answer only the alerts before the failure message, which needs one more
        // answer to be closed. The "wrong book password" row thus queues two answers in all,
        // "cancel the unlock" just one.
        if (c.messages.back() == failTitle) fixture.presenter->answerAlert(kFirstButtonResponse);
        const auto result = pick();
        // The result is dereferenced below, which is allowed only if the pick ended.
        ASSERT_TRUE(result.has_value()) << c.what;
        EXPECT_EQ(*result, c.expected) << c.what;
        // Comparing the whole list catches a missing, an additional or a misplaced alert alike.
        QStringList shown;
        for (const auto& alert : fixture.presenter->alerts) shown << alert.messageText;
        EXPECT_EQ(shown, c.messages) << c.what;
        EXPECT_EQ(fixture.presenter->alerts.back().informativeText, c.informative) << c.what;
        // Only the protected book begins with the unlock alert; the plain one goes straight to the
        // choice and the empty one to its notice.
        if (c.book == kProtected) {
            const AlertRequest& unlock = fixture.presenter->alerts.front();
            // The quick unlock button comes third and only with the setting on, so the first
            // button is the normal unlock in both cases.
            EXPECT_EQ(titles(unlock), c.quick ? QStringList({QStringLiteral("解锁"), QStringLiteral("取消"),
                                                             QStringLiteral("快捷解锁")})
                                              : QStringList({QStringLiteral("解锁"), QStringLiteral("取消")}))
                << c.what;
            // Stops before fields[0] is read from an empty list.
            ASSERT_EQ(unlock.fields.size(), 1) << c.what;
            EXPECT_TRUE(unlock.fields[0].secure);
            EXPECT_EQ(unlock.fields[0].placeholder, QStringLiteral("密码本密码"));
        }
        EXPECT_EQ(fixture.presenter->unexpected, 0) << c.what;
        // Settings outlive the fixture, so the value is taken back before the next row.
        Defaults::standard().remove(QStringLiteral("referencePasswordQuickUnlock"));
    }
}

// Both entries have the same name, so only the position can tell them apart: index 1 must give
// "second", while a search by name could stop at "first".
TEST(PasswordPick, TheEntryChosenByPositionIsReturned) {
    Fixture fixture;
    fixture.book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("same"),
                                                       QStringLiteral("first"), std::nullopt));
    fixture.book.vault->upsert(ReferencePasswordRecord(QUuid::createUuid(), QStringLiteral("same"),
                                                       QStringLiteral("second"), std::nullopt));
    // A handler is used here instead of a queued answer because it can check the offered choices
    // and set the position in its response.
    fixture.presenter->alertHandler = [](const AlertRequest& request) -> std::optional<AlertResponse> {
        EXPECT_EQ(request.choices, QStringList({QStringLiteral("same"), QStringLiteral("same")}));
        AlertResponse response;
        response.code = kFirstButtonResponse;
        response.choiceIndex = 1;
        return response;
    };
    // The expected value is wrapped twice to match pick(): ended, and with a password.
    EXPECT_EQ(pick(), std::optional<std::optional<QString>>(QStringLiteral("second")));
    // The choice does not mark the entry as used.
    EXPECT_EQ(fixture.book.vault->state().rows[1].used, kDistantPast);
}

TEST(PasswordPick, TheGuiThreadRunsDuringTheUnlock) {
    Fixture fixture(kProtected);
    fixture.presenter->answerAlert(kFirstButtonResponse, false, {kBookPassword});
    // The second answer cancels the choice, so the test goes through the unlock and needs no
    // entry.
    fixture.presenter->answerAlertWithButton(QStringLiteral("取消"));
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // The timer runs on the thread that waits in pick(), so it ticks only while that thread
    // handles events.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    ASSERT_TRUE(pick().has_value());
    // More than ten ticks of 5 ms mean upwards of 50 ms with a live event loop. Missed timeouts
    // are not made up for later, so a key derivation on this thread would leave the count low.
    EXPECT_GT(ticks, 10);
    // Cancelling the choice does not undo the unlock that came before it.
    EXPECT_FALSE(fixture.book.vault->state().locked);
}
