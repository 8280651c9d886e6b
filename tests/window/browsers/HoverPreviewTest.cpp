// The hover preview: what it shows (pictures, PDF pages, text), after how
// long, what it never extracts (folders, unknown kinds, members over the
// size cap), and that every dismissal deletes what it extracted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "BrowserFixtures.h"
#include "window/WorkspaceController.h"
#include "window/browsers/HoverPreviewHost.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::ScopedSetting;

namespace {

class HoverPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        const QString archive =
            browsertest::makeArchive(work.path(), QStringLiteral("hover.zip"),
                                     {{"pictures/red.png", browsertest::pngBytes(64, 48, 0xcc2222)},
                                      {"doc.pdf", browsertest::pdfBytes(QStringLiteral("page one"))},
                                      {"notes.txt", "first line\nsecond line\n"},
                                      {"blob.bin", QByteArray(100, 'x')},
                                      {"exact.txt", QByteArray(1'048'576, 'e')},
                                      {"over.txt", QByteArray(1'048'577, 'o')}});
        ASSERT_FALSE(archive.isEmpty());
        controller = std::make_unique<WorkspaceController>(false);
        ASSERT_TRUE(browsertest::loadArchive(controller->model(), archive));
        host = HoverPreviewHost::of(controller.get());
        ASSERT_TRUE(host);
        host->canHoverOverride = [this] { return allowed; };
    }

    ArchiveNode* node(const char* path) {
        return controller->model().index().node(QString::fromLatin1(path));
    }

    // Waits for the panel of a pending preview (or for its end without one).
    bool shown(int ms = 20000) {
        browsertest::waitFor([&] { return !host->pending(); }, ms);
        return host->panel() != nullptr;
    }

    QTemporaryDir work;
    std::unique_ptr<WorkspaceController> controller;
    HoverPreviewHost* host = nullptr;
    bool allowed = true;
};

}  // namespace

TEST_F(HoverPreviewTest, NothingAppearsWhileTheSettingIsOff) {
    host->hover(node("pictures/red.png"));
    EXPECT_FALSE(host->pending());
    EXPECT_FALSE(shown(800));
}

TEST_F(HoverPreviewTest, PicturesPdfPagesAndTextAreShownAndEveryDismissalDeletesTheCopy) {
    ScopedSetting on(QStringLiteral("hoverPreview"), true);
    std::vector<std::pair<const char*, MemberKind>> members = {{"pictures/red.png", MemberKind::image},
                                                               {"notes.txt", MemberKind::text}};
    if (pdfSupported()) members.push_back({"doc.pdf", MemberKind::pdf});
    for (const auto& [path, kind] : members) {
        host->hover(node(path));
        ASSERT_TRUE(shown()) << path;
        EXPECT_EQ(host->panel()->kind(), kind);
        EXPECT_TRUE(host->panel()->hasContent());
        EXPECT_TRUE(host->panel()->testAttribute(Qt::WA_TransparentForMouseEvents))
            << "the pointer passes through";
        const QString folder = host->directory();
        ASSERT_TRUE(QFileInfo(QDir(folder).filePath(QString::fromLatin1(path))).isFile());
        // Staying on the same member changes nothing.
        host->hover(node(path));
        EXPECT_TRUE(host->panel());
        controller->dismissHover();
        EXPECT_FALSE(host->panel());
        EXPECT_FALSE(host->hoverPath());
        EXPECT_FALSE(QFileInfo::exists(folder)) << path;
    }
    if (auto* text = [&]() -> QPlainTextEdit* {
            host->hover(node("notes.txt"));
            return shown() ? host->panel()->findChild<QPlainTextEdit*>() : nullptr;
        }())
        EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("first line")));
    else
        ADD_FAILURE() << "no text preview";
    host->dismiss();
}

