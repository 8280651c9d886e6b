// The box's jobs through the real worker: quick compress, one archive per item, extraction of
// one archive, of a volume set and of several archives, save and collect.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QProcess>
#include <QTemporaryDir>

#include "RecordingSurface.h"
#include "filebox/ReferenceBox.h"
#include "foundation/Defaults.h"
#include "protocol/Cancellation.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/ScriptedPresenter.h"
#include "support/qt/TestArchives.h"

using halvern::BoxEntry;
using halvern::BoxStore;
using halvern::ReferenceBox;
using qttest::ScopedSetting;

namespace {

// Returns what 7zz lists for the archive, without headers because of -ba. When 7zz reports an
// error the result is empty, so a non-empty listing also shows that the archive can be read.
QString sevenZipListing(const QString& archive) {
    QProcess tool;
    tool.start(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-ba"), archive});
    tool.waitForFinished(60000);
    return tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput()) : QString();
}

// Runs the controller's real jobs on files in a temporary folder. The paths are built from dir, so
// dir must stay declared before them. The format setting is null unless a test sets its own.
struct JobsFixture : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/FileBox");
    QString files = dir.path() + QStringLiteral("/files");
    ScopedSetting on{QStringLiteral("referenceBoxEnabled"), true};
    ScopedSetting format{QStringLiteral("defaultFormat"), QJsonValue()};
    std::unique_ptr<ReferenceBox> box;
    boxtest::RecordingSurface* surface = nullptr;

    void SetUp() override {
        box = std::make_unique<ReferenceBox>(BoxStore(root));
        auto recording = std::make_unique<boxtest::RecordingSurface>([this] { box->popoverDidClose(); });
        surface = recording.get();
        box->setSurface(std::move(recording));
        box->applyPreferences();
        QDir().mkpath(files);
    }
    void TearDown() override { box->stop(); }

    // Puts the members under files/ and the named top items into the box, all selected.
    void gather(const qttest::Members& members, const QStringList& items) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(qttest::writeTree(files, members));
        QList<QUrl> urls;
        for (const QString& item : items) urls << QUrl::fromLocalFile(files + QLatin1Char('/') + item);
        ASSERT_TRUE(box->receive(urls));
    }
    void finish() {
        // Jobs finish in the background, so a test must call this before it looks at their
        // products.
        ASSERT_TRUE(qttest::waitFor([&] { return !box->busy(); }, 120000));
    }
    // Products are appended, so the newest entry is at the back. The box must not be empty, and
    // the reference holds only until the list changes.
    const BoxEntry& last() const { return box->entries().back(); }
    QString location(const BoxEntry& entry) const { return box->url(entry).toLocalFile(); }
};

}  // namespace

TEST_F(JobsFixture, QuickCompressNamesTheArchive) {
    gather({{QStringLiteral("Report.pdf"), "pdf"}}, {QStringLiteral("Report.pdf")});
    // False packs the whole selection into one archive; true makes one archive per item.
    box->compressSelection(false);
    finish();
    ASSERT_EQ(box->entries().size(), 2u);
    // The new extension is added to the full name, so .pdf stays.
    EXPECT_EQ(last().name, QStringLiteral("Report.pdf.zip"));
    EXPECT_TRUE(sevenZipListing(location(last())).contains(QStringLiteral("Report.pdf")));
    // The selection moves from the source to the finished product.
    EXPECT_EQ(box->selection(), QSet<QUuid>{last().id});
    EXPECT_TRUE(box->message().isEmpty());

    struct Case {
        QJsonValue stored;
        QStringList items;
        QString name;
    };
    // One item lends the archive its name, while several together become 归档. The stored format is
    // matched without regard to case, so TGZ gives docs.tgz. A value that is no format, such as
    // zip/../x, falls back to zip and never becomes part of the name.
    const std::vector<Case> cases = {
        {QJsonValue(), {QStringLiteral("Report.pdf"), QStringLiteral("docs")}, QStringLiteral("归档.zip")},
        {QStringLiteral("7z"),
         {QStringLiteral("Report.pdf"), QStringLiteral("docs")},
         QStringLiteral("归档.7z")},
        {QStringLiteral("TGZ"), {QStringLiteral("docs")}, QStringLiteral("docs.tgz")},
        {QStringLiteral("zip/../x"), {QStringLiteral("docs")}, QStringLiteral("docs.zip")},
    };
    ASSERT_TRUE(
        qttest::writeTree(files, {{QStringLiteral("docs/a.txt"), "a"}, {QStringLiteral("docs/b.txt"), "b"}}));
    for (const Case& c : cases) {
        ScopedSetting chosen(QStringLiteral("defaultFormat"), c.stored);
        QStringList paths;
        for (const QString& item : c.items) paths << files + QLatin1Char('/') + item;
        // Takes paths directly, so neither the entries nor the selection decide what is packed.
        box->compress(paths, false);
        finish();
        EXPECT_EQ(last().name, c.name) << c.stored.toString().toStdString();
        EXPECT_TRUE(QFileInfo(location(last())).isFile());
        // Each product lies directly in a folder found from its own ID, so products with equal
        // names can't overwrite one another.
        EXPECT_EQ(QFileInfo(location(last())).absolutePath(), box->store().productFolder(last().id));
        EXPECT_FALSE(sevenZipListing(location(last())).isEmpty());
    }
    // A fresh store reads the list back from disk, which shows that the products were saved and
    // not just kept in memory.
    EXPECT_EQ(BoxStore(root).load(), box->entries());
}

