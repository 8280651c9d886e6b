// The update wrapper over the scripted backend with an injected clock, and
// over the null backend every build ships.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "FakeUpdateFramework.h"
#include "foundation/Defaults.h"
#include "shell/TessivaUpdates.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScriptedPresenter.h"

namespace {

using halvern::TessivaUpdates;
using shelltest::FakeUpdateFramework;

// Drives TessivaUpdates by hand. A test moves `now`, asks for a check, then plays the framework's
// part by calling find, startDownload, extract and ready on the scripted fake. What the wrapper
// answered is read from the fake's log and counters and from the wrapper's own fields. A check
// starts from a task, so settle() has to run between asking for one and counting it. Settings live
// in a temporary file shared with the wrapper, so a test steers it by changing a key. The last
// test uses the null backend and the real clock instead.
class UpdateWrapper : public ::testing::Test {
protected:
    // The clock handed over is a lambda that reads `now` at each call, so assigning to `now` moves
    // the wrapper's time without waiting.
    UpdateWrapper()
        : settings(QDir(dir.path()).filePath("settings.json")),
          now(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)),
          framework(std::make_shared<FakeUpdateFramework>()),
          updates(std::make_unique<TessivaUpdates>(
              settings, [this] { return now; }, framework)) {}
    // The body runs before the members are destroyed, so a reminder left open by a test is closed
    // while `updates` still exists.
    ~UpdateWrapper() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) w->close();
    }
    // Lets the check task run.
    void settle() { qttest::spin(5); }
    QMessageBox* reminder() const { return updates->reminder.data(); }
    // A background find prepared silently up to the ready question.
    void prepareSilently(const QString& version) {
        // The steps follow a real cycle: the check has to be running before the find is played. It
        // stays silent only with both settings on and an ordinary item, and it ends with the ready
        // question unanswered.
        updates->backgroundCheckIfDue();
        settle();
        framework->find(FakeUpdateFramework::item(version));
        framework->startDownload();
        framework->extract();
        framework->ready();
    }

    // Members are built in this order: the folder before the settings file inside it, and the
    // settings, clock and framework before the wrapper that is given them. Destruction runs the
    // other way, so the wrapper goes first.
    QTemporaryDir dir;
    halvern::Defaults settings;
    QDateTime now;
    std::shared_ptr<FakeUpdateFramework> framework;
    std::unique_ptr<TessivaUpdates> updates;
};

TEST_F(UpdateWrapper, RegisteredDefaultsAreNeverWritten) {
    EXPECT_TRUE(settings.boolValue(TessivaUpdates::automaticKey));
    EXPECT_EQ(settings.integerValue(TessivaUpdates::frequencyKey), 1);
    EXPECT_TRUE(settings.boolValue(TessivaUpdates::installKey));
    // Reading the defaults above must leave the store empty; a written value could not be told
    // from a choice the user made.
    EXPECT_TRUE(settings.storedKeys().isEmpty());
}

TEST_F(UpdateWrapper, IntervalAndDueRule) {
    struct Case {
        QJsonValue days;
        qint64 seconds;
    };
    // 1, 3, 7 and 15 days count as they stand, for instance 3 * 86400 = 259200. The other values,
    // 2 and 0 days among them, come out as one day.
    const std::vector<Case> table{{QJsonValue(), 86400}, {1, 86400},    {2, 86400},        {3, 259200},
                                  {7, 604800},           {15, 1296000}, {"weekly", 86400}, {0, 86400}};
    // Each row first puts retryAfter in the past, because the check started by the row before
    // moved it on and would hold this one back.
    for (const Case& row : table) {
        SCOPED_TRACE(row.days.toVariant().toString().toStdString());
        if (row.days.isUndefined())
            settings.remove(TessivaUpdates::frequencyKey);
        else
            settings.set(TessivaUpdates::frequencyKey, row.days);
        EXPECT_EQ(updates->interval(), row.seconds);
        // Not yet due one second before the interval, due at it.
        updates->retryAfter = now.addSecs(-1);
        // For the 3-day row this is 259199 seconds ago and starts nothing; 259200 seconds ago, set
        // below, starts one check.
        updates->lastCheck = now.addSecs(-(row.seconds - 1));
        // The counter runs on through the rows, so each row compares with its value at this point.
        const int before = framework->backgroundChecks;
        updates->backgroundCheckIfDue();
        settle();
        EXPECT_EQ(framework->backgroundChecks, before);
        updates->lastCheck = now.addSecs(-row.seconds);
        updates->backgroundCheckIfDue();
        settle();
        EXPECT_EQ(framework->backgroundChecks, before + 1);
    }
}

