// The manual clean of the maintenance services over the user's own folders:
// a removable old log goes and the clean is logged; a log that cannot be
// removed fails the clean with its name, and nothing is logged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>

#include "maintenance/HalvernMaintenance.h"
#include "support/RunProgram.h"

using namespace halvern;

namespace {

// Runs the real clean() on temporary state and data folders. SetUp saves and redirects the two
// variables before it asks for the log directory; a test then adds logs with a set-back change
// time, cleans, and checks which files are left and how many cleanup lines today's log holds.
// TearDown lifts an immutable flag and restores the variables.
class MaintenanceClean : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME"}) saved.append(qgetenv(name));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        logs = HalvernMaintenance::logDirectory();
        ASSERT_TRUE(QDir().mkpath(logs));
        ASSERT_EQ(::chmod(QFile::encodeName(logs).constData(), 0700), 0);
    }
    void TearDown() override {
        // An immutable file cannot be deleted, even by the superuser, so the flag must go before
        // the temporary folder is removed along with the fixture.
        if (!immutable.isEmpty()) testsupport::runProgram({"chattr", "-i", immutable.toStdString()});
        const char* names[] = {"XDG_STATE_HOME", "XDG_DATA_HOME"};
        for (int i = 0; i < 2; ++i) {
            // Null stands for a variable that was not set; it is unset again rather than left
            // empty.
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
    }
    // A log of `name` last changed `days` ago.
    QString oldLog(const QString& name, int days) {
        const QString path = logs + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000, 'l'));
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        // The time is set after the close, because writing would bring it back to now; 5 days is
        // 432,000 seconds.
        const time_t when = std::time(nullptr) - time_t(days) * 86400;
        const struct utimbuf times { when, when };
        EXPECT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
        return path;
    }
    int cleanupLines() const {
        int lines = 0;
        const QString today = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).left(10);
        QFile file(logs + QStringLiteral("/halvern-") + today + QStringLiteral(".log"));
        if (file.open(QIODevice::ReadOnly)) lines = int(file.readAll().count(" storage cleanup\n"));
        return lines;
    }

    QTemporaryDir root;
    QList<QByteArray> saved;
    QString logs;
    QString immutable;
};

TEST_F(MaintenanceClean, AManualCleanRemovesOldLogsAndIsLogged) {
    // The change time decides, not the date in the name: both names are from 2020, but the log
    // changed a day ago stays.
    const QString old = oldLog(QStringLiteral("halvern-2020-01-05.log"), 5);
    const QString recent = oldLog(QStringLiteral("halvern-2020-01-06.log"), 1);
    // Both logs hold 2,000 bytes, yet the total is 2,000 and not 4,000: the recent one is not
    // counted.
    EXPECT_EQ(HalvernMaintenance::storage().sizes().logs, 2000);
    ASSERT_NO_THROW(HalvernMaintenance::clean());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_EQ(cleanupLines(), 1);
}

TEST_F(MaintenanceClean, AFailedCleanIsPassedOnAndNotLogged) {
    const QString stuck = oldLog(QStringLiteral("halvern-2020-01-05.log"), 5);
    const QString other = oldLog(QStringLiteral("halvern-2020-01-04.log"), 6);
    const auto run = testsupport::runProgram({"chattr", "+i", stuck.toStdString()}, {.mergeErrors = true});
    if (run.status != 0) GTEST_SKIP() << "chattr +i is not available here: " << run.out;
    // Set after chattr succeeded, so TearDown has no flag to lift when the test is skipped.
    immutable = stuck;
    try {
        HalvernMaintenance::clean();
        ADD_FAILURE() << "the clean did not fail";
    } catch (const MaintenanceRemovalError& error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("halvern-2020-01-05.log")))
            << error.text().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(stuck));
    // What could go went.
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(cleanupLines(), 0);
}

}  // namespace
