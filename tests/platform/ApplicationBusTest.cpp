// The D-Bus entry on a bus every user may reach: calls from another user are
// refused with nothing done; the application's own user reaches the open rule,
// the custom-URL handler and the service entry, whose failures come back as
// D-Bus errors. Every call comes from a real second process (gdbus).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

#include "PrivateBus.h"
#include "handoff/HalvernSelection.h"
#include "platform/ApplicationBus.h"
#include "platform/ApplicationReceiver.h"
#include "support/TempFolder.h"

using namespace halvern;

namespace {

class Recorder : public ApplicationReceiver {
public:
    std::vector<std::pair<QString, QList<QUrl>>> received;
    std::vector<QList<QUrl>> opened;
    int reopened = 0;
    void receive(const QString& action, const QList<QUrl>& urls) override {
        received.emplace_back(action, urls);
    }
    void openFiles(const QList<QUrl>& files) override { opened.push_back(files); }
    void reopen() override { ++reopened; }
};

struct Call {
    int status = -1;
    QString out;
    QString err;
};

// gdbus call to the entry, run as `user` ("" for the test's own), while this
// process serves the bus.
Call callEntry(const QString& method, const QStringList& arguments, const QString& user = {}) {
    QStringList command;
    if (!user.isEmpty())
        command << "setpriv"
                << "--reuid=" + user << "--regid=" + user << "--clear-groups";
    command << "gdbus"
            << "call"
            << "--session"
            << "--dest"
            << "local.halvern.Orvane"
            << "--object-path"
            << "/local/halvern/Orvane"
            << "--method"
            << "org.freedesktop.Application." + method;
    command << arguments;
    QProcess process;
    process.start(command.takeFirst(), command);
    bool finished = false;
    QObject::connect(&process, &QProcess::finished, [&] { finished = true; });
    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

class ApplicationBusTest : public ::testing::Test {
protected:
    testsupport::TempFolder runtime{"bus"};
    testsupport::EnvGuard env{"XDG_RUNTIME_DIR", runtime.path().string()};
    Recorder recorder;
    HalvernServices services;
    std::unique_ptr<ApplicationBus> entry;

    void SetUp() override {
        services.perform = [this](const QString& action, const QList<QUrl>& urls) {
            recorder.receive(action, urls);
        };
        entry = std::make_unique<ApplicationBus>(recorder, services,
                                                 [](const QString& text) { return "translated " + text; });
        ASSERT_TRUE(entry->start());
    }
    void TearDown() override {
        QDBusConnection::sessionBus().unregisterService("local.halvern.Orvane");
        QDBusConnection::sessionBus().unregisterObject("/local/halvern/Orvane");
    }
};

}  // namespace

TEST_F(ApplicationBusTest, AnotherUserIsRefusedAndNothingHappens) {
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(
        HalvernSelection::store({"file:///tmp/a.zip"}, HalvernAction::browse, id, HalvernSelection::now()));
    const QString handoff = HalvernSelection::handoffUrl(HalvernAction::browse, id);
    struct Case {
        const char* method;
        QStringList arguments;
    } cases[] = {
        {"Open", {"['file:///tmp/a.zip', '" + handoff + "']", "{}"}},
        {"ActivateAction", {"extractTo", "[<['file:///tmp/a.zip']>]", "{}"}},
        {"Activate", {"{}"}},
    };
    for (const Case& c : cases) {
        const Call call = callEntry(c.method, c.arguments, "65534");
        EXPECT_NE(call.status, 0) << c.method;
        EXPECT_TRUE(call.err.contains("AccessDenied")) << c.method << ": " << call.err.toStdString();
    }
    EXPECT_TRUE(recorder.received.empty());
    EXPECT_TRUE(recorder.opened.empty());
    EXPECT_EQ(recorder.reopened, 0);
    // The refused hand-off is still there for its owner.
    EXPECT_EQ(HalvernSelection::consume(id, HalvernAction::browse, HalvernSelection::now()).size(), 1);
}

TEST_F(ApplicationBusTest, ActivateActionReachesPerformWithBothFiles) {
    const Call call =
        callEntry("ActivateAction", {"extractTo", "[<['file:///tmp/a.zip', 'file:///tmp/b%20c']>]", "{}"});
    EXPECT_EQ(call.status, 0) << call.err.toStdString();
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].first, "extractTo");
    EXPECT_EQ(recorder.received[0].second,
              (QList<QUrl>{QUrl::fromLocalFile("/tmp/a.zip"), QUrl::fromLocalFile("/tmp/b c")}));
}

TEST_F(ApplicationBusTest, ActivateActionFailuresAreErrorRepliesWithTheirTexts) {
    struct Case {
        QString action;
        QString uris;
        QString message;
    } cases[] = {
        {"delete", "[<['file:///tmp/a.zip']>]", "translated 这项操作当前不可用。"},
        {"Browse", "[<['file:///tmp/a.zip']>]", "translated 这项操作当前不可用。"},
        {"extractTo", "[<['https://example.org/a.zip', 'https://example.org/b']>]",
         "translated 请先在文件管理器选择文件或文件夹。"},
        {"extractTo", "@av []", "translated 请先在文件管理器选择文件或文件夹。"},
    };
    for (const Case& c : cases) {
        const Call call = callEntry("ActivateAction", {c.action, c.uris, "{}"});
        EXPECT_NE(call.status, 0) << c.action.toStdString();
        EXPECT_TRUE(call.err.contains("local.halvern.Orvane.Error.Failed")) << call.err.toStdString();
        EXPECT_TRUE(call.err.contains(c.message)) << call.err.toStdString();
    }
    EXPECT_TRUE(recorder.received.empty());
}

TEST_F(ApplicationBusTest, OpenSendsHandoffsToTheHandlerAndFilesToTheOpenRule) {
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(
        HalvernSelection::store({"file:///tmp/a.zip"}, HalvernAction::browse, id, HalvernSelection::now()));
    const QString handoff = HalvernSelection::handoffUrl(HalvernAction::browse, id);
    const Call call = callEntry(
        "Open",
        {"['" + handoff + "', 'file:///tmp/b.zip', 'https://example.org/c', 'orvane-halvern://forged']",
         "{'activation-token': <'token-1'>}"});
    EXPECT_EQ(call.status, 0) << call.err.toStdString();
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].first, "browse");
    EXPECT_EQ(recorder.received[0].second, QList<QUrl>{QUrl::fromLocalFile("/tmp/a.zip")});
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], QList<QUrl>{QUrl::fromLocalFile("/tmp/b.zip")});
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), "token-1");
    qunsetenv("XDG_ACTIVATION_TOKEN");

    EXPECT_EQ(callEntry("Activate", {"{}"}).status, 0);
    EXPECT_EQ(recorder.reopened, 1);
}
