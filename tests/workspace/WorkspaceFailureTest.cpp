#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "WorkspaceFixtures.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// Failures only a stand-in worker shows, seen through the model: each gives
// its message in the operation's alert, and the GUI thread keeps running
// (a timer on it keeps ticking) while the worker misbehaves.
class WorkspaceFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ArchiveClient::setWorkerProgram(fixtures::testWorker());
        model.controller = &controller;
    }
    void TearDown() override {
        model.cleanUp();
        ArchiveClient::setWorkerProgram({});
    }
    QString archive(const QString& name) {
        const QString path = dir.filePath(name);
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }

    QTemporaryDir dir;
    fixtures::ScriptedServices services;
    fixtures::RecordingController controller;
    WorkspaceModel model;
};

}  // namespace

TEST_F(WorkspaceFailureTest, WorkerFailuresReachTheAlertWithoutBlockingTheGuiThread) {
    struct Case {
        const char* name;
        const char* message;
        int atLeastMs;
    } cases[] = {
        {"hang-after.zip", "归档工作进程异常退出。", ArchiveClient::exitWaitMs - 100},
        {"exit-status-1.zip", "归档工作进程异常退出。", 0},
        {"mismatch.zip", "归档工作进程返回了不匹配的结果。", 0},
        {"fail.zip", "普通错误：password.txt 无法读取。", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.errors.clear();
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        QElapsedTimer clock;
        clock.start();
        model.load(archive(QString::fromUtf8(c.name)));
        EXPECT_TRUE(model.busy().has_value());  // load returned at once
        ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
        const qint64 took = clock.elapsed();
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_GE(ticks, static_cast<int>(took / 10) / 3);  // the GUI thread was free
        ASSERT_EQ(services.errors.size(), 1u);
        EXPECT_EQ(services.errors[0].first, "读取压缩包失败");
        EXPECT_EQ(services.errors[0].second, c.message);
        EXPECT_TRUE(model.archive().isEmpty());
        EXPECT_TRUE(services.promptRetries.empty());  // an ordinary error never asks for a password
    }
}

TEST_F(WorkspaceFailureTest, OnlyTheWorkersPasswordKeyAsksForAPassword) {
    struct Case {
        tessiva::ArchiveIPCError error;
        bool password;
    } cases[] = {
        {tessiva::ArchiveIPCError(tessiva::userText(tessiva::passwordFailureMessage)), true},
        // The same sentence without its key is free text: it decides nothing.
        {tessiva::ArchiveIPCError(tessiva::passwordFailureMessage), false},
        {tessiva::ArchiveIPCError(tessiva::passwordFailureMessage, tessiva::userText("读取归档失败。")),
         false},
        {tessiva::ArchiveIPCError("普通错误：password.txt 无法读取。"), false},
        {tessiva::ArchiveIPCError("Wrong PASSWORD"), false},
        {tessiva::ArchiveIPCError(tessiva::userText("归档操作失败（%@），请确认格式和口令。", 2)), false},
        {tessiva::ArchiveIPCError("数据已加密"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceModel::needsPassword(std::make_exception_ptr(c.error)), c.password)
            << c.error.what();
}

TEST_F(WorkspaceFailureTest, RunnerRefusesASecondOperationAndDropsCancelledWork) {
    std::atomic<int> calls{0};
    bool succeeded = false;
    model.run<int>("第一", std::function<int()>([&] {
                       QThread::msleep(200);
                       return ++calls;
                   }),
                   [&](int) { succeeded = true; });
    bool second = false;
    model.run<int>("第二", std::function<int()>([&] { return 2; }), [&](int) { second = true; });
    EXPECT_EQ(controller.scheduled, QStringList{"第一"});
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(second);
    EXPECT_EQ(calls.load(), 1);

    // Cancelled before the body got past its first check: nothing is shown. The body holds
    // until the cancel was asked for, so a thread that starts it early changes nothing.
    std::atomic<bool> asked{false};
    bool delivered = false;
    model.run<int>("取消", std::function<int()>([&] {
                       while (!asked) QThread::msleep(1);
                       tessiva::Task::checkCancellation();
                       return 1;
                   }),
                   [&](int) { delivered = true; });
    model.cancelOperation();
    asked = true;
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(services.errors.empty());

    // A failure without its own handler becomes the alert titled with the label.
    model.run<int>("操作", std::function<int()>([]() -> int { throw tessiva::ArchiveIPCError("出错了"); }),
                   [](int) {});
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], std::make_pair(QString("操作失败"), QString("出错了")));
}

TEST_F(WorkspaceFailureTest, ProgressReachesTheControllerAndDetailsFollowTheCommit) {
    model.load(archive("plain.zip"));
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    ASSERT_TRUE(services.errors.empty());
    EXPECT_TRUE(fixtures::waitFor([&] { return !controller.details.isEmpty(); }));
    EXPECT_EQ(controller.details.front(), "listing");
    ASSERT_TRUE(fixtures::waitFor([&] { return model.details().has_value(); }));
    EXPECT_EQ(model.details()->format, std::optional<std::string>("plain.zip"));
    EXPECT_EQ(model.index().fileCount(), 3);
}

// While a failed listing's alert or its password prompt is open, nothing runs and no
// archive is shown, yet the window is not idle: the model is asking. What runs inside
// that question (a hand-off, a window's close) may free the model; the model's own
// bookkeeping and the prompt's retry must not touch it then.
TEST_F(WorkspaceFailureTest, TheModelIsAskingWhileItsQuestionIsOpenAndMayBeFreedInside) {
    struct Case {
        const char* name;
        bool password;
        bool freedInside;
    };
    const QString locked =
        fixtures::makeZip(dir.path(), "locked.7z", {{"a.txt", "hi"}}, QStringLiteral("secret"));
    for (const Case c : {Case{"fail.zip", false, false}, Case{"fail.zip", false, true},
                         Case{"locked.7z", true, false}, Case{"locked.7z", true, true}}) {
        SCOPED_TRACE(std::string(c.name) + (c.freedInside ? ", freed inside" : ""));
        ArchiveClient::setWorkerProgram(c.password ? fixtures::realWorker() : fixtures::testWorker());
        QPointer<WorkspaceModel> subject(new WorkspaceModel);
        std::optional<bool> askingInside;
        const auto inside = [&] {
            askingInside = subject->asking() && !subject->busy() && subject->archive().isEmpty();
            if (!c.freedInside) return;
            subject->cleanUp();
            delete subject.data();
        };
        workspaceServices().notifyError = [&](const QString&, const QString&) { inside(); };
        // Freed inside, the prompt answers a password the model must not go on to try.
        workspaceServices().askPassword = [&](const QString&, bool) -> std::optional<PasswordAnswer> {
            inside();
            if (c.freedInside) return PasswordAnswer{QStringLiteral("wrong"), false};
            return std::nullopt;
        };
        subject->load(c.password ? locked : archive(QString::fromUtf8(c.name)));
        ASSERT_TRUE(fixtures::waitFor([&] { return askingInside.has_value(); }));
        EXPECT_TRUE(*askingInside);
        if (c.freedInside) {
            EXPECT_TRUE(subject.isNull());
            continue;
        }
        ASSERT_FALSE(subject.isNull());
        EXPECT_FALSE(subject->asking()) << "the question is over";
        subject->cleanUp();
        delete subject.data();
    }
}
