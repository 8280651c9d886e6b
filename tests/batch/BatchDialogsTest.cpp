// The batch's dialogs offscreen: the summary and the originals question
// through the presenter, the password panel driven with its buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "BatchFixtures.h"
#include "batch/ArchiveBatch.h"
#include "foundation/Defaults.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveReply.h"
#include "protocol/Cancellation.h"
#include "support/qt/ActiveWindow.h"
#include "support/qt/HostileNames.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/PasswordPrompt.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Checks the wording of the batch dialogs and the decisions that come back from them. Each test
// installs a ScriptedPresenter that records alert requests and answers with scripted button codes,
// so showIssues and askForOriginals can be called directly and their requests compared line by
// line. The password panel is a real modal widget instead, so whenPanelShows has to be armed
// before the call that opens it. Tests that go through authorize then turn the event loop until
// its completion callback has run.
class BatchDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        presenter = std::make_shared<ScriptedPresenter>();
        // installPresenter returns the presenter it replaces. TearDown puts that one back, so a
        // later test does not meet this test's script.
        previous = installPresenter(presenter);
    }
    void TearDown() override { installPresenter(previous); }

    std::shared_ptr<ScriptedPresenter> presenter;
    std::shared_ptr<Presenter> previous;
};

// The paths are only text, numbered from 1; nothing is created on disk.
QStringList archives(const QString& stem, int count) {
    QStringList list;
    for (int i = 1; i <= count; ++i) list << QStringLiteral("/data/%1%2.zip").arg(stem).arg(i);
    return list;
}

// Clicks in the password panel once it is shown (modal, from exec).
void whenPanelShows(std::function<void(PasswordPrompt&)> act) {
    // On the heap because this function returns before the panel exists. The timer then ticks
    // inside the panel's own modal loop, while the caller is still blocked in it.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<PasswordPrompt*>(widget);
            // A panel exists from its construction on, so being found is not enough: a click is
            // only sent once it is really visible.
            if (!panel || !panel->isVisible()) continue;
            // Stopped before the action, which may close the panel or run more events; another
            // tick would otherwise act twice. The deletion is deferred because this lambda, and
            // the action it holds, belong to the timer.
            timer->stop();
            timer->deleteLater();
            act(*panel);
            return;
        }
    });
    timer->start();
}

// Found by object name, so the result is null when the panel has no such button.
QPushButton* skipButton(PasswordPrompt& panel) { return panel.findChild<QPushButton*>("skipButton"); }

}  // namespace

