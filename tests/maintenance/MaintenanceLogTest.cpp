// The daily maintenance log on real files: what one line holds, the day's
// size limit, the UTC day in the name, and the files it refuses to write to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "maintenance/HalvernMaintenance.h"

using namespace halvern;

namespace {

// Calls HalvernMaintenance::record and reads the day's file back byte for byte. Most calls pass a
// folder and a fixed time, so that both the file name and the stamp are known beforehand; the last
// test leaves both out and brackets the stamp between two clock readings. The fixture supplies a
// temporary root and the path of a log folder that does not exist yet, so a test that needs the
// folder before the first record makes it itself.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A fixed UTC moment, so the expected name and stamp do not depend on the clock or time zone of
// the machine.
const QDateTime kNoon = QDateTime(QDate(2025, 3, 9), QTime(12, 0, 0), Qt::UTC);

class MaintenanceLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ::umask(022);
        // Neither of the two levels exists at this point. The path is also what logDirectory()
        // must return once XDG_STATE_HOME is set to the state folder, which the last test relies
        // on.
        folder = root.filePath(QStringLiteral("state/OrvaneHalvern"));
    }
    QString day(const QString& date) const {
        return folder + QStringLiteral("/halvern-") + date + QStringLiteral(".log");
    }

    QTemporaryDir root;
    QString folder;
};

// The limit counts code points, not UTF-16 units: 1,023 letters and an emoji are 1,024 code points
// but 1,025 units, and all of them are kept. The stamp and the final line break come on top of the
// limit.
TEST_F(MaintenanceLog, OneLineHoldsTheStampAndTheFirst1024CodePoints) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    const struct Case {
        const char* name;
        QString message;
        QString kept;
    } cases[] = {
        {"ascii", QString(1500, QLatin1Char('a')), QString(1024, QLatin1Char('a'))},
        {"chinese", QString(1500, QChar(0x6D4B)), QString(1024, QChar(0x6D4B))},
        // The emoji's two units sit on either side of unit 1024: it is the 1024th code point and stays whole.
        {"emoji across the cut", QString(1023, QLatin1Char('a')) + emoji + QString(400, QLatin1Char('b')),
         QString(1023, QLatin1Char('a')) + emoji},
        {"emoji past the cut", QString(1024, QLatin1Char('a')) + emoji, QString(1024, QLatin1Char('a'))},
        {"line break kept", QStringLiteral("storage\ncleanup"), QStringLiteral("storage\ncleanup")},
        {"empty", QString(), QString()},
    };
    for (const Case& c : cases) {
        // record appends, so the line of the case before would otherwise still be in the file. In
        // the first case there is nothing to remove and the result is ignored.
        QFile::remove(day(QStringLiteral("2025-03-09")));
        HalvernMaintenance::record(c.message, folder, kNoon);
        EXPECT_EQ(QString::fromUtf8(readAll(day(QStringLiteral("2025-03-09")))),
                  QStringLiteral("2025-03-09T12:00:00Z ") + c.kept + QLatin1Char('\n'))
            << c.name;
    }
}

