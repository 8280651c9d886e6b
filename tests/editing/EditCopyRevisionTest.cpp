// Revisions and the export of edit copies on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <thread>

#include "EditingTestSupport.h"
#include "editing/EditCopyRevision.h"
#include "editing/EditedCopyText.h"
#include "editing/ExportedEditCopy.h"

using namespace halvern;
using editcopies::readAll;
using editcopies::writeAll;

namespace {

// Checks on real files that a revision changes with every tested kind of change, and that an
// export is a complete snapshot bound to the revisions of both its ends. Each test gets a fresh
// temporary folder, puts a copy in it and usually exports into a subfolder "out". The exported
// object keeps the copy's revision and that of the saved file, and covers() relies on both. Failed
// and cancelled exports are judged by listing the target folder, which must be empty again.
class EditCopyRevisionTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Lists hidden and system entries too, so a leftover stage folder or a dangling link is
    // counted as well.
    QStringList names(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    QTemporaryDir dir;
};

// The values sit at the edges of their types: the inode is above the signed 64-bit maximum of
// 9223372036854775807, one time is negative, and 999999999 is the largest nanosecond part.
const nlohmann::json kRevision = {{"device", 66311},
                                  {"inode", 18446744073709551000ull},
                                  {"size", 12},
                                  {"modifiedSeconds", 1700000000},
                                  {"modifiedNanos", 123},
                                  {"changedSeconds", -5},
                                  {"changedNanos", 999999999}};

}  // namespace

TEST_F(EditCopyRevisionTest, JsonRoundTripsAndRefusesAMissingOrMistypedKey) {
    const std::optional<EditCopyRevision> revision = EditCopyRevision::fromJson(kRevision);
    ASSERT_TRUE(revision);
    EXPECT_EQ(revision->inode, 18446744073709551000ull);
    EXPECT_EQ(revision->changedSeconds, -5);
    EXPECT_EQ(EditCopyRevision::fromJson(revision->toJson()), revision);
    EXPECT_EQ(revision->toJson().size(), 7u);
    for (const char* key :
         {"device", "inode", "size", "modifiedSeconds", "modifiedNanos", "changedSeconds", "changedNanos"}) {
        SCOPED_TRACE(key);
        nlohmann::json missing = kRevision;
        missing.erase(key);
        EXPECT_FALSE(EditCopyRevision::fromJson(missing));
        // A plain nlohmann conversion to an integer would turn 1.5 into 1, so the stored type
        // itself has to be checked.
        for (const nlohmann::json& wrong :
             {nlohmann::json("12"), nlohmann::json(1.5), nlohmann::json(nullptr), nlohmann::json::array({1}),
              nlohmann::json(true)}) {
            nlohmann::json mistyped = kRevision;
            mistyped[key] = wrong;
            EXPECT_FALSE(EditCopyRevision::fromJson(mistyped)) << wrong.dump();
        }
    }
    // Out of range of the field types.
    nlohmann::json negative = kRevision;
    // Converted unchecked to an unsigned 64-bit number, -1 would become 18446744073709551615, a
    // plausible inode.
    negative["inode"] = -1;
    EXPECT_FALSE(EditCopyRevision::fromJson(negative));
    nlohmann::json huge = kRevision;
    // The largest unsigned 64-bit value; squeezed into a signed field it would read as -1.
    huge["size"] = 18446744073709551615ull;
    EXPECT_FALSE(EditCopyRevision::fromJson(huge));
    EXPECT_FALSE(EditCopyRevision::fromJson(nlohmann::json::array()));
}

