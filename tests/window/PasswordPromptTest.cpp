// The password prompt: its texts, buttons and tick box, the eye button that
// switches between the masked and the clear field, and its answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "WindowFixtures.h"
#include "foundation/Defaults.h"
#include "support/qt/ActiveWindow.h"
#include "window/PasswordPrompt.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

// Drives the prompt with clicks, keys and set texts, then checks what it shows and answers. The
// earlier tests build a PasswordPrompt and reach its parts through PasswordFields, where current()
// is the line edit in use. The later ones go through askPassword, which blocks until the prompt is
// done, so a timer started beforehand has to find the prompt as the active modal widget and answer
// it. Settings are overridden before a prompt is built, because it takes its starting state from
// them.
TEST(PasswordPromptTest, FirstAndRetryPromptsShowTheirMessageTheArchiveNameAndTheButtons) {
    struct Case {
        bool retry;
        const char* message;
    };
    for (const Case c : {Case{false, "此压缩包需要密码"}, Case{true, "请重新输入压缩包密码"}}) {
        SCOPED_TRACE(c.message);
        // The bold tags in the file name must stay visible as typed, which the plain text format
        // checked below ensures; read as rich text they would vanish from the name.
        PasswordPrompt prompt(QStringLiteral("/tmp/somewhere/Q3 <b>report<b>.zip"), c.retry);
        EXPECT_EQ(prompt.message()->text(), QString::fromUtf8(c.message));
        EXPECT_EQ(prompt.informative()->text(), QStringLiteral("Q3 <b>report<b>.zip"));
        EXPECT_EQ(prompt.informative()->textFormat(), Qt::PlainText);
        EXPECT_EQ(prompt.continueButton()->text(), QStringLiteral("继续"));
        EXPECT_EQ(prompt.cancelButton()->text(), QStringLiteral("取消"));
        EXPECT_TRUE(prompt.continueButton()->isDefault());
        auto* box = prompt.findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->buttonRole(prompt.continueButton()), QDialogButtonBox::AcceptRole);
        EXPECT_EQ(box->buttonRole(prompt.cancelButton()), QDialogButtonBox::RejectRole);
    }
}

