// Batch runs through the real worker on archives made here with 7zz and
// bsdtar: one prompt for archives that share a password, one "批量解压"
// folder per destination, the trees as they were, and the originals moved to
// the test's own Trash only while they are exactly the files extracted.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "BatchFixtures.h"
#include "batch/ArchiveBatch.h"
#include "batch/BatchSourceSnapshot.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/TemporaryDirectory.h"
#include "workspace/client/ArchiveClient.h"

using namespace halvern;
using batchtest::Files;

namespace {

// Runs whole batches on freshly made archives and checks the report, the output folders, the
// sources and the Trash against one another. A test builds its archives, keeps the source trees it
// wants to compare, and gets a batch from makeBatch, whose callbacks answer from fixture fields
// and record each question. The batch then asks for one archive at a time, the item callback
// starts its extraction, and the event loop is turned until the report arrives. Hooks around the
// start of an extraction let a test change a source or cancel at a known point.
QByteArray noise(int size, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) byte = char(random() & 0xff);
    return bytes;
}

// Two top items, so each archive lands as a folder named after it.
Files treeOf(const QString& tag, int noiseBytes = 0) {
    // The tag seeds the noise and is part of the names, so trees of different archives differ and
    // a mix-up shows when they are compared.
    Files files = {{tag + "/readme.txt", "about " + tag.toUtf8()},
                   {tag + "/sub/data.bin", noise(300, qHash(tag))},
                   {"top-" + tag + ".txt", tag.toUtf8()}};
    if (noiseBytes) files.push_back({tag + "/big.bin", noise(noiseBytes, 7)});
    return files;
}

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        src = dir.filePath("archives");
        trees = dir.filePath("trees");
        QDir().mkpath(src);
        QDir().mkpath(trees);
        // The Trash lies outside the temporary folder and is shared by the tests, so leftovers of
        // an earlier one would spoil the exact listings.
        QDir(batchtest::trashFiles()).removeRecursively();
    }

    QString tree(const QString& name) const { return QDir(trees).filePath(name); }
    // Creates the folder as well. A test that needs a missing destination has to build the path
    // itself.
    QString destination(const QString& name) const {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // A 3-volume 7z "name.7z.001".. made with -v.
    QString volumes(const QString& tag) {
        // Stored without compression, roughly 5,300 bytes of noise plus headers fill two volumes
        // of 2,048 bytes and part of a third. The result is the path of the ".001" volume.
        return batchtest::makeArchive(src, tag + ".7z", treeOf(tag, 5000), {"-mx0", "-v2k"}, tree(tag));
    }

    std::shared_ptr<ArchiveBatch> makeBatch(const QString& policy) {
        ArchiveBatch::Options options;
        options.policy = policy;
        // Each question leaves one entry, so the number of entries shows how often the user would
        // have been asked.
        options.prompt = [this](const QString& archive, bool retry) {
            prompts.emplace_back(QFileInfo(archive).fileName(), retry);
            return BatchPasswordDecision::use(password, false);
        };
        // With nothing stored, a password can only come from the prompt or from an answer given
        // earlier in the same batch.
        options.saved = [](const QString&) { return std::vector<QString>(); };
        options.used = [](const QString&, const QString&, bool) {};
        // Keeps the list it was asked about, so a test can tell both whether the question came and
        // which originals it named.
        options.confirm = [this](const QStringList& archives) {
            confirmed.push_back(archives);
            return confirmAnswer;
        };
        return ArchiveBatch::make(options);
    }

    // Runs the batch with every archive extracted into destinationOf(it).
    BatchReport run(ArchiveBatch& batch, const QStringList& archives,
                    std::function<QString(const QString&)> destinationOf,
                    std::function<void(const QString&, int)> before = {}) {
        // Empty until the batch reports, so it also serves as the sign that the run is over.
        std::optional<BatchReport> report;
        int index = 0;
        batch.run(
            archives, nullptr, nullptr,
            [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
                itemCalls << archive;
                // Runs after the batch has called for this archive but before its extraction
                // starts, which is where a source can be changed under it.
                if (before) before(archive, index);
                ++index;
                batch.extract(
                    archive, destinationOf(archive), std::nullopt, nullptr,
                    [finished](std::exception_ptr error, std::optional<QString>) { finished(error); });
                // The index has already been advanced, hence the step back: the hook gets 0 for
                // the first archive.
                if (afterStart) afterStart(batch, index - 1);
            },
            [&](BatchReport result) { report = std::move(result); });
        EXPECT_TRUE(batchtest::waitFor([&] { return report.has_value(); }, 120000));
        // After a timeout an empty report is returned, so the caller's checks fail normally
        // instead of reading a missing value.
        return report.value_or(BatchReport());
    }

    static QStringList namesOf(const QStringList& paths) {
        QStringList names;
        for (const QString& path : paths) names << QFileInfo(path).fileName();
        return names;
    }
    static QStringList errorNames(const BatchReport& report) {
        QStringList names;
        for (const auto& [archive, message] : report.errors) names << QFileInfo(archive).fileName();
        return names;
    }

    // Declared first, so the real worker is set before the other members exist and is reset only
    // after the temporary folder is gone.
    batchtest::RealWorker worker;
    QTemporaryDir dir;
    QString src, trees;
    // Used both for making the encrypted archives and for answering the prompt, so the two agree
    // unless a test changes it.
    QString password = QStringLiteral("shared-pw");
    bool confirmAnswer = true;
    std::vector<std::pair<QString, bool>> prompts;
    std::vector<QStringList> confirmed;
    QStringList itemCalls;
    std::function<void(ArchiveBatch&, int)> afterStart;
};

}  // namespace

