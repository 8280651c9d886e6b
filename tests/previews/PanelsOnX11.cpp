// The quick preview panel and the hover preview's media on a real X server
// (Xvfb, the xcb platform), with files the tests make: the panel's keys and
// close button, its place kept for the next preview, every page of a PDF
// document, a video and a sound that play (GStreamer, no sound server) and
// stop when the panel hides; the hover settings for video and audio, the
// media panel taking the mouse, and the hand-over from an open player.
#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include "support/qt/EventLoop.h"
#include "support/qt/ModelLoading.h"
#include "support/qt/ScopedSetting.h"
#include "support/qt/TestArchives.h"
#include "support/qt/ToolRuns.h"
#include "window/MemberPreviewView.h"
#include "window/PreviewPanel.h"
#include "window/WorkspaceController.h"
#include "window/browsers/HoverPreviewHost.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {
namespace {

// Short media from ffmpeg's test sources, in formats GStreamer's base and
// good plugins play: VP8 with Vorbis in WebM, Vorbis in Ogg.
struct Media {
    // Removes the generated files when it is destroyed. The tests declare Media before the panel,
    // so the panel is gone before its files are.
    QTemporaryDir dir;
    QString video, sound, pdf, picture;
    // Makes the files without reporting a failure; callers must check ready() before using any of
    // them.
    Media() {
        video = dir.filePath(QStringLiteral("clip.webm"));
        sound = dir.filePath(QStringLiteral("tone.ogg"));
        pdf = dir.filePath(QStringLiteral("three.pdf"));
        picture = dir.filePath(QStringLiteral("red.png"));
        // A three-second clip with both a picture and a sound track, so the tests can look at
        // frames as well as at the mute state.
        qttest::runTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=size=320x240:rate=25:duration=3"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"),
             QStringLiteral("-c:v"), QStringLiteral("libvpx"), QStringLiteral("-c:a"),
             QStringLiteral("libvorbis"), QStringLiteral("-shortest"), video});
        qttest::runTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"),
             QStringLiteral("-c:a"), QStringLiteral("libvorbis"), sound});
        {
            // The inner scope matters: the painter is destroyed before the writer, which ends the
            // painting and completes the document before anyone opens it.
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            for (int page = 0; page < 3; ++page) {
                // The writer already stands on a first page, so only the second and third need a
                // new one: two calls give three pages.
                if (page) writer.newPage();
                painter.drawText(QPointF(200, 400), QStringLiteral("page %1").arg(page + 1));
            }
        }
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(picture);
    }
    // QFileInfo reports size 0 for a file that does not exist, so one comparison catches both a
    // tool that wrote nothing and one that left an empty file.
    bool ready() const {
        for (const QString& f : {video, sound, pdf, picture})
            if (QFileInfo(f).size() <= 0) return false;
        return true;
    }
};

// Counts the didHide calls over every way of hiding: one for Space, one for Escape, none for
// Return and one for close(), which makes three in the end.
TEST(QuickPreviewPanel, SpaceEscapeAndCloseHideItAndTellTheOwnerOnce) {
    Media media;
    ASSERT_TRUE(media.ready());
    PreviewPanel panel;
    int hidden = 0;
    panel.didHide = [&] { ++hidden; };
    panel.showFile(media.picture);
    EXPECT_EQ(panel.view()->shown(), MemberPreviewView::Shown::picture);
    // The same panel is shown again on each round, so hiding must leave it usable and still
    // holding its file.
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Escape}) {
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // Comparing with the count before the key press shows that one hide tells the owner
        // exactly once, not merely at least once.
        const int before = hidden;
        QTest::keyClick(&panel, key);
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(hidden, before + 1);
    }
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::keyClick(&panel, Qt::Key_Return);
    EXPECT_TRUE(panel.isVisible()) << "other keys pass on";
    // Still the two calls from Space and Escape; Return added none.
    EXPECT_EQ(hidden, 2);
    panel.close();  // the close button's way
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(hidden, 3);
    // Without a handler it hides and closes all the same.
    panel.didHide = nullptr;
    panel.show();
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

// Checks both the document that was loaded and how it is laid out: three pages in multi-page mode,
// with something left to scroll to.
TEST(QuickPreviewPanel, EveryPageOfAPdfDocument) {
    Media media;
    ASSERT_TRUE(media.ready());
    PreviewPanel panel;
    panel.showFile(media.pdf);
    panel.show();
    ASSERT_EQ(panel.view()->shown(), MemberPreviewView::Shown::pdf);
    auto* view = panel.findChild<QPdfView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->document()->pageCount(), 3);
    EXPECT_EQ(view->pageMode(), QPdfView::PageMode::MultiPage);
    // The pages stand below each other: the document is taller than two pages.
    qttest::spin(200);
    // The maximum is 0 while the whole document fits the viewport, so a positive one means more
    // pages lie below. The layout needs the event loop to run first, hence the short spin.
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("three.pdf"));
}