TEST_F(UpdateWrapper, FutureLastCheckIsDueAtOnceAndFeedLoadIsStored) {
    // A last check ahead of the clock, as after the clock was set back, must not block checks
    // until that date has passed.
    updates->lastCheck = now.addDays(30);
    updates->backgroundCheckIfDue();
    settle();
    EXPECT_EQ(framework->backgroundChecks, 1);
    framework->delegate->didFinishLoadingFeed();
    EXPECT_EQ(updates->lastCheck, now);
    // A second wrapper over the same settings proves that the time was stored and not just kept in
    // memory.
    TessivaUpdates again(
        settings, [this] { return now; }, framework);
    ASSERT_TRUE(again.lastCheck);
    // Compared as seconds since the epoch, so the form in which the time is stored, such as its
    // time zone, does not matter.
    EXPECT_EQ(again.lastCheck->toSecsSinceEpoch(), now.toSecsSinceEpoch());
}

TEST_F(UpdateWrapper, AutomaticRequestsWithin900SecondsStartOneCheck) {
    updates->backgroundCheckIfDue();
    settle();
    // The first check ran at 12:00:00 and this is 12:14:59, one second before another automatic
    // one may start.
    now = now.addSecs(899);
    updates->backgroundCheckIfDue();
    settle();
    EXPECT_EQ(framework->backgroundChecks, 1);
    EXPECT_EQ(framework->log, (QStringList{"start", "background"}));
    // A manual request still starts one when no task is pending.
    updates->check(true);
    settle();
    EXPECT_EQ(framework->userChecks, 1);
    now = now.addSecs(1);
    // With no last check the interval cannot be what holds this request back at 12:15:00; only the
    // retry time can.
    updates->lastCheck.reset();
    updates->backgroundCheckIfDue();
    settle();
    EXPECT_EQ(framework->backgroundChecks, 1);  // the manual one moved the retry time on
}

TEST_F(UpdateWrapper, InstallOnQuitOffShowsTheNormalWindow) {
    settings.setBool(TessivaUpdates::installKey, false);
    updates->backgroundCheckIfDue();
    settle();
    framework->find(FakeUpdateFramework::item("2.0"));
    EXPECT_FALSE(updates->driver().quiet);
    EXPECT_TRUE(framework->log.contains("window found 2.0"));
}