// The snapshot notices a volume added or touched afterwards; the volumes a
// 7z set reads, as the real worker reports them, are all three.
TEST_F(BatchRunTest, SnapshotsSeeChangesAndTheVolumesRead) {
    const QString first = volumes("multi");
    // Exactly three volumes are required: the checks below name each of them and add a fourth by
    // hand.
    ASSERT_TRUE(QFileInfo::exists(src + "/multi.7z.003"));
    ASSERT_FALSE(QFileInfo::exists(src + "/multi.7z.004"));

    // Taken from the middle volume on purpose; the snapshot must still find the first one and the
    // whole set.
    BatchSourceSnapshot snapshot = BatchSourceSnapshot::of(src + "/multi.7z.002");
    EXPECT_EQ(snapshot.first, first);
    EXPECT_TRUE(snapshot.multipart);
    EXPECT_EQ(snapshot.names, (QSet<QString>{"multi.7z.001", "multi.7z.002", "multi.7z.003"}));
    EXPECT_FALSE(snapshot.changed());
    const std::optional<ExtractionSources> used = snapshot.usedSources(std::nullopt);
    ASSERT_TRUE(used);
    QStringList read = used->files();
    // Sorted because only the set of files matters here, not the order in which they are reported.
    read.sort();
    EXPECT_EQ(read, (QStringList{src + "/multi.7z.001", src + "/multi.7z.002", src + "/multi.7z.003"}));

    // Not a real volume: the name alone makes it part of the set, which is enough to count as
    // changed.
    batchtest::writeFile(src + "/multi.7z.004", "a new volume");
    EXPECT_FALSE(snapshot.sameFamily());
    EXPECT_TRUE(snapshot.changed());
    EXPECT_FALSE(snapshot.usedSources(std::nullopt));
    QFile::remove(src + "/multi.7z.004");
    // The snapshot compares with the disk at each call and keeps no memory of an earlier
    // difference, so removing the extra file makes it match again.
    EXPECT_FALSE(snapshot.changed());

    // Touched: new times.
    QFile volume(src + "/multi.7z.002");
    // Nothing is written; the file is opened only so that its time can be set. Size and content
    // stay as they were, so the times alone must reveal the change.
    ASSERT_TRUE(volume.open(QIODevice::ReadWrite));
    volume.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    volume.close();
    EXPECT_TRUE(snapshot.changed());
    EXPECT_FALSE(snapshot.usedSources(std::nullopt));

    // A single file deleted.
    const QString single = batchtest::makeArchive(src, "one.zip", treeOf("one"));
    const BatchSourceSnapshot lone = BatchSourceSnapshot::of(single);
    EXPECT_FALSE(lone.multipart);
    EXPECT_TRUE(lone.usedSources(std::nullopt));
    QFile::remove(single);
    // A missing file counts as changed, not as an error.
    EXPECT_TRUE(lone.changed());
    EXPECT_FALSE(lone.usedSources(std::nullopt));
}