// Plays a video and then a sound in the same panel, and hides it once by hide() and once by the
// Space key; both ways must stop the player.
TEST(QuickPreviewPanel, VideoAndSoundPlayAndStopWhenItHides) {
    Media media;
    ASSERT_TRUE(media.ready());
    PreviewPanel panel;
    panel.showFile(media.video);
    ASSERT_EQ(panel.view()->shown(), MemberPreviewView::Shown::media);
    int frames = 0;
    // Connected before the panel is shown so that the first frame is not missed. Invalid frames
    // are left out, since an empty one proves no picture.
    QObject::connect(panel.view()->video()->videoSink(), &QVideoSink::videoFrameChanged,
                     [&](const QVideoFrame& frame) { frames += frame.isValid() ? 1 : 0; });
    panel.show();
    ASSERT_TRUE(qttest::waitFor([&] { return frames > 0; }, 15000)) << "a frame reached the video widget";
    QMediaPlayer* player = panel.view()->player();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_FALSE(panel.view()->audio()->isMuted());
    panel.hide();
    // Checked right after hide() without running the event loop, so the stop has to happen within
    // the hide itself.
    EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);

    panel.showFile(media.sound);
    panel.show();
    ASSERT_EQ(panel.view()->shown(), MemberPreviewView::Shown::media);
    // The player is fetched again for the new file instead of relying on the pointer from the
    // video.
    QMediaPlayer* sound = panel.view()->player();
    // The position is in milliseconds. Waiting for it to pass 200 proves that the sound advances,
    // which the playing state alone would not.
    ASSERT_TRUE(qttest::waitFor([&] { return sound->position() > 200; }, 15000)) << "the sound plays";
    EXPECT_EQ(sound->playbackState(), QMediaPlayer::PlayingState);
    QTest::keyClick(&panel, Qt::Key_Space);
    EXPECT_EQ(sound->playbackState(), QMediaPlayer::StoppedState);
}

// The name promises a video but the content is 4096 letters, so the panel can only learn from the
// player that it must fall back to the icon.
TEST(QuickPreviewPanel, AFileThePlayerCannotPlayShowsItsIconAndName) {
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.webm"));
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(4096, 'z'));
    // Closing flushes the bytes to disk before the player opens the file by its path.
    out.close();
    PreviewPanel panel;
    panel.showFile(broken);
    panel.show();
    // The player reports its failure through the event loop, so the icon is waited for and not
    // expected right after show().
    EXPECT_TRUE(
        qttest::waitFor([&] { return panel.view()->shown() == MemberPreviewView::Shown::icon; }, 15000));
}

// ---- the hover preview ----

class HoverMedia : public ::testing::Test {
protected:
    // Packs the generated media into an archive, loads it into a controller and takes that
    // controller's hover host. Each step is asserted because the next one depends on it.
    void SetUp() override {
        ASSERT_TRUE(media.ready());
        auto bytes = [](const QString& file) {
            QFile in(file);
            in.open(QIODevice::ReadOnly);
            return in.readAll();
        };
        // big.webm is 1'048'577 bytes, one more than 1 MiB, so it is just over the smallest media
        // limit. Its content is no video, which does not matter as it is refused by size.
        const QString archive = qttest::makeArchive(work.path(), QStringLiteral("media.zip"),
                                                    {{"clip.webm", bytes(media.video)},
                                                     {"tone.ogg", bytes(media.sound)},
                                                     {"red.png", bytes(media.picture)},
                                                     {"big.webm", QByteArray(1'048'577, 'v')}});
        ASSERT_FALSE(archive.isEmpty());
        controller = std::make_unique<WorkspaceController>(false);
        ASSERT_TRUE(qttest::loadArchive(controller->model(), archive));
        host = HoverPreviewHost::of(controller.get());
        // The two overrides replace the real pointer, so the tests do not depend on where the X
        // server's mouse is.
        host->canHoverOverride = [] { return true; };
        // Captures the fixture and reads the flag on each call, so a test moves the pointer in or
        // out by assigning pointerInPanel.
        host->pointerInPanelOverride = [this] { return pointerInPanel; };
    }
    // Google Test calls this even when SetUp failed, and the host is still null if that happened
    // before it was fetched.
    void TearDown() override {
        if (host) host->dismiss();
    }
    ArchiveNode* node(const char* path) {
        return controller->model().index().node(QString::fromLatin1(path));
    }
    // Waits until the host has nothing pending and then tells whether a panel came up. The result
    // of the wait is dropped on purpose: a preview that ended without a panel also stops being
    // pending, and the panel decides.
    bool shown(int ms = 20000) {
        qttest::waitFor([&] { return !host->pending(); }, ms);
        return host->panel() != nullptr;
    }

    Media media;
    QTemporaryDir work;
    std::unique_ptr<WorkspaceController> controller;
    // Obtained from the controller and not owned by the fixture.
    HoverPreviewHost* host = nullptr;
    bool pointerInPanel = false;
    // Initialised with the fixture, so hover previews are on before SetUp runs.
    qttest::ScopedSetting on{QStringLiteral("hoverPreview"), true};
};