TEST_F(EditCopyRevisionTest, EveryKindOfChangeGivesANewRevision) {
    const QString file = path("copy.txt");
    writeAll(file, "first");
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The changes run in this order on the same file and add up. An ASSERT inside one of these
    // lambdas leaves only the lambda, so the loop still compares the revisions afterwards.
    const std::vector<Change> changes = {
        {"write", [&] { ASSERT_EQ(editcopies::writeFromAnotherProcess(file, "second"), 0); }},
        {"rename over",
         [&] {
             // The file already reads "second" from the step before, so its size stays at 6 bytes
             // and only the inode and the times can show the change.
             writeAll(path("other.txt"), "second");
             ASSERT_EQ(::rename(QFile::encodeName(path("other.txt")).constData(),
                                QFile::encodeName(file).constData()),
                       0);
         }},
        {"chmod",
         [&] {
             // A mode change leaves inode, size and modification time alone; only the change time
             // moves. The same holds for the attribute below.
             ASSERT_EQ(QProcess::execute("chmod", {"0640", file}), 0);
         }},
        {"setfattr",
         [&] {
             ASSERT_EQ(QProcess::execute("setfattr", {"-n", "user.t", "-v", "1", file}), 0);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::optional<EditCopyRevision> before = EditCopyRevision::of(file);
        ASSERT_TRUE(before);
        EXPECT_EQ(EditCopyRevision::of(file), before);  // stable while nothing happens
        change.apply();
        const std::optional<EditCopyRevision> after = EditCopyRevision::of(file);
        ASSERT_TRUE(after);
        EXPECT_NE(after, before);
    }
    // A link (even to a regular file) and a folder have none.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(path("link")).constData()), 0);
    // The link's target does have a revision, so a lookup that followed links would wrongly return
    // one.
    EXPECT_FALSE(EditCopyRevision::of(path("link")));
    EXPECT_FALSE(EditCopyRevision::of(dir.path()));
    EXPECT_FALSE(EditCopyRevision::of(path("missing")));
}

TEST_F(EditCopyRevisionTest, ExportNamesTheSnapshotWithTheFirstFreeCounter) {
    struct Case {
        QString copy;
        QStringList existing;
        QString expected;
    };
    // 120 two-byte characters, an "e" and a two-byte accent make 243 bytes, 247 with ".txt", so
    // the name still fits into 255.
    const QString longBase = QString(120, QChar(0x00e9)) + QStringLiteral("e\u0301");  // ends in a cluster
    // The first candidate is the bare name and the counter starts at 2, before the extension: with
    // "report.txt" and "report 2.txt" taken, the third candidate "report 3.txt" is used.
    const std::vector<Case> cases = {
        {"report.txt", {"report.txt", "report 2.txt"}, "report 3.txt"},
        {"notes", {"notes"}, "notes 2"},
        {"Makefile", {}, "Makefile"},
        {"Makefile", {"Makefile"}, "Makefile 2"},
        {longBase + ".txt", {}, ExportedEditCopy::candidateName(longBase + ".txt", 1)},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy.toStdString());
        // Numbered folders keep the rounds apart; otherwise the first "Makefile" export would
        // occupy the name in the next round.
        const QString source = path(QString("src%1/").arg(++round) + c.copy);
        writeAll(source, "content");
        const QString folder = path(QString("out%1").arg(round));
        QDir().mkpath(folder);
        for (const QString& name : c.existing)
            writeAll(QDir(folder).filePath(name), "existing " + name.toUtf8());
        const ExportedEditCopy exported = ExportedEditCopy::exportCopy(source, folder, [](double) {});
        EXPECT_EQ(QFileInfo(exported.destination).fileName(), c.expected);
        EXPECT_EQ(readAll(exported.destination), "content");
        for (const QString& name : c.existing)
            EXPECT_EQ(readAll(QDir(folder).filePath(name)), "existing " + name.toUtf8());
        EXPECT_EQ(names(folder).size(), c.existing.size() + 1);  // no stage folder left
    }
    // A name of more than 255 bytes keeps " 2.txt" and loses whole characters only.
    const QString name = QString(130, QChar(0x00e9)) + ".txt";  // 264 bytes
    // Of the 255 bytes, ".txt" leaves 251, room for 125 whole characters (250 bytes); " 2.txt"
    // leaves 249, room for 124.
    for (int n : {1, 2}) {
        const QString trimmed = ExportedEditCopy::candidateName(name, n);
        EXPECT_LE(trimmed.toUtf8().size(), 255);
        EXPECT_TRUE(trimmed.endsWith(n == 1 ? QString(".txt") : QString(" 2.txt"))) << trimmed.toStdString();
        // With the suffix removed and the text split at each whole character, anything left over
        // would be a damaged one.
        EXPECT_TRUE(QString(trimmed)
                        .remove(n == 1 ? ".txt" : " 2.txt")
                        .split(QChar(0x00e9), Qt::SkipEmptyParts)
                        .isEmpty());
    }
    const QString cluster = ExportedEditCopy::candidateName(
        QString(126, QChar(0x00e9)) + QStringLiteral("e\u0301e\u0301.txt"), 2);
    EXPECT_FALSE(cluster.contains(QStringLiteral("e ")));  // no "e" left without its accent
}

// The checkpoints also come while the copy's flush takes its time (a cancel must reach it), so
// an empty copy reports its start again until it is whole, and 1 only at the end.
TEST_F(EditCopyRevisionTest, AnEmptyCopyReportsItsStartUntilItsLastCheckpoint) {
    writeAll(path("empty.txt"), "");
    QDir().mkpath(path("out"));
    std::vector<double> seen;
    const ExportedEditCopy exported =
        ExportedEditCopy::exportCopy(path("empty.txt"), path("out"), [&](double f) { seen.push_back(f); });
    // At least one report of the start and the final one.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), 1.0);
    seen.pop_back();
    // Every report before the last must be exactly 0, as in 0, 0, 1. A fraction computed as 0/0
    // would be NaN, which this count would miss.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0.0), std::ptrdiff_t(seen.size()));
    EXPECT_EQ(QFileInfo(exported.destination).size(), 0);
}

TEST_F(EditCopyRevisionTest, ACopyRewrittenDuringTheExportFailsAndLeavesNothing) {
    const QString copy = path("big.bin");
    writeAll(copy, QByteArray(8 << 20, 'a'));
    QDir().mkpath(path("out"));
    // A writer beside the test replaces the copy when the export reports all bytes copied (the
    // reports in between come at the caller's pace, so a small copy may have none), before the
    // export proves the copy unchanged.
    std::atomic<bool> go{false};
    std::atomic<bool> replaced{false};
    // The two flags form a handshake: go releases the writer, replaced lets the export continue,
    // so the swap falls at the same point in every run.
    std::thread writer([&] {
        while (!go) std::this_thread::yield();
        // The replacement is just as long as the original, so the size can't reveal it. It is
        // written under another name first and then renamed over the copy in one step.
        writeAll(path("next.bin"), QByteArray(8 << 20, 'b'));
        ::rename(QFile::encodeName(path("next.bin")).constData(), QFile::encodeName(copy).constData());
        replaced = true;
    });
    try {
        ExportedEditCopy::exportCopy(copy, path("out"), [&](double f) {
            // exchange() returns the old value, so only the first report of 1 starts the writer
            // and waits for it.
            if (f == 1 && !go.exchange(true))
                while (!replaced) std::this_thread::yield();
        });
        // Not a fatal failure: returning here would destroy a thread that is still joinable, which
        // ends the whole program.
        ADD_FAILURE() << "the export went through";
    } catch (const ExportError& error) {
        // The message says that the copy is still being saved and the export should be retried;
        // another ExportError would not do.
        EXPECT_EQ(error.message(), editedCopyText("编辑副本仍在保存，请重试导出。"));
    }
    writer.join();
    EXPECT_TRUE(names(path("out")).isEmpty());
}

TEST_F(EditCopyRevisionTest, ALinkIsRefusedAndACancelLeavesNothing) {
    writeAll(path("real.txt"), "x");
    // The relative target resolves from the link's own folder, so the link is a working one and is
    // refused for being a link.
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(path("link.txt")).constData()), 0);
    QDir().mkpath(path("out"));
    EXPECT_THROW(ExportedEditCopy::exportCopy(path("link.txt"), path("out"), [](double) {}),
                 std::system_error);
    // A type unrelated to std::exception: the export has to clean up after whatever its callback
    // throws and pass it on unchanged.
    struct Cancelled {};
    EXPECT_THROW(ExportedEditCopy::exportCopy(path("real.txt"), path("out"),
                                              [](double f) {
                                                  // Thrown at the last report, when all the bytes are
                                                  // already there to be cleared away.
                                                  if (f >= 1.0) throw Cancelled{};
                                              }),
                 Cancelled);
    EXPECT_TRUE(names(path("out")).isEmpty());
}