TEST_F(BatchDialogsTest, SummaryLinesForEachReport) {
    struct Case {
        const char* name;
        BatchReport report;
        QStringList lines;  // empty: no alert
    };
    BatchReport twelve;
    // Twelve failures are more than the summary names: all twelve are counted in its first line,
    // but e9 to e12 appear nowhere.
    for (int i = 1; i <= 12; ++i)
        twelve.errors.emplace_back(QStringLiteral("/d/e%1.zip").arg(i), QStringLiteral("坏了 %1").arg(i));
    twelve.completed = {"/d/ok.zip"};
    QStringList twelveLines = {"已完成 1 个，失败 12 个，跳过 0 个。"};
    for (int i = 1; i <= 8; ++i) twelveLines << QStringLiteral("e%1.zip — 坏了 %1").arg(i);

    // The same twelve errors again, so the flag alone must be what suppresses the alert.
    BatchReport quiet = twelve;
    quiet.quiet = true;
    // Nothing failed, was skipped or was kept, so there is nothing to tell, even though an
    // original went to the trash.
    BatchReport allDone;
    allDone.completed = {"/d/a.zip", "/d/b.zip", "/d/c.zip"};
    allDone.trashed = {"/d/a.zip"};
    // One skipped archive is enough for an alert, but it is only counted: its name must not appear
    // in the text.
    BatchReport skippedOnly;
    skippedOnly.completed = {"/d/a.zip", "/d/b.zip"};
    skippedOnly.skipped = {"/d/hidden-name.zip"};
    // The expected text puts the changed originals ahead of the unverified ones, whatever order
    // the fields are filled in.
    BatchReport kept;
    kept.errors = {{"/d/photos.zip", "文件已损坏"}};
    kept.keptUnverified = {"/d/set.7z.001"};
    kept.keptChanged = {"/d/a.zip", "/d/b.rar"};
    // Nine kept originals: k9 is dropped without an ellipsis, unlike in the originals question.
    BatchReport many;
    many.keptChanged = archives("k", 9);

    const Case cases[] = {
        {"twelve errors", twelve, twelveLines},
        {"quiet", quiet, {}},
        {"all completed", allDone, {}},
        {"skipped only counted", skippedOnly, {"已完成 2 个，失败 0 个，跳过 1 个。"}},
        {"changed before unverified",
         kept,
         {"已完成 0 个，失败 1 个，跳过 0 个。", "photos.zip — 文件已损坏",
          "原文件已变动，已保留：a.zip、b.rar", "未能确认完整原卷，已保留：set.7z.001"}},
        {"eight names",
         many,
         {"已完成 0 个，失败 0 个，跳过 0 个。",
          "原文件已变动，已保留：k1.zip、k2.zip、k3.zip、k4.zip、k5.zip、k6.zip、k7.zip、k8.zip"}},
    };
    for (const Case& c : cases) {
        // All cases share one presenter, so its record is emptied to make the count below belong
        // to this case alone.
        presenter->alerts.clear();
        ArchiveBatch::showIssues(c.report);
        if (c.lines.isEmpty()) {
            EXPECT_TRUE(presenter->alerts.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(presenter->alerts.size(), 1) << c.name;
        const AlertRequest& alert = presenter->alerts.first();
        EXPECT_EQ(alert.messageText, "批次已结束") << c.name;
        // Comparing the whole list also catches a line too many or in the wrong place.
        EXPECT_EQ(alert.informativeText.split('\n'), c.lines) << c.name;
        ASSERT_EQ(alert.buttons.size(), 1);
        EXPECT_EQ(alert.buttons[0].title, "好");
    }
}

TEST_F(BatchDialogsTest, OriginalsQuestionNamesEightThenAnEllipsis) {
    // Button codes count from 1000, so 1001 is the second button, the one that moves the originals
    // and makes the call return true.
    presenter->answerAlert(1001);
    EXPECT_TRUE(ArchiveBatch::askForOriginals(archives("a", 9)));
    ASSERT_EQ(presenter->alerts.size(), 1);
    const AlertRequest& alert = presenter->alerts.first();
    EXPECT_EQ(alert.messageText, "如何处理本批次的原压缩包？");
    // The sentence gives the full count of 9 while only eight names follow. The empty entry is the
    // blank line between the two.
    QStringList expected = {"是否将成功解压的 9 个原压缩包移到回收站？失败、跳过或已变动的原包将保留。", ""};
    for (int i = 1; i <= 8; ++i) expected << QStringLiteral("a%1.zip").arg(i);
    expected << "…";
    EXPECT_EQ(alert.informativeText.split('\n'), expected);
    ASSERT_EQ(alert.buttons.size(), 2);
    EXPECT_EQ(alert.buttons[0].title, "保留原包");
    EXPECT_EQ(alert.buttons[1].title, "移到回收站");

    // Eight: no ellipsis; the first button (or any other close) keeps them.
    presenter->answerAlert(1000);
    EXPECT_FALSE(ArchiveBatch::askForOriginals(archives("b", 8)));
    EXPECT_FALSE(presenter->alerts.last().informativeText.contains("…"));
    EXPECT_FALSE(ArchiveBatch::askForOriginals(archives("c", 1)));  // unscripted: its cancel button
}

TEST_F(BatchDialogsTest, PasswordPanelTextsAndTickBox) {
    for (const bool saving : {false, true}) {
        // Stored before the panel is built, because the tick box is expected to start from this
        // setting. The retry flag changes only the heading.
        Defaults::standard().setBool("referencePasswordAutoSave", saving);
        for (const bool retry : {false, true}) {
            const auto panel = ArchiveBatch::passwordPanel("/d/<b>机密<b>.7z", retry);
            EXPECT_EQ(panel->message()->text(), retry ? "请重新输入压缩包密码" : "此压缩包需要密码");
            EXPECT_EQ(panel->informative()->text(),
                      "<b>机密<b>.7z\n此密码也会用于尝试解锁本批次的其他压缩包。");
            // The file name holds markup on purpose. With plain text Qt draws it literally instead
            // of turning part of the name bold.
            EXPECT_EQ(panel->informative()->textFormat(), Qt::PlainText);
            EXPECT_EQ(panel->continueButton()->text(), "继续");
            // Fatal, because the next line dereferences the button.
            ASSERT_TRUE(skipButton(*panel));
            EXPECT_EQ(skipButton(*panel)->text(), "跳过此压缩包");
            EXPECT_EQ(panel->cancelButton()->text(), "取消本批次");
            EXPECT_EQ(panel->fields()->save()->isChecked(), saving);
        }
    }
    // The setting outlives the test, so it is removed again for the tests that follow.
    Defaults::standard().remove("referencePasswordAutoSave");
}

// The default prompt of a batch is the panel: "继续" gives use with the
// typed text and the tick box, the second button skip, the third cancel.
TEST_F(BatchDialogsTest, PanelButtonsMapToTheDecisions) {
    struct Case {
        const char* name;
        std::function<void(PasswordPrompt&)> act;
        BatchPasswordDecision::Kind kind;
    };
    const Case cases[] = {
        {"continue",
         [](PasswordPrompt& panel) {
             panel.fields()->current()->setText("typed");
             panel.fields()->save()->setChecked(true);
             panel.continueButton()->click();
         },
         BatchPasswordDecision::Kind::use},
        {"skip", [](PasswordPrompt& panel) { skipButton(panel)->click(); },
         BatchPasswordDecision::Kind::skip},
        {"cancel", [](PasswordPrompt& panel) { panel.cancelButton()->click(); },
         BatchPasswordDecision::Kind::cancel},
        {"closed", [](PasswordPrompt& panel) { panel.reject(); }, BatchPasswordDecision::Kind::cancel},
    };
    for (const Case& c : cases) {
        // Armed first, as exec below does not return until the panel has been closed by the
        // action.
        whenPanelShows(c.act);
        const auto panel = ArchiveBatch::passwordPanel("/d/a.zip", false);
        panel->exec();
        // Closing only hides the panel; the pointer still owns it, so the typed text and the tick
        // box can be read after exec.
        const BatchPasswordDecision decision = ArchiveBatch::decisionOf(*panel);
        EXPECT_EQ(decision.kind, c.kind) << c.name;
        // The password and the tick box are checked only for use; the other kinds are told by the
        // kind alone.
        if (c.kind == BatchPasswordDecision::Kind::use) {
            EXPECT_EQ(decision.password, "typed");
            EXPECT_TRUE(decision.save);
        }
    }

    // Through a batch's own default prompt: the typed password opens it.
    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    // No stored passwords, and a callback that records none, so the result depends on the typed
    // text alone.
    options.saved = [](const QString&) { return std::vector<QString>(); };
    options.used = [](const QString&, const QString&, bool) {};
    auto batch = ArchiveBatch::make(options);
    whenPanelShows([](PasswordPrompt& panel) {
        panel.fields()->current()->setText("open-sesame");
        panel.continueButton()->click();
    });
    bool done = false;
    std::optional<QString> password;
    batch->authorize(
        "/d/a.zip", std::nullopt, nullptr,
        [](const std::optional<QString>& pw) {
            // An empty optional differs from the text as well, so an attempt without a password
            // fails too and the batch has to ask.
            if (pw != QStringLiteral("open-sesame"))
                throw tessiva::ArchiveIPCError(tessiva::userText(tessiva::passwordFailureMessage));
        },
        [&](std::exception_ptr error, std::optional<QString> pw) {
            EXPECT_FALSE(error);
            password = pw;
            done = true;
        });
    // The callbacks write to locals of this test, so it must not go on before the completion has
    // run.
    ASSERT_TRUE(batchtest::waitFor([&] { return done; }));
    EXPECT_EQ(password, QStringLiteral("open-sesame"));
}

TEST_F(BatchDialogsTest, TheReportAndTheOriginalsQuestionDrawTheSafeNames) {
    for (const qttest::HostileName& name : qttest::hostileNames()) {
        SCOPED_TRACE(name.label);
        presenter->alerts.clear();
        const QString raw = name.raw + QStringLiteral(".zip");
        const QString drawn = name.drawn + QStringLiteral(".zip");
        BatchReport report;
        // The raw name stands both in the path and inside the message, and both places must come
        // out in the drawn form.
        report.errors = {
            {QStringLiteral("/d/") + raw, QStringLiteral("“") + raw + QStringLiteral("”已损坏")}};
        report.keptChanged = {QStringLiteral("/d/") + raw};
        ArchiveBatch::showIssues(report);
        ASSERT_EQ(presenter->alerts.size(), 1);
        EXPECT_EQ(presenter->alerts.first().informativeText.split('\n'),
                  QStringList({"已完成 0 个，失败 1 个，跳过 0 个。",
                               drawn + QStringLiteral(" — “") + drawn + QStringLiteral("”已损坏"),
                               QStringLiteral("原文件已变动，已保留：") + drawn}));

        presenter->answerAlert(1000);
        ArchiveBatch::askForOriginals({QStringLiteral("/d/") + raw});
        // The record was not cleared after the summary, so the question is the second alert.
        ASSERT_EQ(presenter->alerts.size(), 2);
        EXPECT_EQ(presenter->alerts.last().informativeText.split('\n').last(), drawn);
    }
}

// The window the panel is shown over may go while it is open (a window's close
// from a queued reply): the panel goes with it, unanswered, and the batch ends as
// if it was cancelled instead of reading a freed panel.
TEST_F(BatchDialogsTest, APanelWhoseWindowGoesCancelsTheBatch) {
    QWidget* const window = qttest::activeWindow();
    ASSERT_TRUE(window);
    // Becomes null by itself when the window is destroyed, which a plain pointer could not show.
    QPointer<QWidget> watched(window);
    ArchiveBatch::Options options;
    options.policy = QStringLiteral("keep");
    options.saved = [](const QString&) { return std::vector<QString>(); };
    options.used = [](const QString&, const QString&, bool) {};
    auto batch = ArchiveBatch::make(options);
    bool overWindow = false;
    whenPanelShows([&](PasswordPrompt& panel) {
        // Noted now, because the panel and its parent are both gone when the expectation is
        // checked.
        overWindow = panel.parentWidget() == window;
        // Deferred, since this runs inside the panel's modal loop: the window is destroyed from
        // that loop and takes its child panel along.
        window->deleteLater();
    });
    bool done = false;
    std::exception_ptr failure;
    batch->authorize(
        "/d/a.zip", std::nullopt, nullptr,
        [](const std::optional<QString>&) {
            // Fails whatever the password, so the batch cannot finish without showing the panel.
            throw tessiva::ArchiveIPCError(tessiva::userText(tessiva::passwordFailureMessage));
        },
        [&](std::exception_ptr error, std::optional<QString>) {
            failure = error;
            done = true;
        });
    ASSERT_TRUE(batchtest::waitFor([&] { return done; }));
    EXPECT_TRUE(overWindow) << "the panel was not shown over the window";
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(tessiva::isCancellation(failure));
    // Null when the window went as expected, and deleting null does nothing; otherwise this frees
    // it.
    delete watched.data();
}