TEST_F(JobsFixture, OneArchivePerItemListsEachAndReportsTheFailedOne) {
    gather({{QStringLiteral("one.txt"), "1"},
            {QStringLiteral("two.txt"), "2"},
            {QStringLiteral("gone.txt"), "3"}},
           {QStringLiteral("one.txt"), QStringLiteral("gone.txt"), QStringLiteral("two.txt")});
    // Removed only after the box has taken it in, so the entry exists but its source is gone when
    // the job reaches it.
    QFile::remove(files + QStringLiteral("/gone.txt"));
    box->compressSelection(true);
    // The box must be busy as soon as the call returns; the two files below arrive during the run.
    EXPECT_TRUE(box->busy());
    // Files dropped while the run goes on are kept alongside its products.
    ASSERT_TRUE(
        qttest::writeTree(files, {{QStringLiteral("late1.txt"), "l"}, {QStringLiteral("late2.txt"), "l"}}));
    box->receive({QUrl::fromLocalFile(files + QStringLiteral("/late1.txt"))});
    box->receive({QUrl::fromLocalFile(files + QStringLiteral("/late2.txt"))});
    finish();
    // One failed item neither stops the others nor fails the whole run; it is reported as a
    // partial failure.
    EXPECT_EQ(box->message(), QStringLiteral("部分文件未能打包"));
    QStringList names;
    QSet<QUuid> products;
    for (const BoxEntry& entry : box->entries()) {
        names << entry.name;
        if (entry.isProduct()) products.insert(entry.id);
    }
    // Three items minus the missing one make two products.
    EXPECT_EQ(products.size(), 2) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("one.txt.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("two.txt.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("late1.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("late2.txt")));
    // Only the products are selected at the end, not the files that arrived meanwhile.
    EXPECT_EQ(box->selection(), products);
    const std::vector<BoxEntry> onDisk = BoxStore(root).load();
    EXPECT_EQ(onDisk, box->entries());
}

TEST_F(JobsFixture, ExtractionMakesOneProduct) {
    // With a single folder at the top of the archive, that folder itself is the product, so the
    // name is top and not folder.
    const QString single =
        qttest::makeArchive(files, QStringLiteral("folder.zip"),
                            {{QStringLiteral("top/a.txt"), "a"}, {QStringLiteral("top/b.txt"), "b"}});
    // Two loose files at the top need a folder around them, which takes its name from the archive:
    // loose.zip gives loose.
    const QString several = qttest::makeArchive(
        files, QStringLiteral("loose.zip"), {{QStringLiteral("a.txt"), "a"}, {QStringLiteral("b.txt"), "b"}});
    ASSERT_FALSE(single.isEmpty());
    ASSERT_FALSE(several.isEmpty());
    box->receive({QUrl::fromLocalFile(single)});
    box->extractSelection();
    finish();
    EXPECT_EQ(last().name, QStringLiteral("top"));
    EXPECT_TRUE(QFileInfo(location(last()) + QStringLiteral("/b.txt")).isFile());

    box->receive({QUrl::fromLocalFile(several)});
    box->extractSelection();
    finish();
    EXPECT_EQ(last().name, QStringLiteral("loose"));
    EXPECT_TRUE(QFileInfo(location(last()) + QStringLiteral("/a.txt")).isFile());

    // Two volumes of one set selected together: one archive, one product.
    const QString big = files + QStringLiteral("/big.bin");
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        // 300 KiB split at 200 KiB gives two volumes. The bytes repeat every 251 and would
        // compress well, so -mx0 is needed to store them at full size; otherwise there would be no
        // second volume.
        QByteArray noise(300 * 1024, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) % 251);
        file.write(noise);
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("7zz"),
                                {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-v200k"),
                                 QStringLiteral("-mx0"), files + QStringLiteral("/p.7z"), big}),
              0);
    const size_t before = box->entries().size();
    box->receive({QUrl::fromLocalFile(files + QStringLiteral("/p.7z.001")),
                  QUrl::fromLocalFile(files + QStringLiteral("/p.7z.002"))});
    ASSERT_EQ(box->selection().size(), 2);
    box->extractSelection();
    finish();
    // Two volume entries and one product make three more. Extracting each volume separately would
    // add a fourth.
    ASSERT_EQ(box->entries().size(), before + 3);
    EXPECT_EQ(last().name, QStringLiteral("big.bin"));
    // The full size shows that the data of both volumes was joined.
    EXPECT_EQ(QFileInfo(location(last())).size(), 300 * 1024);
    EXPECT_TRUE(box->message().isEmpty());
}