// The whole path: eight archives of every kind into two destinations, one of
// which already holds a "批量解压".
TEST_F(BatchRunTest, EveryKindIntoTwoDestinationsWithOnePromptAndTheTrash) {
    const QString plain = batchtest::makeArchive(src, "plain.zip", treeOf("plain"), {}, tree("plain"));
    const QString targz = batchtest::makeArchive(src, "data.tar.gz", treeOf("data"), {}, tree("data"));
    const QString multi = volumes("multi");
    // A set numbered from .000: the same volumes renamed one down.
    const QString zeroFirst = volumes("zero");
    // Goes upwards so that each target name is free: 001 becomes 000, then 002 becomes 001 and 003
    // becomes 002. QFile::rename does not overwrite an existing file.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(QFile::rename(src + QStringLiteral("/zero.7z.%1").arg(i, 3, 10, QLatin1Char('0')),
                                  src + QStringLiteral("/zero.7z.%1").arg(i - 1, 3, 10, QLatin1Char('0'))));
    (void)zeroFirst;
    // Here the header is encrypted too, so even listing needs the password. In the zip below the
    // names are readable and only the contents are locked.
    const QString secret7z = batchtest::makeArchive(src, "secret.7z", treeOf("secret7z"),
                                                    {"-p" + password, "-mhe=on"}, tree("secret7z"));
    const QString secretZip = batchtest::makeArchive(src, "secret.zip", treeOf("secretzip"),
                                                     {"-p" + password, "-mem=AES256"}, tree("secretzip"));
    const QString empty = src + "/empty.tar";
    // An empty name list makes a valid archive without members, which is expected to be skipped
    // and not to fail.
    ASSERT_EQ(batchtest::runTool("bsdtar", {"-cf", empty, "-T", "/dev/null"}), 0);
    const QString corrupt = src + "/corrupt.zip";
    // Begins like a zip but goes on with noise, so it has the right look and cannot be read.
    batchtest::writeFile(corrupt, "PK\x03\x04" + noise(600, 3));

    const QString first = destination("first"), second = destination("second");
    QDir().mkpath(first + "/批量解压");  // taken: the batch folder becomes "批量解压 2"
    auto batch = makeBatch(QStringLiteral("trash"));
    // Nine entries for eight archives: the multi set is given by its second volume and again at
    // the end by its first, and the zero set by what is now its middle volume.
    const QStringList archives = {
        plain,   targz, src + "/multi.7z.002", src + "/zero.7z.001", secret7z, secretZip, empty,
        corrupt, multi};
    const BatchReport report = run(*batch, archives, [&](const QString& archive) {
        return archive.contains("multi") || archive.contains("zero") || archive.contains("secret") ? second
                                                                                                   : first;
    });

    // Volume sets by their first volume, once: the ".000" set at ".000".
    EXPECT_EQ(namesOf(itemCalls), (QStringList{"plain.zip", "data.tar.gz", "multi.7z.001", "zero.7z.000",
                                               "secret.7z", "secret.zip", "empty.tar", "corrupt.zip"}));
    // One password answer serves both encrypted archives.
    ASSERT_EQ(prompts.size(), 1u);
    // It comes before secret.zip in the list, so the question is asked for it and the answer is
    // then reused.
    EXPECT_EQ(prompts[0].first, "secret.7z");
    EXPECT_EQ(namesOf(report.completed), (QStringList{"plain.zip", "data.tar.gz", "multi.7z.001",
                                                      "zero.7z.000", "secret.7z", "secret.zip"}));
    EXPECT_EQ(namesOf(report.skipped), QStringList{"empty.tar"});
    EXPECT_EQ(errorNames(report), QStringList{"corrupt.zip"});
    EXPECT_FALSE(report.cancelled);
    EXPECT_FALSE(report.quiet);
    // The name is chosen for each destination separately: only the first one had it taken.
    EXPECT_EQ(report.outputs, (QStringList{first + "/批量解压 2", second + "/批量解压"}));

    const QString outFirst = first + "/批量解压 2", outSecond = second + "/批量解压";
    EXPECT_EQ(batchtest::names(outFirst), (QStringList{"data", "plain"}));
    // secret.7z and secret.zip would both become "secret", so the later one gets a number instead
    // of being merged into the first.
    EXPECT_EQ(batchtest::names(outSecond), (QStringList{"multi", "secret", "secret 2", "zero"}));
    EXPECT_EQ(batchtest::contents(outFirst + "/plain"), batchtest::contents(tree("plain")));
    EXPECT_EQ(batchtest::contents(outFirst + "/data"), batchtest::contents(tree("data")));
    EXPECT_EQ(batchtest::contents(outSecond + "/multi"), batchtest::contents(tree("multi")));
    EXPECT_EQ(batchtest::contents(outSecond + "/zero"), batchtest::contents(tree("zero")));
    EXPECT_EQ(batchtest::contents(outSecond + "/secret"), batchtest::contents(tree("secret7z")));
    EXPECT_EQ(batchtest::contents(outSecond + "/secret 2"), batchtest::contents(tree("secretzip")));
    // No stage is left in either destination.
    EXPECT_EQ(batchtest::names(first), (QStringList{"批量解压", "批量解压 2"}));
    EXPECT_EQ(batchtest::names(second), QStringList{"批量解压"});

    // Policy "trash": every volume of the 7z set went; the ".000" set, whose
    // read volumes the worker does not report, stays as unverified.
    EXPECT_EQ(namesOf(report.trashed),
              (QStringList{"plain.zip", "data.tar.gz", "multi.7z.001", "secret.7z", "secret.zip"}));
    EXPECT_EQ(namesOf(report.keptUnverified), QStringList{"zero.7z.000"});
    EXPECT_TRUE(report.keptChanged.isEmpty());
    // The report names the multi set once, by its first volume, but all three of its files must
    // have been moved.
    EXPECT_EQ(batchtest::names(batchtest::trashFiles()),
              (QStringList{"data.tar.gz", "multi.7z.001", "multi.7z.002", "multi.7z.003", "plain.zip",
                           "secret.7z", "secret.zip"}));
    // What failed, was skipped or could not be verified stays where it was, the zero set with all
    // its volumes.
    EXPECT_EQ(batchtest::names(src),
              (QStringList{"corrupt.zip", "empty.tar", "zero.7z.000", "zero.7z.001", "zero.7z.002"}));
    // After the report the batch holds no passwords and no folders, and it no longer counts as
    // active.
    EXPECT_TRUE(batch->keys().isEmpty());
    EXPECT_TRUE(batch->folders().empty());
    EXPECT_EQ(ArchiveBatch::activeCount(), 0);
}

