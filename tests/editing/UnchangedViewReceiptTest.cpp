// View receipts on real folders: what is written, and every test of the
// proof that lets maintenance remove a copy that was only looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <ctime>

#include "EditingTestSupport.h"
#include "editing/UnchangedViewReceipt.h"
#include "protocol/ArchiveScratch.h"

using namespace halvern;
using editcopies::readAll;
using editcopies::writeAll;

namespace {

// The id of a process that the test started and that has ended.
int32_t endedProcess() {
    // The id is read between start and finish because processId() gives 0 once no process is
    // running. Waiting for the end also reaps the child, so the id no longer names a live process
    // when the caller gets it.
    QProcess process;
    process.start("true", {});
    EXPECT_TRUE(process.waitForStarted());
    const int32_t pid = int32_t(process.processId());
    EXPECT_TRUE(process.waitForFinished());
    return pid;
}

// Builds a folder for which the whole proof holds except its age: a private folder with a UUID
// name, one copy inside, a receipt value that matches both files, and an owner and viewer that
// have ended. A test then changes one fact and asks expiredCopy() again.
class UnchangedViewReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        source = QDir(dir.path()).filePath("source archive.zip");
        writeAll(source, "archive bytes");
        // The upper-case UUID name is part of the proof; the row that renames the folder to
        // not-a-uuid shows the copy being kept.
        folder = QDir(dir.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // The mode is given explicitly because it is tested too: a folder with 0750 is refused.
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        copy = QDir(folder).filePath("notes.txt");
        writeAll(copy, "member bytes");
        // The encoded URL form turns the space in the file name into %20, the same form that
        // record() is expected to write.
        receipt.source = QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded);
        // Both revisions are taken after the files are written, since any later change to either
        // file has to show up as a mismatch.
        receipt.original = *EditCopyRevision::of(source);
        receipt.filename = "notes.txt";
        receipt.initial = *EditCopyRevision::of(copy);
        receipt.owner = endedProcess();
        receipt.viewer = endedProcess();
    }
    QString receiptPath() const { return QDir(folder).filePath(UnchangedViewReceipt::name); }
    // Takes raw bytes so that rows can store receipts that encode() would not produce, such as an
    // empty or oversized one. The previous receipt is removed first so that the path is free for a
    // new file.
    void writeReceipt(const QByteArray& bytes) {
        QFile::remove(receiptPath());
        ASSERT_EQ(tessiva::ArchiveScratch::writeNew(QFile::encodeName(receiptPath()).toStdString(),
                                                    bytes.toStdString()),
                  0);
    }
    // Encodes the receipt member as it stands now, so changes to that member must come before this
    // call.
    void writeReceipt() { writeReceipt(QByteArray::fromStdString(receipt.encode())); }
    // Sets the file time to the given number of seconds before now, on the receipt unless another
    // target is named. With -h, touch changes a symbolic link itself and not the file it points
    // to, which the row with a linked receipt depends on.
    void age(int64_t seconds, const QString& target = {}) {
        const QString what = target.isEmpty() ? receiptPath() : target;
        ASSERT_EQ(
            QProcess::execute(
                "touch", {"-h", "-d", "@" + QString::number(int64_t(std::time(nullptr)) - seconds), what}),
            0);
    }

    QTemporaryDir dir;
    QString source;
    QString folder;
    QString copy;
    UnchangedViewReceipt receipt;
};

}  // namespace