TEST_F(JobsFixture, BatchExtractionWithTrashDropsTheReferences) {
    ScopedSetting policy(QStringLiteral("afterExtract"), QStringLiteral("trash"));
    halvern::ScopedPresenter presenter;
    const QString first =
        qttest::makeArchive(files, QStringLiteral("first.zip"), {{QStringLiteral("x.txt"), "x"}});
    const QString second =
        qttest::makeArchive(files, QStringLiteral("second.zip"), {{QStringLiteral("y.txt"), "y"}});
    ASSERT_TRUE(qttest::writeTree(files, {{QStringLiteral("keep.txt"), "k"}}));
    // Received on its own first. The next receive replaces the selection, so this file is in the
    // box but not part of the extraction.
    box->receive({QUrl::fromLocalFile(files + QStringLiteral("/keep.txt"))});
    box->receive({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    box->extractSelection();
    EXPECT_TRUE(box->busy());
    finish();
    QStringList names;
    for (const BoxEntry& entry : box->entries()) names << entry.name;
    // The two archive entries go together with their files; keep.txt and one product for the whole
    // batch remain.
    EXPECT_EQ(names.size(), 2) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("keep.txt")));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(last().isProduct());
    EXPECT_EQ(BoxStore(root).load(), box->entries());
}

TEST_F(JobsFixture, SwitchingOffDuringABatchExtractionLeavesNothing) {
    halvern::ScopedPresenter presenter;
    const QString first =
        qttest::makeArchive(files, QStringLiteral("first.zip"), {{QStringLiteral("x.txt"), "x"}});
    const QString second =
        qttest::makeArchive(files, QStringLiteral("second.zip"), {{QStringLiteral("y.txt"), "y"}});
    box->receive({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    box->extractSelection();
    // If the job had already ended, switching off would interrupt nothing and the checks below
    // would prove nothing.
    ASSERT_TRUE(box->busy());
    ScopedSetting off(QStringLiteral("referenceBoxEnabled"), false);
    box->applyPreferences();
    // Switching off ends the busy state at once, without waiting for the worker.
    EXPECT_FALSE(box->busy());
    // Gives anything still running time to write a late product or raise an alert, which the
    // checks below would then find.
    qttest::spin(1500);
    const QDir products(root + QStringLiteral("/Products"));
    // Hidden entries are listed too, so unfinished temporary output would also count as a
    // leftover.
    EXPECT_TRUE(products.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // The two references survive on disk: switching off drops the job, not the contents of the
    // box.
    EXPECT_EQ(BoxStore(root).load().size(), 2u);
    EXPECT_TRUE(presenter->alerts.isEmpty());
}

TEST_F(JobsFixture, SaveRemembersTheFolderAndCollectNamesCopies) {
    halvern::ScopedPresenter presenter;
    // This local hides the fixture's last(), so the newest entry is fetched with entries().back()
    // below.
    ScopedSetting last(QStringLiteral("referenceBoxLastSave"), QJsonValue());
    // Two files of the same name in different folders force a clash in the single target folder.
    ASSERT_TRUE(
        qttest::writeTree(files, {{QStringLiteral("one/a.txt"), "1"}, {QStringLiteral("two/a.txt"), "2"}}));
    box->receive({QUrl::fromLocalFile(files + QStringLiteral("/one/a.txt")),
                  QUrl::fromLocalFile(files + QStringLiteral("/two/a.txt"))});
    const QString out = dir.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    // The answer is prepared first, because saveSelection asks for the folder.
    presenter->answerOpenPanel({QUrl::fromLocalFile(out)});
    box->saveSelection();
    finish();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/a.txt")));
    // The second a.txt gets a number before its extension and doesn't replace the first.
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/a 2.txt")));
    EXPECT_EQ(halvern::Defaults::standard().stringValue(QStringLiteral("referenceBoxLastSave")), out);
    EXPECT_FALSE(surface->shown);
    ASSERT_EQ(presenter->openPanels.size(), 1);
    EXPECT_FALSE(presenter->openPanels[0].canChooseFiles);
    // An empty answer is a cancelled panel. The test needs this second request only to see where
    // the panel opens.
    presenter->answerOpenPanel({});
    box->saveSelection();
    ASSERT_EQ(presenter->openPanels.size(), 2);
    EXPECT_EQ(presenter->openPanels[1].directory, std::optional<QUrl>(QUrl::fromLocalFile(out)));

    // The selection is still the two files, as neither the save nor the cancelled one changed it.
    box->collectSelection();
    finish();
    EXPECT_EQ(box->entries().back().name, QStringLiteral("收集的文件"));
    const QString collection = location(box->entries().back());
    // The names come back sorted, and a space sorts before a dot, so "a 2.txt" is listed first.
    EXPECT_EQ(QDir(collection).entryList(QDir::Files),
              (QStringList{QStringLiteral("a 2.txt"), QStringLiteral("a.txt")}));
    EXPECT_EQ(box->selection(), QSet<QUuid>{box->entries().back().id});
}