TEST_F(EditCopyRevisionTest, CoversOnlyWhileCopyAndExportAreUnchanged) {
    const QString copy = path("c.txt");
    writeAll(copy, "one");
    QDir().mkpath(path("out"));
    auto exportNow = [&] { return ExportedEditCopy::exportCopy(copy, path("out"), [](double) {}); };
    ExportedEditCopy exported = exportNow();
    EXPECT_TRUE(exported.covers(EditCopyRevision::of(copy)));
    // No revision means that the copy is gone or no longer a regular file, which no export covers.
    EXPECT_FALSE(exported.covers(std::nullopt));
    // "two" is as long as "one", so an equal size must not count as unchanged.
    ASSERT_EQ(editcopies::writeFromAnotherProcess(copy, "two"), 0);
    EXPECT_FALSE(exported.covers(EditCopyRevision::of(copy)));

    // The earlier export still holds "c.txt", so this one becomes "c 2.txt" and the next "c
    // 3.txt".
    exported = exportNow();
    ASSERT_TRUE(exported.covers(EditCopyRevision::of(copy)));
    // Only the copy's revision is passed in, so covers() has to look up the saved file's current
    // state itself.
    ASSERT_EQ(editcopies::writeFromAnotherProcess(exported.destination, "edited export"), 0);
    EXPECT_FALSE(exported.covers(EditCopyRevision::of(copy)));

    exported = exportNow();
    ASSERT_TRUE(exported.covers(EditCopyRevision::of(copy)));
    ASSERT_TRUE(QFile::remove(exported.destination));
    EXPECT_FALSE(exported.covers(EditCopyRevision::of(copy)));
}

