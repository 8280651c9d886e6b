/*
 * Checks the stamp by which a file on disk is recognised as unchanged: size, modification time and
 * file number. The tests take a stamp, alter the file in a controlled way and compare with a
 * second stamp. Modification times are set explicitly, so that the outcome does not depend on how
 * quickly the steps follow each other.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "EditingFixtures.h"
#include "workspace/model/FileStamp.h"

using halvern::FileStamp;

namespace {

// Sets access and modification time alike, in whole seconds.
void setModificationTime(const QString& path, time_t seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

}  // namespace

TEST(FileStampTest, AMissingFileHasAnEmptyStampThatDiffersFromAnyFile) {
    QTemporaryDir dir;
    const FileStamp missing = FileStamp::of(dir.filePath("nothing"));
    EXPECT_FALSE(missing.size || missing.date || missing.number);
    EXPECT_EQ(missing, FileStamp::of(dir.filePath("nothing either")));
    editing::writeFile(dir.filePath("file"), "");
    // An empty file also has size 0, so the time and the number must tell it from a missing one.
    EXPECT_NE(missing, FileStamp::of(dir.filePath("file")));
}

TEST(FileStampTest, TheSameUnchangedFileStampsEqual) {
    QTemporaryDir dir;
    editing::writeFile(dir.filePath("a"), "content");
    const FileStamp first = FileStamp::of(dir.filePath("a"));
    EXPECT_EQ(first.size, 7);
    EXPECT_EQ(first, FileStamp::of(dir.filePath("a")));
}

TEST(FileStampTest, EachOfSizeTimeAndFileNumberTellsAChange) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    editing::writeFile(a, "content");
    setModificationTime(a, 1'600'000'000);
    const FileStamp before = FileStamp::of(a);

    // Rewritten in place with the same size: only the time tells.
    editing::writeFile(a, "CONTENT");
    // One second later than before, set by hand because both writes may fall close together.
    setModificationTime(a, 1'600'000'001);
    const FileStamp rewritten = FileStamp::of(a);
    EXPECT_EQ(rewritten.size, before.size);
    EXPECT_EQ(rewritten.number, before.number);
    EXPECT_NE(rewritten, before);

    // Replaced through a new file of the same size and time: only the number tells.
    const QString b = dir.filePath("b");
    editing::writeFile(b, "CONTENT");
    setModificationTime(b, 1'600'000'001);
    // The rename puts b's file number under a's name, while size and time were made equal
    // beforehand.
    ASSERT_EQ(::rename(QFile::encodeName(b).constData(), QFile::encodeName(a).constData()), 0);
    const FileStamp replaced = FileStamp::of(a);
    EXPECT_EQ(replaced.size, rewritten.size);
    EXPECT_EQ(replaced.date, rewritten.date);
    EXPECT_NE(replaced, rewritten);

    // Grown with the same time and number: the size tells.
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("!");
    file.close();
    setModificationTime(a, 1'600'000'001);
    // The size goes from 7 to 8 bytes; the time is set back after the write.
    EXPECT_NE(FileStamp::of(a), replaced);
}

TEST(FileStampTest, SubSecondTimesAreKept) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a");
    editing::writeFile(a, "x");
    // Both times lie in the same second, 0.1 and 0.6 seconds into it. A stamp cut to whole seconds
    // would find them equal.
    const struct timespec first[2] = {{1'600'000'000, 100'000'000}, {1'600'000'000, 100'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(a).constData(), first, 0), 0);
    const FileStamp early = FileStamp::of(a);
    const struct timespec second[2] = {{1'600'000'000, 600'000'000}, {1'600'000'000, 600'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(a).constData(), second, 0), 0);
    EXPECT_NE(FileStamp::of(a), early);
}
