// The batch's password handling with a scripted prompt, a scripted book and
// a body that only opens with the right password.
#include <gtest/gtest.h>

#include <QThread>
#include <mutex>

#include "BatchFixtures.h"
#include "batch/ArchiveBatch.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveReply.h"
#include "protocol/Cancellation.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using Kind = BatchPasswordDecision::Kind;

namespace {

// What one authorize() call ended with. A null error means the work succeeded, and an empty
// password then means that none was needed.
struct Outcome {
    std::exception_ptr error;
    std::optional<QString> password;
    bool done = false;
    QString message() const { return error ? WorkspaceModel::describe(error) : QString(); }
    // An exception_ptr shows its type only when rethrown. No error, or an error of another type,
    // gives false.
    bool cancelled() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const tessiva::CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    bool skipped() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const BatchSkipped&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Scripted prompt, book and body; every call is recorded.
class AuthorizeTest : public ::testing::Test {
protected:
    std::shared_ptr<ArchiveBatch> makeBatch() {
        ArchiveBatch::Options options;
        options.policy = QStringLiteral("keep");
        options.prompt = [this](const QString& archive, bool retry) {
            prompts.emplace_back(archive, retry);
            // Running out of answers cancels, so a prompt the test did not expect ends the attempt
            // instead of asking for ever.
            if (answers.empty()) return BatchPasswordDecision::cancel();
            BatchPasswordDecision next = answers.front();
            answers.erase(answers.begin());
            return next;
        };
        options.saved = [this](const QString& archive) {
            // The lock is needed because the batch calls this away from the GUI thread while the
            // test owns the same lists.
            std::lock_guard lock(mutex);
            savedAsked << archive;
            // Once true it stays true, so a single call on the GUI thread is enough to fail the
            // check at the end.
            savedOnMainThread = savedOnMainThread || isMainThread();
            return book;
        };
        options.used = [this](const QString& password, const QString& archive, bool save) {
            std::lock_guard lock(mutex);
            used.push_back({password, archive, save});
            usedOnMainThread = usedOnMainThread || isMainThread();
        };
        return ArchiveBatch::make(options);
    }

    // A body that opens only with `right`, failing as the worker does.
    std::function<void(const std::optional<QString>&)> body(QString right) {
        return [this, right](const std::optional<QString>& password) {
            {
                std::lock_guard lock(mutex);
                tried << password.value_or(QStringLiteral("<none>"));
            }
            // The failure carries exactly the worker's password text. The batch goes by that text
            // when it decides to try the next candidate, so another message here would end the
            // attempt at once.
            if (password.value_or(QString()) != right)
                throw tessiva::ArchiveIPCError(tessiva::userText(tessiva::passwordFailureMessage));
        };
    }

    // Starts one attempt and runs the event loop until its callback has come. The callback writes
    // to the local outcome by reference, which holds because this function waits for it.
    Outcome authorize(ArchiveBatch& batch, const QString& archive, std::optional<QString> initial,
                      std::function<void(const std::optional<QString>&)> work) {
        Outcome outcome;
        batch.authorize(archive, initial, nullptr, std::move(work),
                        [&outcome](std::exception_ptr error, std::optional<QString> password) {
                            outcome.error = error;
                            outcome.password = password;
                            outcome.done = true;
                        });
        EXPECT_TRUE(batchtest::waitFor([&] { return outcome.done; }));
        return outcome;
    }