TEST_F(UnchangedViewReceiptTest, RecordWritesTheSixKeysOncePrivately) {
    const EditCopyRevision original = *EditCopyRevision::of(source);
    const EditCopyRevision initial = *EditCopyRevision::of(copy);
    // Only the viewer's id is passed in; the owner is expected to be this process, as the check
    // against getpid() below shows.
    UnchangedViewReceipt::record(source, original, copy, initial, 4242);
    const QByteArray bytes = readAll(receiptPath());
    const nlohmann::json json = nlohmann::json::parse(bytes.toStdString());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    // Sorted so that the comparison tests which keys exist, not the order in which they were
    // stored.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"filename", "initial", "original", "owner", "source", "viewer"}));
    EXPECT_EQ(json["source"], QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded).toStdString());
    EXPECT_TRUE(json["source"].get<std::string>().find("source%20archive.zip") != std::string::npos);
    EXPECT_EQ(json["filename"], "notes.txt");
    EXPECT_EQ(json["owner"], int(::getpid()));
    EXPECT_EQ(json["viewer"], 4242);
    EXPECT_EQ(EditCopyRevision::fromJson(json["original"]), original);
    EXPECT_EQ(EditCopyRevision::fromJson(json["initial"]), initial);
    // The folder is already private, yet the receipt itself must also be readable and writable by
    // its owner alone.
    EXPECT_EQ(editcopies::modeOf(receiptPath()), 0600u);
    const std::optional<UnchangedViewReceipt> decoded = UnchangedViewReceipt::decode(bytes.toStdString());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->viewer, 4242);

    // Written twice: the first one stays.
    UnchangedViewReceipt::record(source, original, copy, initial, 5151);
    // Comparing all bytes is enough here: a second write would have replaced viewer 4242 with
    // 5151.
    EXPECT_EQ(readAll(receiptPath()), bytes);
    // Viewers 0 and 1 get none.
    QFile::remove(receiptPath());
    // The receipt was removed just above, so one found here could only come from this call.
    for (int32_t viewer : {0, 1}) {
        UnchangedViewReceipt::record(source, original, copy, initial, viewer);
        EXPECT_FALSE(QFileInfo::exists(receiptPath())) << viewer;
    }
}

TEST_F(UnchangedViewReceiptTest, ExpiresOnlyAfterMoreThanAWeek) {
    writeReceipt();
    // A week is 7 * 86400 = 604800 seconds, and exactly that age must still keep the copy. If the
    // clock ticks between ageing and asking, the receipt is already 604801 seconds old and may
    // rightly expire, so that measurement is thrown away and repeated.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = std::time(nullptr);
        age(604800);
        const std::optional<QString> kept = UnchangedViewReceipt::expiredCopy(folder);
        if (std::time(nullptr) != before) continue;  // the second turned: measure again
        EXPECT_FALSE(kept);
        break;
    }
    // One second past the limit needs no retry, because a clock tick only makes the receipt older.
    age(604801);
    EXPECT_EQ(UnchangedViewReceipt::expiredCopy(folder), copy);
}