// Under the fixture's umask of 022, folders asked for with 0777 would come out as 0755 and files
// asked for with 0666 as 0644. Finding 0700 and 0600 shows that record asks for private modes
// itself, for the parent folder too.
TEST_F(MaintenanceLog, TheFolderAndTheFileAreMadePrivate) {
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
    struct stat st {};
    for (const QString& made : {root.filePath(QStringLiteral("state")), folder}) {
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &st), 0) << made.toStdString();
        // The mask drops the file type bits and keeps the permission and special bits.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made.toStdString();
    }
    ASSERT_EQ(::stat(QFile::encodeName(day(QStringLiteral("2025-03-09"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // An existing folder is used as it is.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(readAll(day(QStringLiteral("2025-03-09"))).count('\n'), 2);
}

// The size is checked before a line is written, not after. A line here is 37 bytes, so a file one
// byte below the limit takes one and ends 36 bytes above it; the second call then finds the day
// full and adds nothing.
TEST_F(MaintenanceLog, ADayTakesLinesOnlyWhileBelowItsLimit) {
    const QByteArray line = "2025-03-09T12:00:00Z storage cleanup\n";
    const struct Case {
        qint64 before;
        int linesTaken;
    } cases[] = {{0, 2}, {HalvernMaintenance::kLogDayLimit - 1, 1}, {HalvernMaintenance::kLogDayLimit, 0}};
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : cases) {
        const QString path = day(QStringLiteral("2025-03-09"));
        writeAll(path, QByteArray(c.before, 'x'));
        HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
        HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
        QByteArray expected(c.before, 'x');
        for (int i = 0; i < c.linesTaken; ++i) expected += line;
        EXPECT_EQ(readAll(path), expected) << c.before;
    }
}

TEST_F(MaintenanceLog, LinesOnEitherSideOfMidnightGoToTheirOwnDays) {
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder,
                               QDateTime(QDate(2025, 3, 9), QTime(23, 59, 59), Qt::UTC));
    HalvernMaintenance::record(QStringLiteral("local diagnostic report exported"), folder,
                               QDateTime(QDate(2025, 3, 10), QTime(0, 0, 1), Qt::UTC));
    EXPECT_EQ(readAll(day(QStringLiteral("2025-03-09"))), "2025-03-09T23:59:59Z storage cleanup\n");
    EXPECT_EQ(readAll(day(QStringLiteral("2025-03-10"))),
              "2025-03-10T00:00:01Z local diagnostic report exported\n");
    // A local time is written as its UTC moment, in the UTC day's file.
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder,
                               QDateTime(QDate(2025, 3, 10), QTime(7, 30, 0), Qt::OffsetFromUTC, 8 * 3600));
    // 07:30 at eight hours ahead of UTC is 23:30 on the day before. Lines stand in the order of
    // the calls, so this one follows the later stamp 23:59:59.
    EXPECT_EQ(readAll(day(QStringLiteral("2025-03-09"))),
              "2025-03-09T23:59:59Z storage cleanup\n2025-03-09T23:30:00Z storage cleanup\n");
}

TEST_F(MaintenanceLog, ALinkOrAForeignFileInPlaceOfTheDayReceivesNothing) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString outside = root.filePath(QStringLiteral("outside.txt"));
    writeAll(outside, "the user's own\n");
    const QString path = day(QStringLiteral("2025-03-09"));

    // The target exists and could be written, so a line would turn up in it if the link were
    // followed.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0);
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
    EXPECT_EQ(readAll(outside), "the user's own\n");
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    // This removes the link and not its target; symlink fails on a name that is already taken, so
    // the next step needs it gone.
    ASSERT_TRUE(QFile::remove(path));

    // A dangling link is not followed to create its target either.
    const QString missing = root.filePath(QStringLiteral("missing.txt"));
    ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(path).constData()), 0);
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
    EXPECT_FALSE(QFileInfo::exists(missing));
    ASSERT_TRUE(QFile::remove(path));

    writeAll(path, "someone else's\n");
    // Giving a file away needs superuser rights, and with those the file could still be written.
    // The line is kept out by the file's owner, not by its permission bits.
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 12345, 12345), 0);
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
    EXPECT_EQ(readAll(path), "someone else's\n");
    ASSERT_TRUE(QFile::remove(path));

    // A folder in place of the file, and a file in place of the folder.
    ASSERT_TRUE(QDir().mkpath(path));
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), folder, kNoon);
    EXPECT_TRUE(QFileInfo(path).isDir());
    const QString blocked = root.filePath(QStringLiteral("blocked"));
    writeAll(blocked, "not a folder\n");
    // A folder cannot be made below a plain file. record must come back without throwing, as in
    // the cases above.
    HalvernMaintenance::record(QStringLiteral("storage cleanup"), blocked + QStringLiteral("/OrvaneHalvern"),
                               kNoon);
    EXPECT_EQ(readAll(blocked), "not a folder\n");
}

TEST_F(MaintenanceLog, RecordWritesTheStateFolderOfTheUser) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(QStringLiteral("state"))));
    EXPECT_EQ(HalvernMaintenance::logDirectory(), folder);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    HalvernMaintenance::record(QStringLiteral("Finder menu enabled"));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // An ASSERT, because files[0] is read below.
    ASSERT_EQ(files.size(), 1);
    // Written just at midnight the day may have turned between the two readings.
    EXPECT_TRUE(files[0] == QStringLiteral("halvern-%1.log").arg(before.toString(Qt::ISODate).left(10)) ||
                files[0] == QStringLiteral("halvern-%1.log").arg(after.toString(Qt::ISODate).left(10)));
    const QByteArray text = readAll(folder + QLatin1Char('/') + files[0]);
    EXPECT_TRUE(text.endsWith(" Finder menu enabled\n")) << text.constData();
    // The stamp is the first 20 characters, as in 2025-03-09T12:00:00Z.
    const QDateTime stamp = QDateTime::fromString(QString::fromUtf8(text.left(20)), Qt::ISODate);
    EXPECT_TRUE(stamp.isValid());
    // Compared in whole seconds, because the stamp has no fraction: a line written at 10.8 s is
    // stamped 10, which would seem earlier than a reading taken at 10.7 s.
    EXPECT_GE(stamp.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(stamp.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
    // Without the variable the state folder under the home is used.
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(HalvernMaintenance::logDirectory(),
              QDir::homePath() + QStringLiteral("/.local/state/OrvaneHalvern"));
    // If the variable was not set at the start, it is already unset here and nothing is left to
    // restore.
    if (!saved.isNull()) qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