    struct Use {
        QString password, archive;
        bool save;
    };
    std::mutex mutex;
    std::vector<BatchPasswordDecision> answers;
    std::vector<std::pair<QString, bool>> prompts;
    std::vector<QString> book;
    QStringList savedAsked;
    QStringList tried;
    std::vector<Use> used;
    bool savedOnMainThread = false;
    bool usedOnMainThread = false;
};

}  // namespace

// initial, the remembered passwords newest first (initial not twice), the
// saved ones (known and empty ones left out, each once), then the prompt:
// an empty answer asks again with the retry title, a failed one too.
TEST_F(AuthorizeTest, CandidatesInOrderEachOnce) {
    auto batch = makeBatch();
    // These two runs open at the first try and only fill the batch's memory. The later success is
    // put in front, giving A, B.
    ASSERT_FALSE(authorize(*batch, "/x/one.zip", QStringLiteral("B"), body("B")).error);
    ASSERT_FALSE(authorize(*batch, "/x/two.zip", QStringLiteral("A"), body("A")).error);
    EXPECT_EQ(batch->keys(), (QStringList{"A", "B"}));
    EXPECT_TRUE(used.empty());  // no failure, nothing to report
    tried.clear();

    // After B and A have been tried, S1 and S2 are all that is left of this list: A and B are
    // known, the empty one is dropped and the second S1 is a repeat.
    book = {QStringLiteral("S1"), QStringLiteral("A"),  QString(),
            QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("B")};
    answers = {BatchPasswordDecision::use(QString(), false), BatchPasswordDecision::use("P1", false),
               BatchPasswordDecision::use("right", true)};
    const Outcome outcome = authorize(*batch, "/x/three.7z", QStringLiteral("B"), body("right"));
    ASSERT_FALSE(outcome.error) << outcome.message().toStdString();
    EXPECT_EQ(outcome.password, QStringLiteral("right"));
    // B comes first as the initial password and is not repeated from memory. The empty answer is
    // missing here because it never reaches the body; it only brings up the next prompt.
    EXPECT_EQ(tried, (QStringList{"B", "A", "S1", "S2", "P1", "right"}));
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_FALSE(prompts[0].second);
    EXPECT_TRUE(prompts[1].second);  // the empty answer
    EXPECT_TRUE(prompts[2].second);  // after "P1" failed
    // The saved passwords are fetched once per archive, not again after each prompt.
    EXPECT_EQ(savedAsked, QStringList{"/x/three.7z"});
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].password, "right");
    EXPECT_EQ(used[0].archive, "/x/three.7z");
    EXPECT_TRUE(used[0].save);
    // Only passwords that opened something are remembered, so S1, S2 and P1 are absent. B failed
    // this time but keeps its old place.
    EXPECT_EQ(batch->keys(), (QStringList{"right", "A", "B"}));
    EXPECT_EQ(batch->temporaryKeyCount, 3);
    // The password book is consulted off the GUI thread.
    EXPECT_FALSE(savedOnMainThread);
    EXPECT_FALSE(usedOnMainThread);
}

TEST_F(AuthorizeTest, NoPasswordNeededAndASavedPasswordIsReportedWithoutSave) {
    auto batch = makeBatch();
    // The body accepts the attempt without a password, so nothing is remembered and the saved
    // passwords are not even asked for.
    Outcome outcome = authorize(*batch, "/x/open.zip", std::nullopt, [](const std::optional<QString>&) {});
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.password);
    EXPECT_TRUE(batch->keys().isEmpty());
    EXPECT_TRUE(savedAsked.isEmpty());

    book = {QStringLiteral("saved")};
    outcome = authorize(*batch, "/x/locked.zip", std::nullopt, body("saved"));
    EXPECT_EQ(outcome.password, QStringLiteral("saved"));
    EXPECT_TRUE(prompts.empty());
    ASSERT_EQ(used.size(), 1u);
    // The password came from the saved ones, so its use is reported but with no request to save it
    // again.
    EXPECT_FALSE(used[0].save);
}

// The memory holds eight passwords. After pw1 to pw9 in turn, pw9 is in front and pw1 has been
// dropped.
TEST_F(AuthorizeTest, TheNinthPasswordDropsTheOldest) {
    auto batch = makeBatch();
    for (int i = 1; i <= 9; ++i) {
        const QString password = QStringLiteral("pw%1").arg(i);
        ASSERT_FALSE(authorize(*batch, "/x/a.zip", password, body(password)).error);
    }
    EXPECT_EQ(batch->keys(), (QStringList{"pw9", "pw8", "pw7", "pw6", "pw5", "pw4", "pw3", "pw2"}));
    EXPECT_EQ(batch->temporaryKeyCount, 8);
}

// The limit for remembering is 4096 characters. One character more still opens the archive and is
// returned, but it is neither kept nor reported, even though the answer asked to save it.
TEST_F(AuthorizeTest, AnOverlongPasswordIsReturnedButNotKept) {
    auto batch = makeBatch();
    const QString longest = QString(4096, QLatin1Char('k'));
    const QString tooLong = QString(4097, QLatin1Char('k'));
    answers = {BatchPasswordDecision::use(tooLong, true)};
    Outcome outcome = authorize(*batch, "/x/a.zip", std::nullopt, body(tooLong));
    EXPECT_EQ(outcome.password, tooLong);
    EXPECT_TRUE(batch->keys().isEmpty());
    EXPECT_TRUE(used.empty());

    answers = {BatchPasswordDecision::use(longest, false)};
    outcome = authorize(*batch, "/x/b.zip", std::nullopt, body(longest));
    EXPECT_EQ(batch->keys(), QStringList{longest});
    // The answer said not to save, and the use is reported all the same; the save flag is passed
    // along and doesn't decide whether the call is made.
    EXPECT_EQ(used.size(), 1u);
}