// "ask": asked only about the candidates, and only when there is one; a
// volume touched or added after the snapshot is kept as changed.
TEST_F(BatchRunTest, AskOnlyAboutCandidatesAndKeepWhatChanged) {
    const QString keep = batchtest::makeArchive(src, "keep.zip", treeOf("keep"));
    const QString touched = batchtest::makeArchive(src, "touched.tar.gz", treeOf("touched"));
    const QString grown = volumes("grown");
    const QString out = destination("out");
    auto batch = makeBatch(QStringLiteral("ask"));
    confirmAnswer = true;
    BatchReport report = run(
        *batch, {keep, touched, grown}, [&](const QString&) { return out; },
        [&](const QString& archive, int) {
            if (archive == touched) {
                // Only the modification time moves, by a minute. The archive still extracts and
                // counts as completed, but its original may no longer be moved.
                QFile file(touched);
                file.open(QIODevice::ReadWrite);
                file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                 QFileDevice::FileModificationTime);
            }
            // The extra file does not stop the extraction of the three real volumes; it only makes
            // the set differ from its snapshot.
            if (archive == grown) batchtest::writeFile(src + "/grown.7z.004", "extra");
        });
    // One question for the whole batch, asked with a list, and not one for each archive.
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(namesOf(confirmed[0]), QStringList{"keep.zip"});
    EXPECT_EQ(namesOf(report.trashed), QStringList{"keep.zip"});
    EXPECT_EQ(namesOf(report.completed), (QStringList{"keep.zip", "touched.tar.gz", "grown.7z.001"}));
    EXPECT_EQ(namesOf(report.keptChanged), (QStringList{"touched.tar.gz", "grown.7z.001"}));
    EXPECT_TRUE(QFileInfo::exists(grown));
    EXPECT_TRUE(QFileInfo::exists(touched));

    // No candidate: no question.
    confirmed.clear();
    // run appends to this list, so the entries of the first batch are dropped before the second.
    itemCalls.clear();
    const QString second = batchtest::makeArchive(src, "second.zip", treeOf("second"));
    auto again = makeBatch(QStringLiteral("ask"));
    report = run(
        *again, {second}, [&](const QString&) { return out; },
        [&](const QString&, int) { QFile(second).setPermissions(QFileDevice::ReadOwner); });
    // Taking away permissions changes neither size nor modification time, yet it counts as a
    // change. With the only archive ruled out, the question is not asked at all.
    EXPECT_TRUE(confirmed.empty());
    EXPECT_EQ(namesOf(report.keptChanged), QStringList{"second.zip"});
    EXPECT_TRUE(QFileInfo::exists(second));
}

