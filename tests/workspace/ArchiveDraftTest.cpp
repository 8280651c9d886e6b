/*
 * Tests how an edited zip gets back into its place. A draft pairs the archive with a working copy
 * and a stamp of the archive; the copy is made, edited, and then published over the archive. The
 * fixture builds a fresh archive and draft for each test, and the tests change, remove, link or
 * lock the archive between those steps to see the publish succeed, refuse, wait or be cancelled.
 * The stamp has to be that of the archive the copy is made from, since a mismatch counts as a
 * change made elsewhere. The last test covers stages left by a dead process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "EditingFixtures.h"
#include "maintenance/ArchiveMaintenanceStore.h"
#include "protocol/Cancellation.h"
#include "workspace/model/ArchiveDraft.h"

using halvern::ArchiveDraft;
using halvern::FileStamp;
using halvern::SaveGate;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// equal.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An archive, its working copy made by prepare() and then changed with 7zz.
class ArchiveDraftTest : public ::testing::Test {
protected:
    // The stamp is taken last, from the finished archive, because draft.base must describe the
    // very file that prepare() will copy. The copy goes into a subfolder, apart from the stages
    // that the tests look for in dir itself.
    void SetUp() override {
        halvern::ArchiveClient::setWorkerProgram(fixtures::realWorker());
        source = fixtures::makeZip(dir.path(), "orig.zip", {{"keep.txt", "keep"}, {"old.txt", "old"}});
        QDir().mkpath(dir.filePath("scratch"));
        draft = ArchiveDraft{source, dir.filePath("scratch/orig.zip"), FileStamp::of(source)};
    }
    // The worker program is set through a static call and would outlive the fixture, so it is
    // cleared for the tests that follow.
    void TearDown() override { halvern::ArchiveClient::setWorkerProgram({}); }

    // The working copy with "old.txt" deleted.
    void editCopy() {
        // The copy must exist before 7zz can edit it. A later listing of the archive without
        // old.txt then shows that the edited bytes arrived.
        draft.prepare();
        editing::toolOutput("7zz", {"d", "-bd", draft.copy, "old.txt"});
    }
    // Runs publish with a cancellation token the test holds.
    std::exception_ptr publish(const tessiva::CancellationToken& token = {}, SaveGate* gate = nullptr) {
        // The exception is handed back as a value because this also runs on a std::thread, where
        // an escaping exception would end the process. Null means success.
        try {
            // The token travels in the task's context and not as an argument, so the draft has to
            // publish inside this lambda.
            tessiva::Task::cancellationContext().withValue(token, [&] { draft.publish(std::nullopt, gate); });
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    static QString message(std::exception_ptr error) { return halvern::WorkspaceModel::describe(error); }

    QTemporaryDir dir;
    QString source;
    ArchiveDraft draft;
};

}  // namespace

TEST_F(ArchiveDraftTest, PrepareCopiesOnceAndRefusesAChangedArchive) {
    draft.prepare();
    EXPECT_EQ(editing::toolListing(draft.copy), (QStringList{"keep.txt", "old.txt"}));
    // A second prepare does nothing, even once the archive has changed.
    editing::writeFile(dir.filePath("other.zip"), "x");
    fixtures::makeZip(dir.path(), "orig.zip", {{"changed.txt", "c"}});
    draft.prepare();
    // Had the second call copied again, changed.txt would be listed here.
    EXPECT_EQ(editing::toolListing(draft.copy), (QStringList{"keep.txt", "old.txt"}));

    // This draft keeps the stamp from SetUp, which no longer fits the rewritten archive, and names
    // a new copy path, so no earlier copy lets prepare() return early.
    ArchiveDraft stale{source, dir.filePath("scratch/second.zip"), draft.base};
    try {
        stale.prepare();
        ADD_FAILURE() << "a changed archive was copied";
    } catch (const tessiva::ArchiveIPCError& error) {
        EXPECT_EQ(QString::fromStdString(error.message()),
                  QStringLiteral("压缩包已被其他应用修改，请重新载入。"));
    }
    EXPECT_FALSE(QFile::exists(stale.copy));
}

TEST_F(ArchiveDraftTest, APublishReplacesTheArchiveKeepsItsModeAndLeavesNoStage) {
    // A new file gets 0644 under the common umask 022, so finding 0640 after the publish shows
    // that the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    // Stamped again after the chmod, so that the base describes the archive as it stands when the
    // copy is made.
    draft.base = FileStamp::of(source);
    editCopy();
    const QByteArray copyBytes = [&] {
        QFile f(draft.copy);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_EQ(publish(), nullptr);
    QFile result(source);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), copyBytes);
    EXPECT_EQ(editing::modeOf(source), mode_t(0640));
    EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty());
    EXPECT_TRUE(editing::saveReceipts().isEmpty());
    EXPECT_TRUE(QFile::exists(draft.copy)) << "the working copy is never consumed";
}

// A write-back's publish takes the working copy into its stage instead of copying it: the
// archive gets its bytes and keeps its mode, and a refusal still leaves the archive as it was.
TEST_F(ArchiveDraftTest, AConsumingPublishMovesTheCopyAndRefusesAlike) {
    for (const bool changedElsewhere : {false, true}) {
        SCOPED_TRACE(changedElsewhere ? "changed elsewhere" : "unchanged");
        source = fixtures::makeZip(dir.path(), "orig.zip", {{"keep.txt", "keep"}, {"old.txt", "old"}});
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
        // prepare() does nothing for a draft that already has its copy, so the path is cleared
        // before each round.
        QFile::remove(draft.copy);
        draft.base = FileStamp::of(source);
        editCopy();
        const QByteArray copyBytes = fileBytes(draft.copy);
        // The archive is replaced after the stamp and the copy were made, which is the conflict a
        // publish has to notice. The bytes read next are therefore the other writer's, and those
        // must survive.
        if (changedElsewhere) fixtures::makeZip(dir.path(), "orig.zip", {{"theirs.txt", "t"}});
        const QByteArray before = fileBytes(source);
        std::exception_ptr error;
        try {
            draft.publishConsuming(std::nullopt);
        } catch (...) {
            error = std::current_exception();
        }
        if (changedElsewhere) {
            EXPECT_EQ(message(error),
                      QStringLiteral("原文件已在别处修改。你的改动仍保留，可另存副本或放弃修改。"));
            EXPECT_EQ(fileBytes(source), before);
        } else {
            ASSERT_EQ(error, nullptr) << message(error).toStdString();
            EXPECT_EQ(fileBytes(source), copyBytes);
            EXPECT_EQ(editing::modeOf(source), mode_t(0640));
        }
        // The copy is gone in both rounds, after the refusal too, whereas publish() leaves it in
        // place.
        EXPECT_FALSE(QFile::exists(draft.copy));
        EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty());
        EXPECT_TRUE(editing::saveReceipts().isEmpty());
    }
}

// A write-back's working copy may be a second name of the archive's file: the worker's edit
// replaces that name with its result, so the archive stays byte for byte as it was until the
// publish puts the result in its place.
TEST_F(ArchiveDraftTest, ALinkedWorkingCopyLeavesTheArchiveUntilThePublish) {
    const QByteArray before = fileBytes(source);
    draft.prepareLinked();
    EXPECT_EQ(fileBytes(draft.copy), before);
    editing::writeFile(dir.filePath("input/new.txt"), "new");
    halvern::ArchiveClient::put({dir.filePath("input/new.txt")}, QString(), draft.copy, std::nullopt);
    EXPECT_EQ(fileBytes(source), before);
    // Adding the second name and then replacing it must not count as a change of the archive, or
    // the publish below would be refused as a conflict.
    EXPECT_EQ(FileStamp::of(source), draft.base);
    draft.publishConsuming(std::nullopt);
    EXPECT_EQ(editing::memberBytes(source, "new.txt"), QByteArray("new"));
    EXPECT_EQ(editing::memberBytes(source, "keep.txt"), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(draft.copy));
}

TEST_F(ArchiveDraftTest, EveryRefusalLeavesTheArchiveAndNoStage) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        QString expected;
    };
    const QString brokenText = QStringLiteral("not an archive");
    const Case cases[] = {
        {"changed elsewhere",
         [&] {
             fixtures::makeZip(dir.path(), "orig.zip", {{"theirs.txt", "t"}});
         },
         QStringLiteral("原文件已在别处修改。你的改动仍保留，可另存副本或放弃修改。")},
        {"removed", [&] { QFile::remove(source); }, QStringLiteral("原压缩包已移动，或无法读取。")},
        {"a link now",
         [&] {
             // The bytes reached through the link are still the original ones, so this refusal is
             // about the kind of file found at the path and not about its content.
             QFile::rename(source, dir.filePath("moved.zip"));
             QFile::link(dir.filePath("moved.zip"), source);
         },
         QStringLiteral("原压缩包已移动，或无法读取。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        source = fixtures::makeZip(dir.path(), "orig.zip", {{"keep.txt", "keep"}, {"old.txt", "old"}});
        // QFile::rename does not overwrite an existing target, so a moved.zip from an earlier
        // round would make the link case fail to set up.
        QFile::remove(dir.filePath("moved.zip"));
        QFile::remove(draft.copy);
        draft.base = FileStamp::of(source);
        editCopy();
        c.arrange();
        const QByteArray before = [&] {
            QFile f(source);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        EXPECT_EQ(message(publish()), c.expected);
        QFile after(source);
        // In the removed case both reads give an empty array.
        EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), before);
        EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty());
        EXPECT_TRUE(editing::saveReceipts().isEmpty());
        EXPECT_TRUE(QFile::exists(draft.copy));
        // Clears away the link of the last case as well, so that the next archive is made as a
        // plain file under this name.
        QFile::remove(source);
    }

    // A working copy that does not list is never written back.
    source = fixtures::makeZip(dir.path(), "orig.zip", {{"keep.txt", "keep"}});
    const QByteArray original = editing::memberBytes(source, "keep.txt");
    QFile::remove(draft.copy);
    editing::writeFile(draft.copy, brokenText.toUtf8());
    // The stamp matches the archive again, which leaves the unreadable working copy as the reason
    // to refuse.
    draft.base = FileStamp::of(source);
    EXPECT_NE(publish(), nullptr);
    EXPECT_EQ(editing::memberBytes(source, "keep.txt"), original);
    EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty());
    EXPECT_TRUE(editing::saveReceipts().isEmpty());
}

TEST_F(ArchiveDraftTest, ALockHeldElsewhereIsWaitedForAndCancellationEndsTheWait) {
    editCopy();
    // A flock lock belongs to the open file description, so this separate open conflicts with the
    // publish even though both run in one process.
    const int holder = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // The main thread reads this flag while the save is still running, so it is atomic. outcome
    // needs no such care, as it is read after join().
    std::atomic<bool> finished{false};
    std::exception_ptr outcome;
    std::thread save([&] {
        outcome = publish();
        finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(finished) << "the save went on while the archive was locked";
    // The lock is advisory and does not keep 7zz from reading the archive.
    EXPECT_EQ(editing::toolListing(source), (QStringList{"keep.txt", "old.txt"}));
    ::flock(holder, LOCK_UN);
    save.join();
    ::close(holder);
    EXPECT_EQ(outcome, nullptr);
    EXPECT_EQ(editing::toolListing(source), QStringList{"keep.txt"});

    // Locked again, and the save cancelled while it waits.
    ArchiveDraft again{source, dir.filePath("scratch/again.zip"), FileStamp::of(source)};
    draft = again;
    draft.prepare();
    // Opened anew because the publish put another file at this path; a lock on the old descriptor
    // would hold the replaced file.
    const int second = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(second, LOCK_EX), 0);
    tessiva::CancellationToken token;
    std::thread cancelled([&] { outcome = publish(token); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The lock is still held at this point, so join() can return because the cancellation ended
    // the wait, not because the lock came free.
    token.cancel();
    cancelled.join();
    ::close(second);
    // An exception_ptr does not reveal its type, so the error is thrown again to tell a
    // cancellation from other failures.
    try {
        std::rethrow_exception(outcome);
    } catch (const tessiva::CancellationError&) {
    } catch (...) {
        ADD_FAILURE() << "not a cancellation: " << message(outcome).toStdString();
    }
    EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty());
}

TEST_F(ArchiveDraftTest, AClosedGateStopsTheRenameAndTellsWhetherItHadPassed) {
    editCopy();
    SaveGate closed;
    // close() answers whether the commit had already passed; nothing was published yet, so it is
    // false here and true for the second gate below.
    EXPECT_FALSE(closed.close());
    EXPECT_NE(publish({}, &closed), nullptr);
    EXPECT_EQ(editing::toolListing(source), (QStringList{"keep.txt", "old.txt"}));
    EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty());

    // The same draft can be published again, since the stopped attempt changed neither the archive
    // nor its stamp and left the working copy.
    SaveGate open;
    EXPECT_EQ(publish({}, &open), nullptr);
    EXPECT_TRUE(open.close()) << "the commit had passed";
    EXPECT_EQ(editing::toolListing(source), QStringList{"keep.txt"});
}

TEST_F(ArchiveDraftTest, LeftoverStagesOfEndedProcessesAreRemovedAtTheNextStart) {
    // A stage made by a process that has ended, as a crashed save leaves it:
    // recorded here, then its receipt handed to a process that is gone.
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program.
    if (child == 0) ::_exit(0);
    int status = 0;
    // Until it is waited for, an ended child stays in the process table and its pid still looks
    // alive.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const QString name =
        QStringLiteral(".orvane-save-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString stage = dir.filePath(name);
    ASSERT_EQ(::mkdir(QFile::encodeName(stage).constData(), 0700), 0);
    editing::writeFile(stage + "/orig.zip", "partial");
    tessiva::ArchiveStageReceipt::registerStage(halvern::ArchiveClient::toPath(stage));
    const QString receiptFile =
        halvern::ArchiveClient::fromPath(tessiva::userTemporaryDirectory() /
                                         std::string(tessiva::ArchiveStageReceipt::folder)) +
        "/" + name;
    QFile receiptText(receiptFile);
    ASSERT_TRUE(receiptText.open(QIODevice::ReadOnly));
    // Decoding the real receipt and changing its pid keeps the other recorded fields true to the
    // stage, so the dead owner is what sets it apart.
    auto receipt = tessiva::ArchiveStageReceipt::decode(receiptText.readAll().toStdString());
    receiptText.close();
    ASSERT_TRUE(receipt.has_value());
    receipt->pid = child;
    editing::writeFile(receiptFile, QByteArray::fromStdString(receipt->encode()));
    ASSERT_TRUE(QFileInfo::exists(stage));
    // Exactly one receipt also means that earlier tests left none behind in the shared folder.
    ASSERT_EQ(editing::saveReceipts().size(), 1);

    // A stage of this (running) process stays.
    const QString ours = dir.filePath(QStringLiteral(".orvane-save-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    ASSERT_EQ(::mkdir(QFile::encodeName(ours).constData(), 0700), 0);
    tessiva::ArchiveStageReceipt::registerStage(halvern::ArchiveClient::toPath(ours));

    // A crash right after the stage was made: its first receipt knows the
    // path and the owner only; and a receipt that was still being written.
    const QString earlyName =
        QStringLiteral(".orvane-save-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString early = dir.filePath(earlyName);
    ASSERT_EQ(::mkdir(QFile::encodeName(early).constData(), 0700), 0);
    const QString receipts = QFileInfo(receiptFile).path();
    // canonicalFilePath() gives an empty string for a path that does not exist, so the folder is
    // made first.
    const tessiva::ArchiveStageReceipt intent{
        QFileInfo(early).canonicalFilePath().toStdString(), child, 0, 0, 0, 0};
    editing::writeFile(receipts + "/" + earlyName, QByteArray::fromStdString(intent.encode()));
    // The owner's pid is part of the name: with pid 4242 it ends in ".4242.partial". The next file
    // differs in carrying the pid of this running process, and it must stay.
    editing::writeFile(receipts + "/" + earlyName + "." + QString::number(child) + ".partial", "");
    const QString livePartial = receipts + "/" + earlyName + "." + QString::number(::getpid()) + ".partial";
    editing::writeFile(livePartial, "");

    // The next start, at once: the manual pass (the automatic one waits a minute).
    halvern::ArchiveMaintenanceStore(halvern::ArchiveClient::fromPath(tessiva::userTemporaryDirectory()),
                                     QString(), QString())
        .clean(false);
    EXPECT_FALSE(QFileInfo::exists(stage));
    EXPECT_FALSE(QFileInfo::exists(early));
    EXPECT_TRUE(QFileInfo::exists(ours));
    // The two UUIDs are random, so either name may come first; sorting puts them in the order of
    // the folder listing.
    QStringList staying = {QFileInfo(ours).fileName(), QFileInfo(livePartial).fileName()};
    staying.sort();
    EXPECT_EQ(editing::saveReceipts(), staying) << "only what a running process owns stays";
    // The receipts lie in the user's temporary base, not in dir, so they would outlast this test
    // and upset the counts of others.
    QFile::remove(livePartial);
    tessiva::ArchiveStageReceipt::discard(halvern::ArchiveClient::toPath(ours));
    EXPECT_TRUE(editing::saveReceipts().isEmpty());
}