// Each row breaks one condition of an otherwise expiring folder and expects no copy to be
// returned. A new condition in expiredCopy() should get its own row here.
TEST_F(UnchangedViewReceiptTest, AnythingThatBreaksTheProofKeepsTheCopy) {
    // Supplies a process id that is really alive for the first row, so the sleep has to outlast
    // that row.
    QProcess running;
    running.start("sleep", {"30"});
    ASSERT_TRUE(running.waitForStarted());
    const int32_t alive = int32_t(running.processId());

    // The hooks run in the order they are declared. An empty hook is skipped, and an empty checked
    // hook means that the folder itself is asked about.
    struct Case {
        const char* name;
        std::function<void(UnchangedViewReceipt&)> receipt;  // changes the record before it is written
        std::function<void()> after;                         // changes the files after it is written
        std::function<QString()> checked;                    // the folder asked about; default: the copy's
    };
    // The hooks capture by reference because SetUp() assigns new paths for every row; captured
    // values would still point at the first folder.
    const std::vector<Case> cases = {
        {"viewer alive", [&](UnchangedViewReceipt& r) { r.viewer = alive; }, {}, {}},
        {"owner alive", [](UnchangedViewReceipt& r) { r.owner = int32_t(::getpid()); }, {}, {}},
        {"viewer 0", [](UnchangedViewReceipt& r) { r.viewer = 0; }, {}, {}},
        {"viewer 1", [](UnchangedViewReceipt& r) { r.viewer = 1; }, {}, {}},
        {"folder not a UUID",
         {},
         [&] {
             // The member follows the rename, so the later ageing and the question both use the
             // new path.
             const QString other = QDir(dir.path()).filePath("not-a-uuid");
             ASSERT_TRUE(QDir().rename(folder, other));
             folder = other;
         },
         {}},
        {"group-readable",
         {},
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0); },
         {}},
        {"a link",
         {},
         {},
         [&] {
             // The link gets a valid UUID name of its own, so the refusal cannot come from the
             // name and must come from its being a link.
             const QString link =
                 QDir(dir.path()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
             // EXPECT is used because ASSERT returns without a value, which does not compile in a
             // lambda that returns a QString.
             EXPECT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(link).constData()),
                       0);
             return link;
         }},
        {"an extra hidden file", {}, [&] { writeAll(QDir(folder).filePath(".hidden"), "x"); }, {}},
        {"a new attribute on the copy",
         {},
         [&] {
             // Setting an attribute leaves the bytes, size and modification time of the copy
             // alone, so a comparison of those three would miss this change.
             ASSERT_EQ(QProcess::execute("setfattr", {"-n", "user.seen", "-v", "1", copy}), 0);
         },
         {}},
        {"source modified",
         {},
         [&] { ASSERT_EQ(editcopies::writeFromAnotherProcess(source, "changed"), 0); },
         {}},
        {"source moved", {}, [&] { ASSERT_TRUE(QFile::rename(source, source + ".moved")); }, {}},
        {"file name empty", [](UnchangedViewReceipt& r) { r.filename = ""; }, {}, {}},
        {"file name .", [](UnchangedViewReceipt& r) { r.filename = "."; }, {}, {}},
        {"file name ..", [](UnchangedViewReceipt& r) { r.filename = ".."; }, {}, {}},
        {"file name ../x", [](UnchangedViewReceipt& r) { r.filename = "../x"; }, {}, {}},
        {"receipt of 16,385 bytes",
         {},
         [&] {
             QByteArray bytes = QByteArray::fromStdString(receipt.encode());
             // Pads with spaces after the opening brace, which JSON ignores, so only the size is
             // wrong. A receipt of 400 bytes, for example, gets 15,985 spaces to reach 16,385.
             bytes.insert(1, QByteArray(16385 - bytes.size(), ' '));
             ASSERT_EQ(bytes.size(), 16385);
             writeReceipt(bytes);
         },
         {}},
        {"empty receipt", {}, [&] { writeReceipt(QByteArray()); }, {}},
        {"receipt a link",
         {},
         [&] {
             // The real receipt moves out of the folder with its content intact, so the folder
             // gains no extra entry and the link is the only difference.
             const QString real = QDir(dir.path()).filePath("receipt elsewhere");
             ASSERT_TRUE(QFile::rename(receiptPath(), real));
             ASSERT_EQ(
                 ::symlink(QFile::encodeName(real).constData(), QFile::encodeName(receiptPath()).constData()),
                 0);
         },
         {}},
        {"not JSON", {}, [&] { writeReceipt("{\"source\": 1}"); }, {}},
        // Ownership is compared, not merely checked for access: refused even for root.
        {"receipt of another user",
         {},
         [&] {
             // Giving a file to another user needs root rights, so this row and the next pass only
             // when the tests run with them.
             ASSERT_EQ(QProcess::execute("chown", {"nobody", receiptPath()}), 0);
         },
         {}},
        {"folder of another user",
         {},
         [&] {
             ASSERT_EQ(QProcess::execute("chown", {"nobody", folder}), 0);
         },
         {}},
    };
    // Keeps the ended process ids and the file name from before any row changed them, so one row's
    // edits do not leak into the next.
    const UnchangedViewReceipt clean = receipt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();  // a fresh folder, copy and source for every row
        receipt = clean;
        // SetUp() has just rewritten the source and made a new copy, so the revisions held in the
        // clean receipt no longer describe these files and are taken again.
        receipt.source = QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded);
        receipt.original = *EditCopyRevision::of(source);
        receipt.initial = *EditCopyRevision::of(copy);
        if (c.receipt) c.receipt(receipt);
        writeReceipt();
        // Proves the row's folder would otherwise expire.
        age(604801);
        // Rows that alter the record are already broken when it is written, so only the others can
        // show this baseline.
        if (!c.receipt) {
            EXPECT_EQ(UnchangedViewReceipt::expiredCopy(folder), copy) << "before the change";
        }
        if (c.after) c.after();
        // Aged again because the hook may have written a new receipt, whose fresh time alone would
        // keep the copy and hide the condition under test.
        age(604801);
        const QString asked = c.checked ? c.checked() : folder;
        EXPECT_FALSE(UnchangedViewReceipt::expiredCopy(asked));
    }
    running.kill();
    running.waitForFinished();
}
