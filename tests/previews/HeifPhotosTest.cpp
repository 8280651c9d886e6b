// HEIF photos, which no Qt image reader decodes on this system, in the
// window: the browsers' thumbnail (through the worker's extraction and the
// thumbnail cache) and the quick preview show the photo itself, decoded by
// the same decoder as the file managers' previewer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "pictures/HeifPictures.h"
#include "previews/ArchiveMemberPreview.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewFileCache.h"
#include "previews/PreviewServices.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/MemberPreviewView.h"
#include "window/PreviewPanel.h"
#include "window/browsers/MemberPictures.h"
#include "window/browsers/MemberThumbnails.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {
namespace {

// Red on the left, blue on the right: a photo whose decoded pixels tell themselves apart from
// any icon.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? 0xffd01010u : 0xff1020d0u);
    return image;
}

// Whether the picture is the two halves, whatever its size (the encoding is lossy).
void expectHalves(const QImage& picture) {
    ASSERT_FALSE(picture.isNull());
    const QColor left = picture.pixelColor(picture.width() / 5, picture.height() / 2);
    const QColor right = picture.pixelColor(picture.width() * 4 / 5, picture.height() / 2);
    EXPECT_GT(left.red(), 150) << left.name().toStdString();
    EXPECT_LT(left.blue(), 80) << left.name().toStdString();
    EXPECT_GT(right.blue(), 150) << right.name().toStdString();
    EXPECT_LT(right.red(), 80) << right.name().toStdString();
}

class HeifPhotos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        const QString png = work.filePath(QStringLiteral("photo.png"));
        ASSERT_TRUE(halves(320, 200).save(png));
        // With a small thumbnail of its own, which a larger picture must not be made of.
        const QString heic = work.filePath(QStringLiteral("photo.heic"));
        ASSERT_EQ(qttest::runTool(QStringLiteral("heif-enc"),
                                  {QStringLiteral("-q"), QStringLiteral("90"), QStringLiteral("-t"),
                                   QStringLiteral("48"), QStringLiteral("-o"), heic, png}),
                  0);
        QFile file(heic);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        photo = file.readAll();
        ASSERT_FALSE(photo.isEmpty());
        archive = qttest::makeArchive(
            work.path(), QStringLiteral("holiday.zip"),
            {{QStringLiteral("camera/IMG_0001.HEIC"), photo}, {QStringLiteral("camera/notes.txt"), "sunny"}});
        ASSERT_FALSE(archive.isEmpty());
    }

    QTemporaryDir work;
    QByteArray photo;
    QString archive;
};

TEST_F(HeifPhotos, TheDecoderScalesDownNeverUpAndRefusesWhatIsNoPhoto) {
    // No Qt reader here: this is why the shared decoder exists.
    EXPECT_FALSE(QImageReader::supportedMimeTypes().contains("image/heif"));
    const QImage small = HeifPictures::decode(photo, 64);
    EXPECT_EQ(small.width(), 64);
    expectHalves(small);
    const QImage bound = HeifPictures::decode(photo, 220);
    EXPECT_EQ(bound.width(), 220) << "the primary image, not the 48-pixel thumbnail scaled up";
    expectHalves(bound);
    const QImage whole = HeifPictures::decode(photo, 4000);
    EXPECT_EQ(whole.size(), QSize(320, 200)) << "never enlarged";
    expectHalves(whole);
    EXPECT_TRUE(HeifPictures::decode(photo.left(photo.size() / 2), 64).isNull());
    EXPECT_TRUE(HeifPictures::decode(QByteArray("not a photo"), 64).isNull());
    EXPECT_TRUE(HeifPictures::decode(QByteArray(), 64).isNull());
    EXPECT_TRUE(HeifPictures::decode(photo, 0).isNull());
}

TEST_F(HeifPhotos, TheBrowsersThumbnailIsThePhoto) {
    WorkspaceModel model(false);
    ASSERT_TRUE(qttest::loadArchive(model, archive));
    const ArchiveNode* node = model.index().node(QStringLiteral("camera/IMG_0001.HEIC"));
    ASSERT_TRUE(node);
    EXPECT_EQ(memberKind(node->name()), MemberKind::image);
    ASSERT_TRUE(MemberThumbnails::wanted(model, *node));
    PreviewCache::shared().resetCounters();
    QObject owner;
    ViewThumbnails table;
    table.generation = model.generation();
    bool arrived = false;
    EXPECT_FALSE(table.lookup(&owner, &model, node, [&](const ArchiveNode*) { arrived = true; }));
    ASSERT_TRUE(qttest::waitFor([&] { return arrived; }));
    EXPECT_EQ(PreviewCache::shared().extractions(), 1) << "made from the worker's extraction";
    const QImage thumbnail = table.images.value(node);
    EXPECT_EQ(thumbnail.width(), PreviewCache::pixels);
    expectHalves(thumbnail);
    // Not the icon the row would show without it.
    const QImage icon = memberIcon(*node).pixmap(thumbnail.size()).toImage();
    EXPECT_NE(thumbnail.convertToFormat(QImage::Format_ARGB32), icon.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(HeifPhotos, TheQuickPreviewShowsThePhoto) {
    installPreviewFiles();
    WorkspaceModel model(false);
    ASSERT_TRUE(qttest::loadArchive(model, archive));
    const QString path = QStringLiteral("camera/IMG_0001.HEIC");
    model.preview(model.index().node(path));
    PreviewFileCache& ledger = PreviewFileCache::shared();
    ASSERT_TRUE(qttest::waitFor([&] {
        return ledger.visible().value(model.previewOwner).endsWith(QStringLiteral("IMG_0001.HEIC")) &&
               !model.busy();
    }));
    const QString file = ledger.visible().value(model.previewOwner);
    PreviewPanel panel;
    panel.showFile(file);
    ASSERT_TRUE(panel.view());
    EXPECT_EQ(panel.view()->shown(), MemberPreviewView::Shown::picture);
    EXPECT_EQ(panel.view()->picture().size(), QSize(320, 200))
        << "the photo itself, within the panel's bound";
    expectHalves(panel.view()->picture());
    model.cleanUp();
}

}  // namespace
}  // namespace halvern
