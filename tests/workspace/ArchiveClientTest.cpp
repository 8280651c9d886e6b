/*
 * Checks ArchiveClient from the caller's side: what it sends to a worker, which environment it
 * passes on, and how replies, failures, hangs and cancellation reach the caller. A test worker
 * chooses its behaviour by the archive's file name and leaves the request and environment it
 * received in files beside the archive, which the fixture reads back. Settings come from the
 * shared Defaults; core budget, progress callback and cancellation token are bound around a single
 * call. Worker program and settings are shared by the whole process, so the fixture resets them
 * between tests.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "WorkspaceFixtures.h"
#include "foundation/Defaults.h"
#include "platform/TemporaryBase.h"
#include "protocol/Cancellation.h"
#include "workspace/client/ArchiveClient.h"

using namespace halvern;
using tessiva::ArchiveIPCError;

namespace {

class ArchiveClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running with a folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        ArchiveClient::setWorkerProgram(fixtures::testWorker());
        // Tests that change these settings do not put them back, so they are cleared before each
        // test. Otherwise a stored core count of 3 would reach the next one.
        for (const char* key : {"exclusions", "excludeMacMetadata", "maxArchiveCores", "skipDMGVerification"})
            Defaults::standard().remove(QString::fromUtf8(key));
    }
    // Some tests point the client at a missing program or at the real worker; that choice must not
    // outlive them.
    void TearDown() override { ArchiveClient::setWorkerProgram({}); }

    // A path for the test worker: only its name matters to it.
    QString archive(const QString& name) const {
        const QString path = dir.filePath(name);
        // An empty file is enough. The unnamed QFile closes it at the end of the statement.
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }
    // Parses the request the worker saved beside the archive. A later run for the same path
    // replaces the file, so read it after the call in question and before the next.
    nlohmann::json requestOf(const QString& path) const {
        QFile file(path + ".request.json");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return nlohmann::json::parse(file.readAll().toStdString());
    }
    // One KEY=value entry per line, as the worker saw them.
    QStringList environmentOf(const QString& path) const {
        QFile file(path + ".env");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Returns the text of an ArchiveIPCError as it is. Any other exception gets the prefix "other:
    // ", so the right words in the wrong type still fail the comparison, and a call that succeeds
    // gives "no error".
    std::string failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ArchiveIPCError& error) {
            return error.what();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
        return "no error";
    }

    QTemporaryDir dir;
};

// Runs body with a cancellation token bound, cancelling it after `delayMs`.
template <typename Body>
void withCancellation(int delayMs, Body body) {
    tessiva::CancellationToken token;
    // The thread works on its own copy of the token. Cancelling the copy also cancels the one
    // bound below, as copies share their state.
    std::thread canceller([token, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        token.cancel();
    });
    // The thread has to be joined on both ways out, because destroying a std::thread that is still
    // joinable ends the program. The expected CancellationError is passed on after the join.
    try {
        tessiva::Task::cancellationContext().withValue(token, body);
    } catch (...) {
        canceller.join();
        throw;
    }
    canceller.join();
}

}  // namespace

TEST_F(ArchiveClientTest, RequestCarriesTheSettingsAndTheCoreBudget) {
    const QString path = archive("plain.zip");
    ArchiveClient::list(path, std::nullopt);
    nlohmann::json request = requestOf(path);
    EXPECT_EQ(request["version"], 1);
    EXPECT_EQ(request["exclusions"], nlohmann::json::array());
    EXPECT_EQ(request["excludeMacMetadata"], true);
    EXPECT_EQ(request["maxArchiveCores"], 0);
    EXPECT_EQ(request["skipDMGVerification"], false);
    // Without a password the key is left out altogether, not sent as null.
    EXPECT_FALSE(request.contains("password"));
    EXPECT_EQ(request["order"]["list"]["_0"], "file://" + path.toStdString());

    Defaults::standard().setStringList("exclusions", {"*.tmp", ".git"});
    Defaults::standard().setString("excludeMacMetadata", "no");  // not a Bool: counts as unset
    Defaults::standard().setInteger("maxArchiveCores", 3);
    Defaults::standard().setBool("skipDMGVerification", true);
    ArchiveClient::list(path, QStringLiteral("密码 1"));
    request = requestOf(path);
    EXPECT_EQ(request["exclusions"], (nlohmann::json{"*.tmp", ".git"}));
    EXPECT_EQ(request["excludeMacMetadata"], true);
    EXPECT_EQ(request["maxArchiveCores"], 3);
    EXPECT_EQ(request["skipDMGVerification"], true);
    EXPECT_EQ(request["password"], "密码 1");

    // A bound budget overrides the stored setting even when it is 0: the 3 set above is still in
    // Defaults, yet 0 is sent.
    ArchiveClient::cpuBudgetContext().withValue(int64_t{0}, [&] { ArchiveClient::list(path, std::nullopt); });
    EXPECT_EQ(requestOf(path)["maxArchiveCores"], 0);
}

TEST_F(ArchiveClientTest, WorkerGetsOnlyItsOwnEnvironment) {
    ::setenv("ORVANE_TEST_SECRET", "leak", 1);
    ::setenv("TZ", "Asia/Shanghai", 1);
    const QString path = archive("plain.zip");
    ArchiveClient::list(path, std::nullopt);
    ::unsetenv("ORVANE_TEST_SECRET");
    ::unsetenv("TZ");
    const QStringList environment = environmentOf(path);
    QStringList keys;
    // Takes the part before the first equals sign, so "TZ=Asia/Shanghai" gives "TZ".
    for (const QString& entry : environment) keys << entry.section(u'=', 0, 0);
    // Checks against a list of permitted names, so that besides the secret set above any other
    // inherited variable is noticed too.
    for (const QString& key : keys)
        EXPECT_TRUE(
            (QStringList{"HOME", "USER", "LOGNAME", "LANG", "TZ", "TMPDIR", "PATH", "ORVANE_ENGINE_PATH"}
                 .contains(key)))
            << key.toStdString();
    // A fixed search path, whatever the application's own PATH contains.
    EXPECT_TRUE(environment.contains("PATH=/usr/bin:/bin:/usr/sbin:/sbin"));
    EXPECT_TRUE(environment.contains("TZ=Asia/Shanghai"));
    EXPECT_TRUE(environment.contains("TMPDIR=" + temporaryBase()));
    EXPECT_TRUE(keys.contains("ORVANE_ENGINE_PATH"));

    ArchiveClient::list(path, std::nullopt);  // TZ unset now: not passed
    for (const QString& entry : environmentOf(path))
        EXPECT_FALSE(entry.startsWith("TZ=")) << entry.toStdString();
}

TEST_F(ArchiveClientTest, ProgressReachesTheBoundCallbackInOrder) {
    const QString path = archive("plain.zip");
    QStringList labels;
    ArchiveClient::ProgressCallback callback = [&](const QString& label, int64_t done, int64_t total) {
        labels << QStringLiteral("%1 %2/%3").arg(label).arg(done).arg(total);
    };
    const auto entries = ArchiveClient::progressContext().withValue(
        callback, [&] { return ArchiveClient::list(path, std::nullopt); });
    // Compared as soon as the call is over: the callback must have run by the time list returns.
    EXPECT_EQ(labels, QStringList{"listing 1/2"});
    EXPECT_EQ(entries.size(), 3u);
    // Without a binding the report is dropped and the call still succeeds.
    EXPECT_EQ(ArchiveClient::list(path, std::nullopt).size(), 3u);
}

TEST_F(ArchiveClientTest, FailuresOfTheWorkerGiveTheirMessages) {
    // The file name selects the worker's behaviour. The text for fail.zip contains the word
    // "password" and must still come through unchanged, not as the password failure expected for
    // pw-secret.zip.
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"mismatch.zip", "归档工作进程返回了不匹配的结果。"},
        {"exit-status-1.zip", "归档工作进程异常退出。"},
        {"fail.zip", "普通错误：password.txt 无法读取。"},
        {"pw-secret.zip", "归档需要口令或口令不正确。"},
    };
    for (const auto& c : cases) {
        const QString path = archive(QString::fromUtf8(c.name));
        EXPECT_EQ(failureOf([&] { ArchiveClient::list(path, std::nullopt); }), c.message) << c.name;
    }
    // The same name with the right password succeeds, which shows that the failure above came from
    // the missing password.
    EXPECT_EQ(ArchiveClient::list(archive("pw-secret.zip"), QStringLiteral("secret")).size(), 3u);
}

TEST_F(ArchiveClientTest, WorkerThatHangsAfterItsFinalReplyIsKilled) {
    const QString path = archive("hang-after.zip");
    QElapsedTimer timer;
    timer.start();
    // The final reply had already arrived, but a worker that does not exit makes the call fail all
    // the same.
    EXPECT_EQ(failureOf([&] { ArchiveClient::list(path, std::nullopt); }), "归档工作进程异常退出。");
    EXPECT_LT(timer.elapsed(), 6000);
    // The client must grant the worker its time to exit before killing it; 100 ms are allowed for
    // timer inaccuracy. The upper bound shows that it does not wait for the hanging worker.
    EXPECT_GE(timer.elapsed(), ArchiveClient::exitWaitMs - 100);
}

TEST_F(ArchiveClientTest, LaunchFailureNamesTheSystemReason) {
    ArchiveClient::setWorkerProgram(dir.filePath("missing-worker"));
    const std::string message = failureOf([&] { ArchiveClient::list(archive("plain.zip"), std::nullopt); });
    // rfind with position 0 only tries the start of the text, so a result of 0 means that the
    // message begins with the prefix. The next check makes sure that a reason follows it.
    EXPECT_EQ(message.rfind(ArchiveClient::launchFailurePrefix, 0), 0u) << message;
    EXPECT_GT(message.size(), std::string(ArchiveClient::launchFailurePrefix).size());
}

TEST_F(ArchiveClientTest, AnnouncedWorkFolderIsRemovedAfterAFailure) {
    const QString path = archive("temporary.zip");
    EXPECT_EQ(failureOf([&] { ArchiveClient::list(path, std::nullopt); }), "临时失败");
    // The work folders' names begin with a dot, so they are listed only with the Hidden filter.
    // Without it the list would be empty even if one had been left behind.
    const QStringList left = QDir(temporaryBase()).entryList({".orvwork-*"}, QDir::AllEntries | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(ArchiveClientTest, CancellationClosesTheInputAndEndsSilently) {
    const QString path = archive("slow.zip");
    QElapsedTimer timer;
    timer.start();
    // Cancelling surfaces as CancellationError, not as an ArchiveIPCError with a message to show.
    EXPECT_THROW(withCancellation(150, [&] { ArchiveClient::list(path, std::nullopt); }),
                 tessiva::CancellationError);
    EXPECT_LT(timer.elapsed(), 3000);
    // Already cancelled: nothing is started.
    tessiva::CancellationToken token;
    token.cancel();
    // The first run left this file. It has to go, or its presence below would say nothing about
    // whether a second worker was started.
    QFile::remove(path + ".request.json");
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(
                     token, [&] { ArchiveClient::list(path, std::nullopt); }),
                 tessiva::CancellationError);
    EXPECT_FALSE(QFile::exists(path + ".request.json"));
}

TEST_F(ArchiveClientTest, CancelledWorkerThatNeverAnswersEndsAfterTheGrace) {
    const QString path = archive("ignore-cancel.zip");
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(withCancellation(50, [&] { ArchiveClient::list(path, std::nullopt); }),
                 tessiva::CancellationError);
    // The worker ignores the closed input, so the client has to wait out the whole grace before
    // ending it. The further 5 seconds leave room for a slow machine.
    EXPECT_GE(timer.elapsed(), ArchiveClient::cancelGraceMs);
    EXPECT_LT(timer.elapsed(), ArchiveClient::cancelGraceMs + 5000);
}

TEST_F(ArchiveClientTest, WhileTheApplicationEndsACancelledWorkerGetsOnlyTheShortGrace) {
    const QString path = archive("ignore-cancel.zip");
    // This switch applies to the whole process, so it is turned off again before the timings are
    // checked; later tests need the ordinary grace.
    ArchiveClient::hurryCancelledWorkers(true);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(withCancellation(50, [&] { ArchiveClient::list(path, std::nullopt); }),
                 tessiva::CancellationError);
    ArchiveClient::hurryCancelledWorkers(false);
    EXPECT_GE(timer.elapsed(), ArchiveClient::endingGraceMs);
    // Ended at the short grace, far from the ordinary one.
    EXPECT_LT(timer.elapsed(), ArchiveClient::cancelGraceMs);
}

TEST_F(ArchiveClientTest, RealWorkerListsAndTheStreamedTreeMatchesTheRows) {
    ArchiveClient::setWorkerProgram(fixtures::realWorker());
    // Only "empty/" is given as a folder of its own. The folders "a" and "a/b" follow from the
    // paths of the files, and both ways of building the tree have to agree on them.
    const QString zip =
        fixtures::makeZip(dir.path(), "real.zip",
                          {{"a/b/c.txt", "hello"}, {"a/d.bin", "xy"}, {"top.txt", "t"}, {"empty/", {}}});
    const auto rows = ArchiveClient::list(zip, std::nullopt);
    // The tree built from the finished rows serves as the reference for the one built while
    // listing.
    const ArchiveIndex fromRows(rows);
    const ArchiveIndex streamed = ArchiveClient::listIndex(zip, std::nullopt);
    EXPECT_EQ(streamed.fileCount(), static_cast<int64_t>(rows.size()));
    // With equal sizes, finding each reference node in the streamed tree is enough: there is no
    // room left for extra nodes, so no loop the other way is needed.
    ASSERT_EQ(streamed.byPath().size(), fromRows.byPath().size());
    for (const auto& [path, node] : fromRows.byPath()) {
        const ArchiveNode* other = streamed.node(path);
        ASSERT_NE(other, nullptr) << path.toString().toStdString();
        EXPECT_EQ(other->size, node->size);
        EXPECT_EQ(other->folder, node->folder);
        EXPECT_EQ(other->modified, node->modified);
    }
    // Two empty trees would pass the loop above. This pins down one known file with the five bytes
    // of "hello".
    ASSERT_NE(streamed.node(u"a/b/c.txt"), nullptr);
    EXPECT_EQ(streamed.node(u"a/b/c.txt")->size, 5);
}
