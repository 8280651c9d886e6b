// A save killed with SIGKILL at points spread over its whole run: the archive
// is always either the old or the new file, whole, and the next start
// removes what the killed save left behind.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "EditingFixtures.h"

namespace {

QByteArray digest(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

QString program() { return fixtures::binPath("WorkspaceSaveKill"); }

}  // namespace

TEST(SaveKillHeavy, AKilledSaveLeavesTheOldOrTheNewArchiveWholeAndTheNextStartCleansUp) {
    QTemporaryDir dir;
    // An archive big enough that a save takes a while: many members for the
    // checking listing, incompressible bytes for the copy.
    fixtures::Members members;
    QByteArray block(64 * 1024, 0);
    uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) {
        for (char& c : block) {
            seed = seed * 1103515245u + 12345u;
            c = char(seed >> 24);
        }
        members.emplace_back(QStringLiteral("data/part%1.bin").arg(i, 4, 10, QChar('0')), block);
    }
    const QString original = fixtures::makeZip(dir.path(), "pristine.zip", members);
    const QString copy = QDir(dir.path()).filePath("scratch/archive.zip");
    QDir().mkpath(QFileInfo(copy).path());
    ASSERT_TRUE(QFile::copy(original, copy));
    editing::toolOutput("7zz", {"d", "-bd", copy, "data/part0007.bin"});
    const QByteArray oldDigest = digest(original), newDigest = digest(copy);
    ASSERT_NE(oldDigest, newDigest);

    const QString archive = QDir(dir.path()).filePath("archive.zip");
    auto reset = [&] {
        QFile::remove(archive);
        ASSERT_TRUE(QFile::copy(original, archive));
    };
    auto start = [&](QProcess& save) {
        save.start(program(), {"save", fixtures::realWorker(), archive, copy});
        ASSERT_TRUE(save.waitForStarted());
        ASSERT_TRUE(save.waitForReadyRead(10000));  // past start-up, at the save itself
    };

    // One whole save, to know how long one takes.
    reset();
    QElapsedTimer timer;
    QProcess whole;
    start(whole);
    timer.start();
    ASSERT_TRUE(whole.waitForFinished(60000));
    const qint64 duration = std::max<qint64>(timer.elapsed(), 20);
    ASSERT_EQ(whole.exitCode(), 0) << whole.readAllStandardError().toStdString();
    ASSERT_EQ(digest(archive), newDigest);

    int leftBehind = 0, old = 0, replaced = 0;
    const int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        reset();
        QProcess save;
        start(save);
        QElapsedTimer wait;
        wait.start();
        const qint64 delay = duration * round / rounds;
        while (wait.elapsed() < delay && save.state() == QProcess::Running) save.waitForFinished(1);
        if (save.state() == QProcess::Running) ::kill(pid_t(save.processId()), SIGKILL);
        save.waitForFinished(10000);

        const QByteArray now = digest(archive);
        EXPECT_TRUE(now == oldDigest || now == newDigest)
            << "the archive is neither the old nor the new file";
        (now == oldDigest ? old : replaced)++;
        if (!editing::saveStagesIn(dir.path()).isEmpty()) ++leftBehind;

        // The next start.
        QProcess sweep;
        sweep.start(program(), {"sweep"});
        ASSERT_TRUE(sweep.waitForFinished(30000));
        EXPECT_EQ(sweep.exitCode(), 0);
        EXPECT_TRUE(editing::saveStagesIn(dir.path()).isEmpty()) << "a stage stayed after the next start";
        EXPECT_TRUE(editing::saveReceipts().isEmpty()) << "a receipt stayed after the next start";
        editing::expectIntact(archive);
    }
    EXPECT_GT(leftBehind, 0) << "no kill landed inside a save";
    RecordProperty("old", old);
    RecordProperty("replaced", replaced);
    RecordProperty("stagesLeft", leftBehind);
}