// The window's cancel during the second archive: the first is published,
// the rest are skipped, and nothing of the stage is left, receipt included.
TEST_F(BatchRunTest, CancelDuringTheSecondArchivePublishesTheFirst) {
    // Only this tree is kept, as the other two archives are not expected to be published.
    const QString a = batchtest::makeArchive(src, "a.zip", treeOf("a"), {}, tree("a"));
    const QString b = batchtest::makeArchive(src, "b.zip", treeOf("b"));
    const QString c = batchtest::makeArchive(src, "c.zip", treeOf("c"));
    const QString out = destination("out");
    auto batch = makeBatch(QStringLiteral("trash"));
    QString stage;
    afterStart = [&](ArchiveBatch& running, int index) {
        // The index counts from 0, so the cancel falls into b.zip, when a.zip is already done and
        // c.zip has not begun.
        if (index != 1) return;
        // There is a single destination and so a single entry. It is read now because the batch
        // has let go of its folders by the time it reports.
        stage = running.folders().begin()->second.stage;
        running.cancel();  // the attempt has started: its task is cancelled
    };
    const BatchReport report = run(*batch, {a, b, c}, [&](const QString&) { return out; });
    EXPECT_EQ(namesOf(report.completed), QStringList{"a.zip"});
    EXPECT_EQ(namesOf(report.skipped), (QStringList{"b.zip", "c.zip"}));
    // Cancelled but not quiet: a stop from the window still lets the summary be shown.
    EXPECT_TRUE(report.cancelled);
    EXPECT_FALSE(report.quiet);
    EXPECT_EQ(batchtest::names(out), QStringList{"批量解压"});
    EXPECT_EQ(batchtest::names(out + "/批量解压"), QStringList{"a"});
    EXPECT_EQ(batchtest::contents(out + "/批量解压/a"), batchtest::contents(tree("a")));
    // A stop by the window still handles the originals of what finished.
    EXPECT_EQ(namesOf(report.trashed), QStringList{"a.zip"});
    // Without a recorded path the two checks below would pass without proving anything.
    ASSERT_FALSE(stage.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stage));
    const QString receipts = QString::fromStdString(
        (tessiva::userTemporaryDirectory() / std::string(tessiva::ArchiveStageReceipt::folder)).string());
    // The receipt lies in the user's temporary folder, outside the destination, under the name of
    // the stage folder, so it has to be looked for separately.
    EXPECT_FALSE(QFileInfo::exists(receipts + "/" + QFileInfo(stage).fileName()));
}