TEST_F(HoverPreviewTest, FoldersUnknownKindsAndMembersOverTheCapShowNothing) {
    ScopedSetting on(QStringLiteral("hoverPreview"), true);
    ScopedSetting cap(QStringLiteral("hoverMediaLimitMB"), 0);  // at least 1 MiB
    EXPECT_EQ(HoverPreviewHost::extractionLimit(), 1'048'576);
    for (const char* path : {"pictures", "blob.bin", "over.txt"}) {
        host->hover(node(path));
        EXPECT_FALSE(host->pending()) << path;
        EXPECT_FALSE(host->hoverPath()) << path;
    }
    host->hover(node("exact.txt"));
    EXPECT_TRUE(host->pending()) << "a member of exactly the cap passes";
    EXPECT_TRUE(shown());
    // Moving onto a member that shows nothing ends the shown preview.
    const QString folder = host->directory();
    host->hover(node("blob.bin"));
    EXPECT_FALSE(host->panel());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(HoverPreviewTest, TheWaitStartsAgainForEveryNewMemberAndNothingIsExtractedBeforeIt) {
    ScopedSetting on(QStringLiteral("hoverPreview"), true);
    // The rest timer may fire a little early (a coarse timer), so "not yet" is only asserted
    // while the clock shows well under the rest; a loaded machine that spun longer than that
    // cannot tell, and those assertions are skipped then.
    const qint64 surelyBefore = HoverPreviewHost::restMs * 9 / 10;
    QElapsedTimer first;
    first.start();
    host->hover(node("notes.txt"));
    browsertest::spin(400);
    if (first.elapsed() < surelyBefore) EXPECT_TRUE(host->directory().isEmpty());
    QElapsedTimer second;
    second.start();
    host->hover(node("pictures/red.png"));
    EXPECT_EQ(host->hoverPath(), QStringLiteral("pictures/red.png"));
    browsertest::spin(400);
    // Only meaningful when the first member's rest has passed by now and the second one's
    // has not: the wait started again at the change.
    if (first.elapsed() > HoverPreviewHost::restMs && second.elapsed() < surelyBefore)
        EXPECT_FALSE(host->panel()) << "650 ms from the last change";
    ASSERT_TRUE(shown());
    EXPECT_EQ(host->panel()->kind(), MemberKind::image);
    host->dismiss();
}

TEST_F(HoverPreviewTest, AMovedPointerABusyWindowOrAReloadedArchiveShowsNothing) {
    ScopedSetting on(QStringLiteral("hoverPreview"), true);
    // The pointer leaves the window (or a button is pressed) during the wait.
    host->hover(node("notes.txt"));
    allowed = false;
    EXPECT_FALSE(shown());
    allowed = true;
    host->dismiss();
    // An operation runs in the window.
    controller->model().setBusy(QStringLiteral("解压"));
    host->hover(node("notes.txt"));
    EXPECT_FALSE(host->pending());
    controller->model().setBusy(std::nullopt);
    // After a drag ends no preview starts for a moment.
    controller->beginDragging();
    controller->endDragging();
    host->canHoverOverride = nullptr;
    host->hover(node("notes.txt"));
    EXPECT_FALSE(host->pending());
    host->canHoverOverride = [this] { return allowed; };
    // No scratch folder is left by previews that never showed.
    if (!controller->model().scratch) return;
    QDir scratch(*controller->model().scratch);
    const QStringList left = scratch.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : left)
        EXPECT_TRUE(QDir(scratch.filePath(name)).isEmpty()) << name.toStdString();
}

TEST(HoverPlacementTest, ThePanelOpensBesideThePointerInsideTheScreen) {
    const QRect area(0, 0, 1400, 900);
    EXPECT_EQ(HoverPreviewHost::placement(QPoint(100, 100), area), QPoint(116, 110));
    EXPECT_EQ(HoverPreviewHost::placement(QPoint(1300, 100), area), QPoint(1022, 110))
        << "left of the pointer";
    EXPECT_EQ(HoverPreviewHost::placement(QPoint(100, 880), area), QPoint(116, 700)) << "pushed up";
    EXPECT_EQ(HoverPreviewHost::placement(QPoint(2, 2), QRect(10, 10, 500, 500)), QPoint(18, 12));
}