// Both line edits share one rectangle, so switching between them moves nothing. The eye starts at
// x 284, 4 after the fields' right edge at 280, and ends at 314 within the width of 320; the tick
// box starts at y 35, 6 below the fields' bottom at 29, and ends at 58 within the height of 60.
TEST(PasswordPromptTest, FieldsAreLaidOutInTheirFrames) {
    PasswordFields fields;
    EXPECT_EQ(fields.size(), QSize(320, 60));
    EXPECT_EQ(fields.secure()->geometry(), QRect(0, 4, 280, 25));
    EXPECT_EQ(fields.plain()->geometry(), QRect(0, 4, 280, 25));
    EXPECT_EQ(fields.eye()->geometry(), QRect(284, 4, 30, 25));
    EXPECT_EQ(fields.save()->geometry(), QRect(0, 35, 280, 23));
    EXPECT_EQ(fields.save()->text(), QStringLiteral("保存到密码本"));
    EXPECT_EQ(fields.secure()->placeholderText(), QStringLiteral("密码"));
    EXPECT_EQ(fields.plain()->placeholderText(), QStringLiteral("密码"));
    EXPECT_EQ(fields.secure()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(fields.plain()->echoMode(), QLineEdit::Normal);
}

TEST(PasswordPromptTest, RevealSettingDecidesTheShownFieldTheFocusAndTheEye) {
    struct Case {
        std::optional<bool> reveal;
        bool plainShown;
        const char* symbol;
        const char* description;
    };
    // Without a value of its own the first case must behave like false. Symbol and description
    // stand for what a click would do, so a masked field offers to show the password and a clear
    // one to hide it.
    const Case cases[] = {{std::nullopt, false, "eye", "显示密码"},
                          {false, false, "eye", "显示密码"},
                          {true, true, "eye.slash", "隐藏密码"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        std::optional<windowtest::ScopedSetting> reveal;
        if (c.reveal) reveal.emplace(QStringLiteral("revealPassword"), *c.reveal);
        PasswordPrompt prompt(QStringLiteral("/a/b.7z"), false);
        prompt.show();
        QApplication::setActiveWindow(&prompt);
        PasswordFields* fields = prompt.fields();
        EXPECT_EQ(fields->revealed(), c.plainShown);
        EXPECT_EQ(fields->current(), c.plainShown ? fields->plain() : fields->secure());
        EXPECT_EQ(fields->plain()->isVisible(), c.plainShown);
        EXPECT_EQ(fields->secure()->isVisible(), !c.plainShown);
        EXPECT_TRUE(windowtest::waitFor([&] { return fields->current()->hasFocus(); }, 2000));
        EXPECT_EQ(fields->eyeSymbol(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(fields->eye()->property("symbol").toString(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(fields->eye()->accessibleDescription(), QString::fromUtf8(c.description));
        prompt.reject();
    }
}

TEST(PasswordPromptTest, TypingSurvivesTheEyeAndTheCursorStaysInTheShownField) {
    windowtest::ScopedSetting reveal(QStringLiteral("revealPassword"), false);
    PasswordPrompt prompt(QStringLiteral("/a/b.zip"), false);
    prompt.show();
    QApplication::setActiveWindow(&prompt);
    PasswordFields* fields = prompt.fields();
    ASSERT_TRUE(windowtest::waitFor([&] { return fields->secure()->hasFocus(); }, 2000));
    // Keys go to whichever widget has the focus rather than to a named field, so the text that
    // arrives also proves where the focus is.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("se"));
    EXPECT_EQ(fields->secure()->text(), QStringLiteral("se"));
    QTest::mouseClick(fields->eye(), Qt::LeftButton);
    EXPECT_TRUE(fields->revealed());
    EXPECT_TRUE(fields->plain()->isVisible());
    EXPECT_EQ(fields->plain()->text(), QStringLiteral("se"));
    EXPECT_TRUE(fields->plain()->hasFocus());
    // These letters must land after the "se" carried over. With the cursor at the start the text
    // would become "cretse", and with the old text selected just "cret"; a cursor at the end gives
    // "secret".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cret"));
    QTest::mouseClick(fields->eye(), Qt::LeftButton);
    EXPECT_FALSE(fields->revealed());
    EXPECT_EQ(fields->secure()->text(), QStringLiteral("secret"));
    EXPECT_TRUE(fields->secure()->hasFocus());
    EXPECT_EQ(fields->eyeSymbol(), QStringLiteral("eye"));
    // The switch does not change the setting.
    EXPECT_FALSE(Defaults::standard().boolValue(QStringLiteral("revealPassword"), false));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(prompt.answer().has_value());
    EXPECT_EQ(prompt.answer()->password, QStringLiteral("secret"));
}

TEST(PasswordPromptTest, TheTickBoxStartsFromTheAutoSaveSettingAndIsAnswered) {
    for (bool autoSave : {false, true}) {
        SCOPED_TRACE(autoSave);
        windowtest::ScopedSetting save(QStringLiteral("referencePasswordAutoSave"), autoSave);
        PasswordPrompt prompt(QStringLiteral("/a/b.zip"), false);
        EXPECT_EQ(prompt.fields()->save()->isChecked(), autoSave);
        prompt.fields()->current()->setText(QStringLiteral("pw"));
        // The box is set to the opposite of its starting state, so an answer that merely repeated
        // the setting would fail: with the setting off the box starts clear, is ticked, and save
        // must be true.
        prompt.fields()->save()->setChecked(!autoSave);
        QTest::mouseClick(prompt.continueButton(), Qt::LeftButton);
        ASSERT_TRUE(prompt.answer().has_value());
        EXPECT_EQ(prompt.answer()->save, !autoSave);
    }
}

TEST(PasswordPromptTest, AskPasswordAnswersTheTypedTextOrNothingWhenCancelled) {
    struct Case {
        const char* typed;
        bool cancel;
    };
    // An empty password that is accepted still counts as an answer, a value holding an empty
    // string; the cancelled case gives no value, whatever was typed.
    for (const Case c : {Case{"hunter2", false}, Case{"", false}, Case{"ignored", true}}) {
        SCOPED_TRACE(c.typed);
        // askPassword blocks, so the reply is queued first and runs inside the prompt's own event
        // loop. A failed ASSERT in here leaves only the lambda, not the test.
        QTimer::singleShot(50, [c] {
            auto* prompt = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            prompt->fields()->current()->setText(QString::fromUtf8(c.typed));
            if (c.cancel)
                QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
            else
                QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
        });
        const auto answer = askPassword(QStringLiteral("/x/y.zip"), false);
        if (c.cancel) {
            EXPECT_FALSE(answer.has_value());
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->password, QString::fromUtf8(c.typed));
            EXPECT_FALSE(answer->save);
        }
    }
}

// A queued reply may close the window the prompt is shown over: the prompt goes with
// it and answers nothing, as when cancelled.
TEST(PasswordPromptTest, AskPasswordAnswersNothingWhenItsWindowGoes) {
    QWidget* const window = qttest::activeWindow();
    ASSERT_TRUE(window);
    QPointer<QWidget> watched(window);
    bool overWindow = false;
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Polls until the prompt is up, then acts once: the timer is stopped first and frees itself
    // later, since it must not be deleted inside its own signal.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* prompt = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
        if (!prompt || !prompt->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        overWindow = prompt->parentWidget() == window;
        prompt->fields()->current()->setText(QStringLiteral("typed"));
        // Deletion is left to the event loop, so this handler can finish before the window and its
        // child prompt are destroyed.
        window->deleteLater();
    });
    timer->start();
    EXPECT_FALSE(askPassword(QStringLiteral("/x/y.zip"), false).has_value());
    EXPECT_TRUE(overWindow) << "the prompt was not shown over the window";
    EXPECT_TRUE(watched.isNull());
    // Does nothing once the window is gone, as the pointer is then null; a window that survived is
    // freed here.
    delete watched.data();
}

TEST(PasswordPromptTest, TheModelAsksThroughThePromptAndAgainWithTheRetryTitleAfterAWrongPassword) {
    QTemporaryDir folder;
    const QString archive = windowtest::makeArchive(folder.path(), QStringLiteral("locked.7z"),
                                                    {{QStringLiteral("inside.txt"), "secret data"}},
                                                    {.password = QStringLiteral("right")});
    ASSERT_FALSE(archive.isEmpty());
    // The hook outlives this test, so the former one is kept and put back below, before a failed
    // check on the result can leave the test early.
    const auto saved = workspaceServices().askPassword;
    workspaceServices().askPassword = askPassword;

    QStringList messages;
    QStringList answers{QStringLiteral("wrong"), QStringLiteral("right")};
    QTimer answering;
    answering.setInterval(30);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<PasswordPrompt*>(QApplication::activeModalWidget());
        // The mark makes each prompt answered once, even if the timer ticks again before it
        // closes. The retry is a new prompt without the mark, so it takes the next answer: "wrong"
        // first, then "right".
        if (!prompt || !prompt->isVisible() || prompt->property("answered").toBool()) return;
        prompt->setProperty("answered", true);
        messages << prompt->message()->text();
        prompt->fields()->current()->setText(answers.isEmpty() ? QString() : answers.takeFirst());
        QTest::mouseClick(prompt->continueButton(), Qt::LeftButton);
    });
    answering.start();

    WorkspaceModel model;
    const bool loaded = windowtest::loadArchive(model, archive, 60000);
    answering.stop();
    workspaceServices().askPassword = saved;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("此压缩包需要密码"), QStringLiteral("请重新输入压缩包密码")}));
    EXPECT_EQ(model.password, std::optional<QString>(QStringLiteral("right")));
    EXPECT_TRUE(model.index().contains(QStringLiteral("inside.txt")));
}