TEST_F(EditCopyRevisionTest, ModeTimesAndAttributesArriveOnTheExport) {
    const QString copy = path("meta.txt");
    writeAll(copy, "metadata");
    ASSERT_EQ(QProcess::execute("setfattr", {"-n", "user.orvane", "-v", "kept", copy}), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0640), 0);
    // All nine decimals are set, so a time cut to seconds or microseconds on the way would show
    // below.
    ASSERT_EQ(QProcess::execute("touch", {"-d", "2021-03-04 05:06:07.123456789", copy}), 0);
    QDir().mkpath(path("out"));
    const ExportedEditCopy exported = ExportedEditCopy::exportCopy(copy, path("out"), [](double) {});
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(exported.destination).constData(), &b), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(b.st_mode & 07777, 0640u);
    EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
    EXPECT_EQ(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
    char value[16] = {};
    const ssize_t size =
        ::getxattr(QFile::encodeName(exported.destination).constData(), "user.orvane", value, sizeof value);
    // getxattr() returns -1 when the attribute is missing; clamped to 0, that gives an empty value
    // and a plain mismatch. The value comes without a terminating zero, hence the explicit length.
    EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(size, 0))), "kept");
    EXPECT_EQ(exported.source, EditCopyRevision::of(copy));
    // Setting mode, times or attributes moves the change time, so this holds only if the saved
    // revision is taken after the last step that touches the export.
    EXPECT_EQ(exported.saved, EditCopyRevision::of(exported.destination));
}