// Goes through the settings one at a time. Each lives in its own block so that it ends at the
// closing brace and does not reach the next case.
TEST_F(HoverMedia, VideoAndAudioFollowTheirSettings) {
    {
        qttest::ScopedSetting videoOff(QStringLiteral("hoverVideo"), false);
        host->hover(node("clip.webm"));
        // Checked at once: a refused member never becomes pending, so there is nothing to wait
        // for.
        EXPECT_FALSE(host->pending()) << "no video with hoverVideo off";
        host->hover(node("tone.ogg"));
        ASSERT_TRUE(shown()) << "audio still shows";
        host->dismiss();
    }
    {
        qttest::ScopedSetting mute(QStringLiteral("hoverMute"), true);
        host->hover(node("clip.webm"));
        ASSERT_TRUE(shown());
        // Valid only until the dismissal, which is why each block fetches the view anew.
        MemberPreviewView* view = host->panel()->view();
        ASSERT_TRUE(view->isMedia());
        EXPECT_TRUE(view->audio()->isMuted());
        EXPECT_TRUE(host->panel()->acceptsMouse());
        EXPECT_FALSE(host->panel()->testAttribute(Qt::WA_TransparentForMouseEvents))
            << "the player takes the mouse";
        // Mute silences the video but does not keep it from starting.
        EXPECT_TRUE(
            qttest::waitFor([&] { return view->player()->playbackState() == QMediaPlayer::PlayingState; }));
        // Has to be read before dismiss(), because the check afterwards needs the path of the
        // folder that was in use.
        const QString folder = host->directory();
        host->dismiss();
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the dismissal deletes the extracted file";
    }
    {
        // With both settings against it the sound still gets a panel: hoverAudio off only keeps it
        // from starting, and hoverMute concerns videos alone.
        qttest::ScopedSetting audioOff(QStringLiteral("hoverAudio"), false);
        qttest::ScopedSetting mute(QStringLiteral("hoverMute"), true);
        host->hover(node("tone.ogg"));
        ASSERT_TRUE(shown());
        MemberPreviewView* view = host->panel()->view();
        EXPECT_FALSE(view->audio()->isMuted()) << "audio is never muted";
        // Gives a player that starts late half a second to do so; without it the check could pass
        // too early.
        qttest::spin(500);
        EXPECT_NE(view->player()->playbackState(), QMediaPlayer::PlayingState) << "a paused player";
        host->dismiss();
    }
    {
        // A setting of 0 still allows 1 MiB, and big.webm exceeds that by a single byte.
        qttest::ScopedSetting cap(QStringLiteral("hoverMediaLimitMB"), 0);  // 1 MiB
        host->hover(node("big.webm"));
        EXPECT_FALSE(host->pending()) << "a video over the limit shows nothing";
    }
    host->hover(node("red.png"));
    ASSERT_TRUE(shown());
    EXPECT_FALSE(host->panel()->acceptsMouse());
    EXPECT_TRUE(host->panel()->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "a picture lets the mouse through";
}

// Follows one open player through three moves: on to another row and back in time, on to that row
// and into the panel, and finally out of the panel, which completes the hand-over.
TEST_F(HoverMedia, AnOpenPlayerHandsOverOnlyAfterThePointerLeftIt) {
    host->hover(node("clip.webm"));
    ASSERT_TRUE(shown());
    // A QPointer turns null when the panel is deleted, so the later checks can ask whether the
    // player still exists without touching a dead object.
    QPointer<HoverPreviewPanel> player = host->panel();
    // Kept now, since the host will hold another folder once the next member is extracted.
    const QString folder = host->directory();
    // The next row: the player stays at least 220 ms.
    host->hover(node("red.png"));
    EXPECT_TRUE(host->handingOver());
    // 150 ms is inside the 220 ms grace time, so the player must still be there.
    qttest::spin(150);
    EXPECT_TRUE(player) << "kept during the hand-over";
    // Back onto its member within 220 ms: the hand-over is called off.
    host->hover(node("clip.webm"));
    EXPECT_FALSE(host->handingOver());
    // 300 ms goes past the 220 ms, so a hand-over that was not really called off would have closed
    // the player by now.
    qttest::spin(300);
    EXPECT_TRUE(player);
    // Into the panel: kept while the pointer stays there.
    host->hover(node("red.png"));
    pointerInPanel = true;
    // More than three times the grace time: the pointer in the panel holds the hand-over back for
    // as long as it stays, not for one more round.
    qttest::spin(700);
    EXPECT_TRUE(player) << "the pointer is inside the player";
    // The hand-over is only delayed. It stays open and goes on once the pointer leaves.
    EXPECT_TRUE(host->handingOver());
    // Leaving it: closed, its file deleted, and the next member's preview starts.
    pointerInPanel = false;
    ASSERT_TRUE(qttest::waitFor([&] { return !player; }, 2000));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The member hovered during the delay is remembered, so its preview starts without another
    // hover.
    EXPECT_EQ(host->hoverPath(), QStringLiteral("red.png"));
    ASSERT_TRUE(shown());
    EXPECT_EQ(host->panel()->kind(), MemberKind::image);
}

}  // namespace
}  // namespace halvern
