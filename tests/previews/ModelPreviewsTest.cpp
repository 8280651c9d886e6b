// The previews as the window's model and browsers use them: the browsers'
// size gate on thumbnails, and the quick-preview files of one window kept
// within the ledger's count by the real materialize step and worker.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/TemporaryBase.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewFileCache.h"
#include "previews/PreviewServices.h"
#include "protocol/TransferEntry.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {
namespace {

// Runs the gate on a listing built in memory, so it is decided from the listed path, size and
// directory flag alone. The limit is inclusive: 83'886'080 is exactly 80 * 1024 * 1024 and passes,
// while 94'371'840 is 90 MiB and does not.
TEST(BrowserThumbnails, OnlyFilesUpTo80MiBAreAskedFor) {
    struct Case {
        const char* path;
        int64_t size;
        bool wanted;
    };
    // The two 10-byte files are far below the limit and still refused, so size is not the only
    // test: the kind of file counts too. A file of 0 bytes is wanted, a folder is not.
    const Case cases[] = {
        {"empty.txt", 0, true},    {"exact.txt", 83'886'080, true}, {"huge.log.txt", 94'371'840, false},
        {"photo.png", 1000, true}, {"bundle.zip", 10, false},       {"thing.qqq", 10, false},
        {"folder", 0, false},
    };
    std::vector<tessiva::TransferEntry> entries;
    for (const Case& c : cases) {
        tessiva::TransferEntry e;
        e.path = c.path;
        e.size = c.size;
        // Wrapping the path in a QByteArray compares the characters; comparing two const char
        // pointers would compare addresses.
        e.isDirectory = QByteArray(c.path) == "folder";
        entries.push_back(e);
    }
    WorkspaceModel model(false);
    // The index goes into the model directly and the path names no real archive, so the cases need
    // no worker.
    model.commitLoadedIndex(ArchiveIndex(entries), QStringLiteral("/nowhere/a.zip"),
                            QStringLiteral("/nowhere/a.zip"), std::nullopt, false, QString(), {}, {}, {});
    for (const Case& c : cases) {
        const ArchiveNode* node = model.index().node(QString::fromLatin1(c.path));
        // Has to stop the test on a missing node, because the next check dereferences it.
        ASSERT_TRUE(node) << c.path;
        EXPECT_EQ(MemberThumbnails::wanted(model, *node), c.wanted) << c.path;
    }
}

// Takes the size gate through the real lookup: two members are asked for, and only the small one
// may cost an extraction.
TEST(BrowserThumbnails, ANinetyMiBLogInTheGridIsNeverExtracted) {
    QTemporaryDir work;
    // The log is 90 MiB of one repeated letter, so the lowest compression level that still packs
    // is enough to keep the archive small.
    const QString archive =
        qttest::makeArchive(work.path(), QStringLiteral("logs.zip"),
                            {{"huge.log.txt", QByteArray(94'371'840, 'l')}, {"small.txt", "hello"}},
                            qttest::ArchiveRecipe{QString(), {QStringLiteral("-mx=1")}});
    ASSERT_FALSE(archive.isEmpty());
    WorkspaceModel model(false);
    ASSERT_TRUE(qttest::loadArchive(model, archive));
    // The shared cache lives as long as the process, so extractions of earlier tests would
    // otherwise be in the count checked below.
    PreviewCache::shared().resetCounters();
    QObject owner;
    ViewThumbnails table;
    table.generation = model.generation();
    int arrived = 0;
    auto seen = [&](const ArchiveNode*) { ++arrived; };
    const ArchiveNode* huge = model.index().node(QStringLiteral("huge.log.txt"));
    const ArchiveNode* small = model.index().node(QStringLiteral("small.txt"));
    // Both lookups return false, since neither image is there yet. The difference shows only
    // later: the small text arrives through the callback, the log never does.
    EXPECT_FALSE(table.lookup(&owner, &model, huge, seen));
    EXPECT_FALSE(table.lookup(&owner, &model, small, seen));
    ASSERT_TRUE(qttest::waitFor([&] { return arrived == 1; }));
    // The wait ends at the first arrival. This extra time lets a wrongly started second extraction
    // show itself before the counts are read.
    qttest::spin(300);
    EXPECT_EQ(PreviewCache::shared().extractions(), 1) << "only the small text";
    EXPECT_FALSE(table.images.contains(huge)) << "the log keeps its icon";
    // Asserted first because value() on a missing key would hand back a null image and hide the
    // real cause.
    ASSERT_TRUE(table.images.contains(small));
    EXPECT_EQ(table.images.value(small).deviceIndependentSize(), QSizeF(120, 44));
}

// Previews 300 members in turn in one window. With 256 kept, the 44 oldest, m000 to m043, are
// evicted on the way, which is why m000 serves as the evicted member at the end.
TEST(QuickPreviewFiles, AWindowKeepsAtMost256AndExtractsAnEvictedMemberAgain) {
    installPreviewFiles();
    QTemporaryDir work;
    qttest::Members members;
    for (int i = 0; i < 300; ++i)
        members.push_back({QStringLiteral("m%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x"});
    const QString archive = qttest::makeArchive(work.path(), QStringLiteral("many.zip"), members);
    ASSERT_FALSE(archive.isEmpty());
    WorkspaceModel model(false);
    ASSERT_TRUE(qttest::loadArchive(model, archive));
    PreviewFileCache& ledger = PreviewFileCache::shared();
    // Previews one member and waits until the ledger shows a new file for this window. The old
    // path is read before the preview starts; read afterwards, it could already be the new one and
    // the wait would never end.
    auto previewAndWait = [&](const QString& path) {
        const QString before = ledger.visible().value(model.previewOwner);
        model.preview(model.index().node(path));
        return qttest::waitFor([&] {
            const QString now = ledger.visible().value(model.previewOwner);
            // All three conditions are needed: the path changed, it belongs to the member asked
            // for, and the model has finished its work, so that the next preview starts from rest.
            return now != before && now.endsWith(path) && !model.busy();
        });
    };
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(previewAndWait(QStringLiteral("m%1.txt").arg(i, 3, 10, QLatin1Char('0')))) << i;
    // Evicted folders are deleted in the background, so the folders on disk can only be counted
    // after this.
    PreviewFileCache::waitForRemovals();
    EXPECT_EQ(ledger.entries().size(), 256u);
    // The window's scratch holds one folder per preview file the ledger still lists.
    const QStringList scratches =
        QDir(temporaryBase()).entryList({QStringLiteral("Nubrak-Workspace-*")}, QDir::Dirs | QDir::Hidden);
    // Exactly one scratch must exist, or front() below might pick a folder that is not this
    // window's.
    ASSERT_EQ(scratches.size(), 1);
    const QDir scratch(QDir(temporaryBase()).filePath(scratches.front()));
    EXPECT_LE(scratch.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 256);
    // The first member's file was evicted: previewing it again extracts it anew.
    const QString first = QStringLiteral("m000.txt");
    ASSERT_TRUE(previewAndWait(first));
    const QString file = ledger.visible().value(model.previewOwner);
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The newest file stands at the back of the ledger, so the renewed m000 is listed last and not
    // at its old place.
    EXPECT_EQ(ledger.entries().back().file, file);
    // Closing the window forgets its files; its scratch goes with it.
    model.cleanUp();
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_FALSE(QFileInfo::exists(scratch.path()));
}

}  // namespace
}  // namespace halvern