TEST_F(UpdateWrapper, SomeUpdatesAreNeverPreparedSilently) {
    struct Case {
        const char* name;
        std::function<void(halvern::UpdateItem&)> change;
        int stage;
    };
    // Each row changes one thing in an item that would otherwise be prepared silently. The last
    // leaves the item alone and changes only the stage passed to find.
    const std::vector<Case> table{
        {"critical", [](auto& i) { i.critical = true; }, 0},
        {"major", [](auto& i) { i.majorUpgrade = true; }, 0},
        {"information", [](auto& i) { i.informationOnly = true; }, 0},
        {"package", [](auto& i) { i.installationType = QStringLiteral("package"); }, 0},
        {"unsigned", [](auto& i) { i.signingValidation = 0; }, 0},
        {"installing", [](auto&) {}, 2},
    };
    updates->backgroundCheckIfDue();
    settle();
    for (const Case& row : table) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that the comparison below means the window was shown and
        // nothing else was answered.
        framework->log.clear();
        halvern::UpdateItem found = FakeUpdateFramework::item("3.0");
        row.change(found);
        framework->find(found, false, row.stage);
        EXPECT_FALSE(updates->driver().quiet);
        EXPECT_EQ(framework->log, QStringList{"window found 3.0"});
    }
    // A user's own check always gets the window.
    framework->log.clear();
    // The item is an ordinary one, so only the second argument, which marks the find as the user's
    // own, brings up the window.
    framework->find(FakeUpdateFramework::item("3.0"), true);
    EXPECT_EQ(framework->log, QStringList{"window found 3.0"});
    // An automatic find after checks were turned off is dismissed.
    settings.setBool(TessivaUpdates::automaticKey, false);
    framework->log.clear();
    framework->find(FakeUpdateFramework::item("3.0"));
    // preferencesChanged() was not called, so the wrapper reads the setting again when the find
    // arrives.
    EXPECT_EQ(framework->log, QStringList{"found dismiss"});
}

TEST_F(UpdateWrapper, SilentPreparationRemindsThreeDaysLater) {
    prepareSilently("2.1");
    EXPECT_EQ(framework->log,
              (QStringList{"start", "background", "found install", "download"}));  // no window at all
    EXPECT_EQ(updates->readyVersion, QStringLiteral("2.1"));
    // The question is held open and not answered, which leaves both ways on: installing on quit or
    // installing from the reminder.
    EXPECT_TRUE(framework->readyPending);
    EXPECT_EQ(reminder(), nullptr);
    // The interval counts from the ready question, which came at the starting time: one second
    // short shows nothing, the full interval shows the reminder.
    now = now.addSecs(TessivaUpdates::reminderInterval - 1);
    updates->backgroundCheckIfDue();
    EXPECT_EQ(reminder(), nullptr);
    now = now.addSecs(1);
    updates->backgroundCheckIfDue();
    ASSERT_NE(reminder(), nullptr);
    EXPECT_EQ(reminder()->text(), QStringLiteral("QOLMA 2.1 已准备好安装"));
    EXPECT_EQ(reminder()->informativeText(),
              QStringLiteral("退出 QOLMA 时会自动安装。你也可以现在安装并重新打开。"));
    EXPECT_EQ(framework->backgroundChecks, 1);  // quiet: no new check

    // "稍后": still installed on quit, no further automatic reminder in this run.
    QPushButton* later = nullptr;
    for (QAbstractButton* b : reminder()->buttons())
        if (b->text() == QStringLiteral("稍后")) later = qobject_cast<QPushButton*>(b);
    ASSERT_NE(later, nullptr);
    later->click();
    settle();
    EXPECT_EQ(reminder(), nullptr);
    // Far more than another interval passes, so only the answer given above can be keeping the
    // reminder away.
    now = now.addDays(10);
    updates->backgroundCheckIfDue();
    EXPECT_EQ(reminder(), nullptr);
    framework->applicationQuits();
    EXPECT_TRUE(framework->log.contains("install on quit"));

    // A manual check shows it again; installing now answers the ready question.
    updates->check(true);
    ASSERT_NE(reminder(), nullptr);
    for (QAbstractButton* b : reminder()->buttons())
        if (b->text() == QStringLiteral("现在安装并重新打开")) b->click();
    settle();
    EXPECT_TRUE(framework->log.contains("ready install"));
    EXPECT_TRUE(framework->log.contains("relaunch"));
    // Once the question is answered the wrapper forgets the prepared version and leaves quiet
    // mode.
    EXPECT_FALSE(updates->readyVersion);
    EXPECT_FALSE(updates->driver().quiet);
}