// Only the worker's own password text asks for a password: an error that
// merely names a password file, or the worker's fallback text, comes back
// as it is, at once.
TEST_F(AuthorizeTest, OtherErrorsReturnAtOnceWithoutAPrompt) {
    const char* errors[] = {"无法读取 password.txt：权限不足", "归档操作失败（2），请确认格式和口令。",
                            "Encrypted headers are damaged"};
    for (const char* text : errors) {
        auto batch = makeBatch();
        // Filled so that there would be something to try: if the batch took one of these errors
        // for a wrong password, savedAsked would show it.
        book = {QStringLiteral("S")};
        Outcome real =
            authorize(*batch, "/x/a.zip", QStringLiteral("pw"),
                      [text](const std::optional<QString>&) { throw tessiva::ArchiveIPCError(text); });
        EXPECT_EQ(real.message(), QString::fromUtf8(text));
        EXPECT_TRUE(prompts.empty()) << text;
        EXPECT_TRUE(savedAsked.isEmpty()) << text;
    }
}

TEST_F(AuthorizeTest, SkipAndCancelFromThePrompt) {
    auto batch = makeBatch();
    answers = {BatchPasswordDecision::skip()};
    Outcome outcome = authorize(*batch, "/x/a.zip", std::nullopt, body("right"));
    EXPECT_TRUE(outcome.skipped());
    // Skipping ends this archive only and the batch stays usable, whereas cancelling below stops
    // the batch as a whole.
    EXPECT_FALSE(batch->stopped());

    answers = {BatchPasswordDecision::cancel()};
    outcome = authorize(*batch, "/x/b.zip", std::nullopt, body("right"));
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(batch->stopped());
    // Cancelling at the prompt is not a quiet end; that flag is for cancelAll, as the last test
    // shows.
    EXPECT_FALSE(batch->quietExit());
    // A stopped batch ends every later attempt before it starts.
    tried.clear();
    // Even the right password is not tried, so the cancellation must come from the stopped batch
    // and not from a failed attempt.
    outcome = authorize(*batch, "/x/c.zip", QStringLiteral("right"), body("right"));
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(tried.isEmpty());
}

// Quitting reaches the running batch: the attempt that runs now is
// cancelled (the body sees its task cancelled), and the run ends quietly.
TEST_F(AuthorizeTest, CancelAllEndsTheRunningAttemptQuietly) {
    auto batch = makeBatch();
    // Atomic because the body sets them on its own thread while the test polls from the event
    // loop.
    std::atomic<bool> started{false}, sawCancel{false};
    Outcome attempt;
    std::optional<BatchReport> report;
    batch->run(
        {"/x/a.zip", "/x/b.zip"}, nullptr, nullptr,
        [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
            batch->authorize(
                archive, std::nullopt, nullptr,
                [&](const std::optional<QString>&) {
                    started = true;
                    while (!tessiva::Task::isCancelled()) QThread::msleep(2);
                    sawCancel = true;
                    // Leaves the way a cancelled worker does, so the attempt ends with a
                    // cancellation and not with an ordinary error.
                    throw tessiva::CancellationError();
                },
                [&, finished](std::exception_ptr error, std::optional<QString>) {
                    attempt.error = error;
                    attempt.done = true;
                    // Hands the result back to the run, which waits for it before it goes on or
                    // ends.
                    finished(error);
                });
        },
        [&](BatchReport result) { report = std::move(result); });
    EXPECT_EQ(ArchiveBatch::activeCount(), 1);
    // Cancelling before the body has started would end the attempt without showing that a running
    // task is reached.
    ASSERT_TRUE(batchtest::waitFor([&] { return started.load(); }));
    EXPECT_TRUE(batch->attemptRunning());
    ArchiveBatch::cancelAll();
    ASSERT_TRUE(batchtest::waitFor([&] { return report.has_value(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(attempt.cancelled());
    EXPECT_TRUE(batch->stopped());
    EXPECT_TRUE(batch->quietExit());
    EXPECT_TRUE(report->quiet);
    EXPECT_TRUE(report->cancelled);
    // The second archive never started, yet it is listed as skipped along with the first, so the
    // report accounts for both.
    EXPECT_EQ(report->skipped, (QStringList{"/x/a.zip", "/x/b.zip"}));
    // The count covers all batches at once, so a finished run has to take itself off; here it goes
    // from 1 back to 0.
    EXPECT_EQ(ArchiveBatch::activeCount(), 0);
}