// The caller's publish fails: the folders stay published, their archives
// count as failed and no original moves; an archive that allowOriginal
// leaves out is never moved nor listed as kept; a destination whose only
// archive failed gets no folder and keeps no stage.
TEST_F(BatchRunTest, AFailedPublishMovesNothingAndAFailedDestinationGetsNoFolder) {
    const QString a = batchtest::makeArchive(src, "a.zip", treeOf("a"));
    const QString b = batchtest::makeArchive(src, "b.zip", treeOf("b"));
    const QString corrupt = src + "/broken.zip";
    batchtest::writeFile(corrupt, "PK\x03\x04" + noise(400, 5));
    const QString out = destination("out"), lonely = destination("lonely");
    // The failing round comes first because it leaves every original in place, so the second round
    // can use the same archives.
    for (const bool failing : {true, false}) {
        auto batch = makeBatch(QStringLiteral("trash"));
        std::optional<BatchReport> report;
        QStringList handedOver;
        // Called directly instead of through run, which passes null for the two callbacks tested
        // here: the one that allows originals and the one that publishes.
        batch->run(
            {a, b, corrupt}, [&](const QString& archive) { return archive != b; },
            [&](const QStringList& outputs) {
                handedOver = outputs;
                // The text of this exception must turn up as the message of each archive whose
                // output was handed over.
                if (failing) throw std::runtime_error("the store is full");
            },
            [&](const QString& archive, std::function<void(std::exception_ptr)> finished) {
                batch->extract(
                    archive, archive == corrupt ? lonely : out, std::nullopt, nullptr,
                    [finished](std::exception_ptr error, std::optional<QString>) { finished(error); });
            },
            [&](BatchReport result) { report = std::move(result); });
        ASSERT_TRUE(batchtest::waitFor([&] { return report.has_value(); }));
        // The listing includes hidden entries, so a stage left behind would be seen as well.
        EXPECT_EQ(batchtest::names(lonely), QStringList{});
        if (failing) {
            // The folder is already in place when the callback throws, and it is neither removed
            // nor left out of the report.
            EXPECT_EQ(report->outputs, QStringList{out + "/批量解压"});
            EXPECT_EQ(handedOver, report->outputs);
            EXPECT_TRUE(report->completed.isEmpty());
            // broken.zip failed during its own extraction. The other two are added only after the
            // publish failed, so they follow it.
            EXPECT_EQ(errorNames(*report), (QStringList{"broken.zip", "a.zip", "b.zip"}));
            EXPECT_EQ(report->errors.back().second, "the store is full");
            EXPECT_TRUE(report->trashed.isEmpty());
            EXPECT_TRUE(QFileInfo::exists(a));
        } else {
            // The folder of the first round is still there, so this round takes the next free
            // name.
            EXPECT_EQ(report->outputs, QStringList{out + "/批量解压 2"});
            EXPECT_EQ(namesOf(report->completed), (QStringList{"a.zip", "b.zip"}));
            EXPECT_EQ(namesOf(report->trashed), QStringList{"a.zip"});
            // b.zip was left out by the caller and not by a check, so it must not be listed as
            // kept either.
            EXPECT_TRUE(report->keptChanged.isEmpty());
            EXPECT_TRUE(report->keptUnverified.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(a));
            EXPECT_TRUE(QFileInfo::exists(b));
        }
        EXPECT_EQ(batchtest::names(out).filter(".tessiva-batch-"), QStringList{});
    }
}

// Destinations spelled through a link or with "." and ".." share one
// folder; a destination where no stage can be made fails that archive
// only, and the next archive for it tries again.
TEST_F(BatchRunTest, DestinationsByTheirResolvedPathAndAStageThatCannotBeMade) {
    const QString a = batchtest::makeArchive(src, "a.zip", treeOf("a"));
    const QString b = batchtest::makeArchive(src, "b.zip", treeOf("b"));
    const QString c = batchtest::makeArchive(src, "c.zip", treeOf("c"));
    const QString d = batchtest::makeArchive(src, "d.zip", treeOf("d"));
    const QString out = destination("out");
    ASSERT_TRUE(QFile::link(out, dir.filePath("via-link")));
    // Built without destination(), so the folder does not exist when the batch starts.
    const QString later = dir.filePath("later");
    auto batch = makeBatch(QStringLiteral("keep"));
    const BatchReport report = run(
        *batch, {a, b, c, d},
        [&](const QString& archive) {
            // The link and the path with ".." both lead to the same folder as the plain path, so
            // a.zip and b.zip must share one output.
            if (archive == a) return dir.filePath("via-link");
            if (archive == b) return out + "/../out/.";
            return later;
        },
        [&](const QString& archive, int) {
            // The folder appears only just before the fourth archive. c.zip therefore finds no
            // place for a stage, while d.zip, bound for the same path, succeeds.
            if (archive == d) QDir().mkpath(later);
        });
    EXPECT_EQ(namesOf(report.completed), (QStringList{"a.zip", "b.zip", "d.zip"}));
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(QFileInfo(report.errors[0].first).fileName(), "c.zip");
    EXPECT_EQ(report.errors[0].second, "无法在解压目标创建批次临时目录。");
    // The outputs do not follow the order of the run: a.zip and b.zip came first, yet their folder
    // is listed second.
    EXPECT_EQ(report.outputs, (QStringList{later + "/批量解压", out + "/批量解压"}));
    // Both archives in one folder shows that no second batch folder was made for the other
    // spelling.
    EXPECT_EQ(batchtest::names(out + "/批量解压"), (QStringList{"a", "b"}));
    EXPECT_EQ(batchtest::names(later + "/批量解压"), QStringList{"d"});
}