TEST_F(UpdateWrapper, ManualCheckDuringPreparationShowsTheReminderWhenReady) {
    updates->backgroundCheckIfDue();
    settle();
    framework->find(FakeUpdateFramework::item("2.2"));
    framework->startDownload();
    // The silent download goes on; the request is only noted, and the reminder then comes with the
    // ready question instead of an interval later.
    updates->check(true);
    EXPECT_TRUE(updates->showWhenReady);
    EXPECT_EQ(reminder(), nullptr);
    framework->extract();
    framework->ready();
    ASSERT_NE(reminder(), nullptr);
}

TEST_F(UpdateWrapper, TurningChecksOffCancelsTheSilentDownloadOrReadyQuestion) {
    updates->backgroundCheckIfDue();
    settle();
    framework->find(FakeUpdateFramework::item("2.3"));
    framework->startDownload();
    settings.setBool(TessivaUpdates::automaticKey, false);
    // Storing the setting does not stop a running download by itself; this call makes the wrapper
    // act on it.
    updates->preferencesChanged();
    EXPECT_TRUE(framework->log.contains("cancel download"));
    EXPECT_TRUE(updates->driver().cancelled);
    // A ready question that still arrives is skipped.
    framework->ready();
    EXPECT_TRUE(framework->log.contains("ready skip"));
    // The cancelled state has to last until the cycle ends, since it is what gets a late ready
    // question skipped. Only here are both flags cleared.
    framework->finishCycle();
    EXPECT_FALSE(updates->driver().quiet);
    EXPECT_FALSE(updates->driver().cancelled);

    // Prepared already: turning install-on-quit off skips the pending question.
    settings.setBool(TessivaUpdates::automaticKey, true);
    // The clock has not moved since the first check, so the retry time would block a second one;
    // both limits are lifted by hand.
    updates->lastCheck.reset();
    updates->retryAfter = now.addSecs(-1);
    framework->log.clear();
    prepareSilently("2.4");
    ASSERT_TRUE(framework->readyPending);
    settings.setBool(TessivaUpdates::installKey, false);
    updates->preferencesChanged();
    EXPECT_TRUE(framework->log.contains("ready skip"));
    EXPECT_FALSE(updates->readyVersion);
}

TEST_F(UpdateWrapper, QuitDeferralOnlyWhileCancelling) {
    int quits = 0;
    EXPECT_FALSE(updates->deferQuitIfCancelling([&] { ++quits; }));  // never started
    prepareSilently("2.5");
    // Prepared and allowed: the quit goes on and the update installs on the way out.
    EXPECT_FALSE(updates->deferQuitIfCancelling([&] { ++quits; }));
    settings.setBool(TessivaUpdates::installKey, false);
    // No preferencesChanged() here: the quit request itself finds the prepared update no longer
    // allowed, and true tells the caller to wait for the handler.
    EXPECT_TRUE(updates->deferQuitIfCancelling([&] { ++quits; }));
    EXPECT_TRUE(updates->deferQuitIfCancelling([&] { quits += 10; }));  // replaces the first
    framework->finishCycle();
    settle();
    // Exactly 10 shows that the last handler ran once and that none of the `++quits` ones ran.
    EXPECT_EQ(quits, 10);
}

TEST(NullUpdateBackend, ManualCheckFailsWithItsTextAutomaticSilently) {
    QTemporaryDir dir;
    halvern::Defaults settings(QDir(dir.path()).filePath("s.json"));
    halvern::ScopedPresenter presenter;
    TessivaUpdates updates(
        settings, [] { return QDateTime::currentDateTimeUtc(); },
        std::make_shared<halvern::NullUpdateFramework>());
    // An automatic request has to end without an alert and without starting the backend; the same
    // request made by hand below gives one alert.
    updates.backgroundCheckIfDue();
    qttest::spin(5);
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_FALSE(updates.started);
    updates.check(true);
    qttest::spin(5);
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, QStringLiteral("无法检查更新"));
    EXPECT_EQ(presenter->alerts[0].informativeText, QStringLiteral("此版本由系统的软件包管理器更新。"));
    // A failed check must not count as a check made, so no time is recorded.
    EXPECT_FALSE(updates.lastCheck);
}

}  // namespace
