// Questions and the task-progress panel on a real X server (xcb platform), under openbox and
// with no window manager at all: whichever comes first, the question the user must answer
// stands above the progress panel in the stacking order the X server holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <functional>
#include <thread>

#include "WindowFixtures.h"
#include "batch/ArchiveBatch.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/DialogPresenter.h"
#include "protocol/Cancellation.h"
#include "window/PasswordPrompt.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace std::chrono_literals;

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool managed() {
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QStringLiteral("window id"));
}

// The top-level windows as the X server stacks them, bottom first: the window manager's list
// of its clients when one runs, else the root window's children.
QList<WId> stacking() {
    QList<WId> order;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    if (managed()) {
        const QString list = run(QStringLiteral("xprop"),
                                 {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        for (const auto& match : id.globalMatch(list.section(QLatin1Char('#'), 1)))
            order << match.captured().toULongLong(nullptr, 16);
        return order;
    }
    // xwininfo lists the children top first; only the mapped ones are stacked for the eye.
    const QString tree =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        const auto match = id.match(line);
        if (match.hasMatch() && line.trimmed().startsWith(QStringLiteral("0x")))
            order.prepend(match.captured().toULongLong(nullptr, 16));
    }
    return order;
}

bool viewable(const QWidget* window) {
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())})
        .contains(QStringLiteral("IsViewable"));
}

// True when `upper` is shown above `lower` (both mapped and stacked).
bool above(const QWidget* upper, const QWidget* lower) {
    if (!viewable(upper) || !viewable(lower)) return false;
    const QList<WId> order = stacking();
    const qsizetype up = order.indexOf(upper->winId()), down = order.indexOf(lower->winId());
    return up >= 0 && down >= 0 && up > down;
}

// Spins the event loop (the question's own, when one is up) until `condition` holds. The limit
// is only the safety net of a condition that never comes.
bool settles(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(25);
    }
    return condition();
}

int untilCancelled() {
    while (!tessiva::Task::isCancelled()) std::this_thread::sleep_for(5ms);
    throw tessiva::CancellationError();
}

// An archive window whose operation runs until it is cancelled: after the delay it shows the
// task-progress panel (pinned, as by default).
struct Running {
    WorkspaceController controller{false};
    Running() {
        controller.window()->resize(900, 600);
        controller.show();
        controller.window()->activateWindow();
        controller.model().run<int>(QStringLiteral("解压文件"), untilCancelled, [](int) {});
    }
    ~Running() {
        controller.model().cancelOperation();
        windowtest::waitFor([&] { return !controller.model().busy(); }, 10000);
    }
    QWidget* panel() const { return controller.progressPanel(); }
    bool panelShown() const { return panel() && panel()->isVisible() && viewable(panel()); }
};

// Runs `look` on the modal question once its own event loop runs; `look` answers it.
void whenAsked(std::function<void(QWidget*)> look) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    const int level = QThread::currentThread()->loopLevel();
    QObject::connect(timer, &QTimer::timeout, [timer, look, level] {
        QWidget* question = QApplication::activeModalWidget();
        if (!question || !question->isVisible() || QThread::currentThread()->loopLevel() <= level) return;
        timer->stop();
        timer->deleteLater();
        look(question);
    });
    timer->start();
}

// The questions of the two faults: the batch's password panel and the quit question.
struct Question {
    const char* name;
    std::function<void()> ask;  // returns once answered
    std::function<void(QWidget*)> answer;
};

std::vector<Question> questions() {
    return {
        {"the batch's password panel",
         [] {
             const auto panel = ArchiveBatch::passwordPanel(QStringLiteral("/data/季度报告.7z"), false);
             panel->exec();
         },
         [](QWidget* question) {
             if (auto* prompt = qobject_cast<PasswordPrompt*>(question)) prompt->cancelButton()->click();
         }},
        {"the quit question",
         [] {
             DialogPresenter presenter;
             AlertRequest alert;
             alert.style = AlertStyle::warning;
             alert.messageText = halvernText(QStringLiteral("还有正在进行的归档任务"));
             alert.buttons = {
                 AlertButton{halvernText(QStringLiteral("继续任务")), ButtonRole::cancel},
                 AlertButton{halvernText(QStringLiteral("取消任务并退出")), ButtonRole::destructive}};
             presenter.alert(alert);
         },
         [](QWidget* question) {
             if (auto* box = qobject_cast<QMessageBox*>(question)) box->escapeButton()->click();
         }},
    };
}

}  // namespace

TEST(WindowOrderOnX11, AQuestionAskedWhileTheProgressPanelShowsStandsAboveIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const Question& q : questions()) {
        Running running;
        ASSERT_TRUE(settles([&] { return running.panelShown(); })) << q.name;
        ASSERT_TRUE(settles([&] { return above(running.panel(), running.controller.window()); }))
            << "the pinned panel floats over its window";
        bool asked = false, onTop = false, panelOverWindow = false;
        whenAsked([&](QWidget* question) {
            asked = true;
            onTop = settles([&] { return above(question, running.panel()); });
            panelOverWindow = above(running.panel(), running.controller.window());
            q.answer(question);
        });
        q.ask();
        EXPECT_TRUE(asked) << q.name;
        EXPECT_TRUE(onTop) << q.name << " lies under the progress panel"
                           << (managed() ? " (openbox)" : " (no manager)");
        EXPECT_TRUE(panelOverWindow) << q.name << ": the panel still shows over its window";
        EXPECT_TRUE(settles([&] { return above(running.panel(), running.controller.window()); }))
            << "answered, the panel floats as before";
    }
}

TEST(WindowOrderOnX11, AProgressPanelThatAppearsWhileAQuestionIsOpenStaysUnderIt) {
    for (const Question& q : questions()) {
        std::optional<Running> running;
        running.emplace();
        // The question comes before the panel's delay is over, as the batch's password panel does.
        bool asked = false, onTop = false, panelAfter = false;
        whenAsked([&](QWidget* question) {
            asked = true;
            panelAfter = settles([&] { return running->panelShown(); });
            onTop = panelAfter && settles([&] { return above(question, running->panel()); });
            // And it stays so: nothing raises the panel again while the question is open.
            for (int i = 0; i < 5 && onTop; ++i) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                onTop = above(question, running->panel());
            }
            q.answer(question);
        });
        q.ask();
        EXPECT_TRUE(asked) << q.name;
        EXPECT_TRUE(panelAfter) << q.name << ": the panel appeared";
        EXPECT_TRUE(onTop) << "the progress panel covers " << q.name
                           << (managed() ? " (openbox)" : " (no manager)");
        running.reset();
    }
}
