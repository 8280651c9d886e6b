// The inspector's preview with the real worker, offscreen: which members are
// extracted at all, the artwork, pictures and text cards within their
// bounds, results of an earlier member or listing dropped, an encrypted
// archive without its password, and the Java branch through a session double.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "platform/TemporaryBase.h"
#include "protocol/TransferEntry.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/TestArchives.h"
#include "window/InspectorPreview.h"
#include "workspace/listing/ArchiveIndex.h"
#include "workspace/model/WorkspaceModel.h"
#include "workspace/model/WorkspaceServices.h"

namespace halvern {
namespace {

// The buffer writes straight into out, so the picture reaches the archive as bytes without a file
// of its own. The single colour never matters to the tests; they tell pictures apart by their
// size.
QByteArray png(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Lists the workspace folders still present under the temporary base. The name pattern also keeps
// out "." and "..", which QDir::Dirs would otherwise include, so an empty list really means
// nothing was left.
QStringList scratchLeft() {
    return QDir(temporaryBase()).entryList({QStringLiteral("Nubrak-Workspace-*")}, QDir::Dirs | QDir::Hidden);
}

// Numbers from 1 and ends each line with a break, so lines(30) holds far more lines than a card
// may draw.
QString lines(int count) {
    QString text;
    for (int i = 1; i <= count; ++i) text += QStringLiteral("line %1\n").arg(i);
    return text;
}

// load() has to run before preview(), which dereferences the model. Views are locals of the tests
// and refer to the model, so they go before it; the model in turn is declared after the temporary
// directory and is destroyed first.
class InspectorPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    void load(const qttest::Members& members, const QString& name = QStringLiteral("a.zip"),
              const qttest::ArchiveRecipe& recipe = {}) {
        archive = qttest::makeArchive(work.path(), name, members, recipe);
        ASSERT_FALSE(archive.isEmpty());
        // A fresh model for each load, so nothing of an earlier listing or session carries over.
        model = std::make_unique<WorkspaceModel>(false);
        ASSERT_TRUE(qttest::loadArchive(*model, archive));
    }

    // Extraction starts, or is ruled out, during construction, so a test can ask loading() right
    // after this returns. No path stands for the archive itself.
    std::unique_ptr<InspectorPreview> preview(const std::optional<QString>& path) {
        auto view = std::make_unique<InspectorPreview>(*model, path);
        // The widget is never shown, so it needs its size here: the frame that settle() makes it
        // compute by painting depends on it.
        view->resize(262, path ? 306 : 162);
        return view;
    }

    // Waits for the loading to end, then draws once (the frame is known after a paint).
    void settle(InspectorPreview& view) {
        // The minute leaves room for members of 60 and 80 MiB to pass through the worker. A failed
        // extraction has to end the loading too, or this wait runs out.
        ASSERT_TRUE(qttest::waitFor([&] { return !view.loading(); }, 60000));
        view.grab();
    }

    QTemporaryDir work;
    QString archive;
    std::unique_ptr<WorkspaceModel> model;
};

TEST_F(InspectorPreviewTest, OnlyFilesOfOneByteTo80MiBAreExtracted) {
    // 80 MiB is 80 x 1024 x 1024 = 83,886,080 bytes, so exact.txt sits on the limit and over.txt
    // one byte above it. The folder exists only as the parent of inner.txt. The low compression
    // level keeps packing 160 MiB quick.
    load({{"folder/inner.txt", "x"},
          {"zero.txt", QByteArray()},
          {"over.txt", QByteArray(83'886'081, 'o')},
          {"exact.txt", QByteArray(83'886'080, 'e')}},
         QStringLiteral("sizes.zip"), qttest::ArchiveRecipe{QString(), {QStringLiteral("-mx=1")}});
    // The counter is shared by all views, so only the difference from this value says anything.
    const int64_t before = InspectorPreview::extractions();
    for (const char* path : {"folder", "zero.txt", "over.txt"}) {
        auto view = preview(QString::fromLatin1(path));
        // Checked before any event runs: the refusal comes from the listing alone, not from an
        // extraction that ended quickly.
        EXPECT_FALSE(view->loading()) << path;
        settle(*view);
        EXPECT_FALSE(view->image() || view->excerpt()) << path;
        EXPECT_LE(view->shownFrame().width(), 125) << "the icon, " << path;
        EXPECT_EQ(view->accessibleName(), QStringLiteral("所选项目缩略图"));
    }
    EXPECT_EQ(InspectorPreview::extractions(), before) << "no worker for any of them";
    auto exact = preview(QStringLiteral("exact.txt"));
    EXPECT_TRUE(exact->loading());
    settle(*exact);
    EXPECT_EQ(InspectorPreview::extractions(), before + 1);
    ASSERT_TRUE(exact->excerpt());
    EXPECT_EQ(exact->excerpt()->size(), 900);
    // Asked right after the loading ended, so the scratch folder has to be gone by the time
    // loading() turns false.
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST_F(InspectorPreviewTest, ArtworkPicturesAndTextCards) {
    load({{"wide.png", png(800, 400, 0xff2266aa)},
          {"notes.txt", lines(30).toUtf8()},
          {"short.txt", "just one"},
          {"empty.txt", QByteArray()}});
    auto none = preview(std::nullopt);
    settle(*none);
    EXPECT_EQ(none->accessibleName(), QStringLiteral("压缩包缩略图"));
    EXPECT_GT(none->shownFrame().width(), 0);
    EXPECT_LE(none->shownFrame().width(), 125);
    EXPECT_LE(none->shownFrame().height(), 130);

    auto picture = preview(QStringLiteral("wide.png"));
    settle(*picture);
    ASSERT_TRUE(picture->image());
    // 800 x 400 is scaled by 460 / 800 = 0.575, which gives 460 x 230. The frame below is half of
    // that, two decoded pixels for each unit shown, and its width reaches the limit before its
    // height.
    EXPECT_EQ(picture->image()->size(), QSize(460, 230)) << "decoded at 460 pixels";
    EXPECT_EQ(picture->shownFrame().size(), QSizeF(230, 115)) << "shown within 230 x 245";

    auto text = preview(QStringLiteral("notes.txt"));
    settle(*text);
    ASSERT_TRUE(text->excerpt());
    EXPECT_FALSE(text->image());
    EXPECT_TRUE(text->showsCard());
    EXPECT_EQ(text->cardLines(), 10) << "at most 10 lines";
    auto small = preview(QStringLiteral("short.txt"));
    settle(*small);
    EXPECT_EQ(small->cardLines(), 1);
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST_F(InspectorPreviewTest, AnotherMemberOrAReloadDropsTheEarlierResult) {
    QByteArray big(60 << 20, Qt::Uninitialized);
    // The factor leaves 15 modulo 26, so the text runs a, p, e and so on through the whole
    // alphabet. The index must be wider than 32 bits, as the product reaches about 498 thousand
    // million.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char('a' + (i * 7919 % 26));
    // Stored without compression, and below the 80 MiB limit, so the text is extracted and takes
    // long enough to be overtaken.
    load({{"slow.txt", big}, {"quick.png", png(100, 50, 0xff00aa00)}}, QStringLiteral("two.zip"),
         qttest::ArchiveRecipe{QString(), {QStringLiteral("-mx=0")}});
    auto view = preview(QStringLiteral("slow.txt"));
    ASSERT_TRUE(view->loading());
    view->setPath(QStringLiteral("quick.png"));
    settle(*view);
    // Without this wait the checks could pass simply because the late result had not arrived yet.
    qttest::spin(1500);  // the slow extraction ends meanwhile
    ASSERT_TRUE(view->image());
    EXPECT_FALSE(view->excerpt()) << "the first member's text never shows";
    EXPECT_EQ(view->image()->size(), QSize(100, 50));
    EXPECT_EQ(view->applied(), 1);

    // A new listing while the text still loads: only the new listing's result counts.
    auto reloaded = preview(QStringLiteral("slow.txt"));
    ASSERT_TRUE(reloaded->loading());
    // The listing is replaced by hand under the same archive and paths, so slow.txt can be
    // extracted again. Its listed size has to stay within the limits for that to happen.
    std::vector<tessiva::TransferEntry> entries(2);
    entries[0].path = "slow.txt";
    entries[0].size = big.size();
    entries[1].path = "quick.png";
    entries[1].size = 100;
    const QUuid before = model->generation();
    model->commitLoadedIndex(ArchiveIndex(entries), archive, archive, std::nullopt, false, QString(), {}, {},
                             {});
    // Without a new generation the two results could not be told apart and the check below would
    // prove nothing.
    ASSERT_NE(model->generation(), before);
    settle(*reloaded);
    qttest::spin(1500);
    EXPECT_EQ(reloaded->applied(), 1) << "the result of the replaced listing was dropped";
    EXPECT_TRUE(reloaded->excerpt());
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST_F(InspectorPreviewTest, AnEncryptedArchiveWithoutItsPasswordShowsIcons) {
    // The names can be listed without the password, so loading succeeds and only the extraction of
    // the contents fails.
    load({{"photo.png", png(64, 64, 0xffff0000)}, {"notes.txt", "secret text"}}, QStringLiteral("locked.zip"),
         qttest::ArchiveRecipe{QStringLiteral("pw")});
    for (const char* path : {"photo.png", "notes.txt"}) {
        auto view = preview(QString::fromLatin1(path));
        settle(*view);
        EXPECT_FALSE(view->image() || view->excerpt()) << path;
    }
    EXPECT_TRUE(scratchLeft().isEmpty());
}

// A Java session that masks what it reads.
class MaskingSession : public WorkspaceJavaSession {
public:
    bool browsing() const override { return false; }
    void setBrowsing(bool) override {}
    bool hasReaderPage() const override { return false; }
    JavaLayout layout() const override { return JavaLayout::packages; }
    void setLayout(JavaLayout) override {}
    QString query() const override { return {}; }
    bool hasClasses() const override { return true; }
    void filter(const QString&) override {}
    void stop(bool) override { stopped_ = true; }
    bool stopped() const override { return stopped_; }
    // Accepts .properties as well, so that a missing excerpt for such a member can only come from
    // the preview's own choice of types.
    bool supportsText(const QString& path) const override {
        return path.endsWith(QLatin1String(".json")) || path.endsWith(QLatin1String(".properties"));
    }
    std::optional<QString> maskedText(const QString& path, int64_t limit) const override {
        ++reads;
        lastLimit = limit;
        // For config/app.json one piece is 34 characters, and 40 of them make 1,360, enough to
        // show where the preview cuts.
        return QStringLiteral("%1 password=******** ").arg(path).repeated(40);
    }
    bool stopped_ = false;
    // Mutable because maskedText() is const, atomic so the values hold even when the reads come
    // from another thread.
    mutable std::atomic<int> reads{0};
    mutable std::atomic<int64_t> lastLimit{0};
};

TEST_F(InspectorPreviewTest, JavaTextComesMaskedFromTheSessionWithoutTheWorker) {
    auto session = std::make_shared<MaskingSession>();
    // The factory is global to the process. It is replaced only while load() builds the model and
    // put back right after; a failed ASSERT inside load() leaves only that helper, so the
    // restoring line still runs.
    auto saved = workspaceServices().makeJavaSession;
    workspaceServices().makeJavaSession = [session](const QString&, const QStringList&, std::optional<bool>) {
        return session;
    };
    // The archive holds the plain password, so an excerpt taken from the member itself would give
    // hunter2 away.
    load({{"config/app.json", "{\"password\": \"hunter2\"}"},
          {"app.properties", "password=hunter2"},
          {"Main.class", "\xCA\xFE\xBA\xBE"}},
         QStringLiteral("app.jar"),
         qttest::ArchiveRecipe{QString(), {}, false, false, QStringLiteral("zip")});
    workspaceServices().makeJavaSession = saved;
    ASSERT_EQ(model->java(), session);
    const int64_t before = InspectorPreview::extractions();
    auto json = preview(QStringLiteral("config/app.json"));
    settle(*json);
    ASSERT_TRUE(json->excerpt());
    // The session's 1,360 characters are cut to 400, while text from the worker may keep 900.
    EXPECT_EQ(json->excerpt()->size(), 400);
    EXPECT_TRUE(json->excerpt()->contains(QStringLiteral("********")));
    EXPECT_FALSE(json->excerpt()->contains(QStringLiteral("hunter2")));
    EXPECT_EQ(session->lastLimit.load(), 1'048'576);
    // No text, image or PDF type: the icon, whatever the session would read.
    const int reads = session->reads;
    auto properties = preview(QStringLiteral("app.properties"));
    settle(*properties);
    EXPECT_FALSE(properties->excerpt());
    EXPECT_EQ(session->reads, reads);
    // After the session stopped: only the icon.
    session->stop(false);
    // A new view is needed: the earlier one already holds its excerpt, and this asks what a
    // stopped session gives from the start.
    auto stopped = preview(QStringLiteral("config/app.json"));
    settle(*stopped);
    EXPECT_FALSE(stopped->excerpt() || stopped->image());
    EXPECT_EQ(InspectorPreview::extractions(), before) << "no worker for Java text";
}

}  // namespace
}  // namespace halvern
