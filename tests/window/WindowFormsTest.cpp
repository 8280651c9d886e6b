// The full and the compact form of an archive window: each keeps its own
// frame, a compact window goes next to the pointer, a pinned compact window
// floats, and the user's request is refused where it cannot apply.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

#include "WindowFixtures.h"
#include "protocol/Cancellation.h"
#include "support/qt/ScriptedPresenter.h"
#include "window/CircleButton.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceMiniLayout.h"
#include "window/WorkspaceView.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// The available area leaves out space that the desktop reserves, such as panels, so it can be
// smaller than the whole screen.
QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// A shown, full-form window with a one-file archive open. The outcome of the load is kept in
// loaded because a fatal gtest assertion cannot be used in a constructor; tests that depend on the
// archive assert it themselves. The folder is declared first and therefore destroyed last, so the
// archive file outlives the controller that has it open.
struct Window {
    QTemporaryDir folder;
    QString archive;
    WorkspaceController controller{false};
    bool loaded = false;
    Window() {
        archive = windowtest::makeArchive(folder.path(), QStringLiteral("forms.zip"),
                                          {{QStringLiteral("a.txt"), "a"}});
        controller.show();
        loaded = windowtest::loadArchive(controller.model(), archive);
    }
    QRect frame() const { return controller.window()->geometry(); }
};

}  // namespace

TEST(WindowFormsTest, ANewWindowHasItsFormsSizeAndMinimum) {
    for (bool mini : {false, true}) {
        SCOPED_TRACE(mini);
        // With nearPointer off the compact form is centred on the screen too, so the centre check
        // below fits both forms.
        windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
        WorkspaceController controller(mini);
        EXPECT_EQ(controller.window()->size(),
                  mini ? WorkspaceController::miniSize : WorkspaceController::fullSize);
        EXPECT_EQ(controller.window()->minimumSize(),
                  mini ? WorkspaceController::miniMinimum : WorkspaceController::fullMinimum);
        EXPECT_EQ(controller.window()->windowTitle(), windowTitleText(QStringLiteral("QOLMA")));
        EXPECT_FALSE(controller.window()->isVisible()) << "made, not shown";
        // QRect::center() rounds down, so two rectangles with the same middle can differ by a
        // pixel on each axis; 2 allows for both.
        EXPECT_LE((controller.window()->geometry().center() - screenArea().center()).manhattanLength(), 2);
        EXPECT_EQ(controller.model().controller, &controller);
        EXPECT_EQ(controller.model().window, controller.window());
    }
}

TEST(WindowFormsTest, SwitchingKeepsEachFormsFrame) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Window w;
    ASSERT_TRUE(w.loaded);
    // Its centre is (619, 409): (120 + 1119) / 2 and (90 + 729) / 2, rounded down. The first
    // compact frame has to land there.
    const QRect full(120, 90, 1000, 640);
    w.controller.window()->setGeometry(full);

    w.controller.setMini(true);
    EXPECT_TRUE(w.controller.model().mini());
    // The frame of the form being left is stored during the switch, so it can be read back as soon
    // as setMini returns.
    EXPECT_EQ(w.controller.fullFrame(), std::optional<QRect>(full));
    EXPECT_EQ(w.frame().size(), WorkspaceController::miniSize) << "first time: the compact size";
    EXPECT_LE((w.frame().center() - full.center()).manhattanLength(), 2) << "centred on the full window";
    EXPECT_EQ(w.controller.window()->minimumSize(), WorkspaceController::miniMinimum);
    EXPECT_EQ(w.controller.view()->face(), WorkspaceView::Face::compact);

    // Moved and resized by hand, so that a remembered frame can be told from the centred one the
    // first switch worked out.
    const QRect compact(300, 200, 500, 400);
    w.controller.window()->setGeometry(compact);
    w.controller.setMini(false);
    EXPECT_FALSE(w.controller.model().mini());
    EXPECT_EQ(w.frame(), full) << "the exact full frame the user had";
    EXPECT_EQ(w.controller.miniFrame(), std::optional<QRect>(compact));
    EXPECT_EQ(w.controller.window()->minimumSize(), WorkspaceController::fullMinimum);
    EXPECT_EQ(w.controller.view()->face(), WorkspaceView::Face::full);

    w.controller.setMini(true);
    EXPECT_EQ(w.frame(), compact) << "the compact frame the user left";
}

// A window that starts compact has no full frame to go back to, so the first switch has to derive
// one: the full size around the compact centre, here (707, 480).
TEST(WindowFormsTest, TheFirstSwitchToFullCentresTheFullSizeOnTheCompactWindow) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    WorkspaceController controller(true);
    controller.show();
    const QRect compact(400, 250, 616, 461);
    controller.window()->setGeometry(compact);
    controller.setMini(false);
    EXPECT_EQ(controller.window()->size(), WorkspaceController::fullSize);
    EXPECT_LE((controller.window()->geometry().center() - compact.center()).manhattanLength(), 2);
}

// A frame is recorded only on leaving a form. Asking for the form already shown must neither move
// the window nor record anything, or a later switch would take that record for a frame the user
// had left.
TEST(WindowFormsTest, SwitchingToTheFormShownDoesNothing) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Window w;
    const QRect frame(50, 60, 950, 620);
    w.controller.window()->setGeometry(frame);
    w.controller.setMini(false);
    EXPECT_EQ(w.frame(), frame);
    EXPECT_FALSE(w.controller.fullFrame().has_value());
    EXPECT_FALSE(w.controller.miniFrame().has_value());
}

TEST(WindowFormsTest, ARequestedCompactWindowGoesNextToThePointerKeepingItsRememberedSize) {
    Window w;
    ASSERT_TRUE(w.loaded);
    w.controller.setMini(true, false);
    // Sets the frame to be remembered. Only its size should survive the next request; its
    // position, (100, 100), should give way to the pointer.
    w.controller.window()->setGeometry(QRect(100, 100, 480, 360));
    w.controller.setMini(false);

    QCursor::setPos(QPoint(300, 200));
    // A platform may ignore a request to move the pointer, and the expected frame below would then
    // mean nothing, so the test stops here in that case.
    ASSERT_EQ(QCursor::pos(), QPoint(300, 200));
    w.controller.requestMini(true);
    EXPECT_TRUE(w.controller.model().mini());
    // The window starts 10 right of and 8 below the pointer: 300 + 10 and 200 + 8. Its last pixel
    // is (789, 567), so the available area has to reach at least that far for the frame to stay
    // unshifted.
    EXPECT_EQ(w.frame(), QRect(310, 208, 480, 360));
}

TEST(WindowFormsTest, NearTheLowerRightCornerTheCompactWindowStaysInsideTheScreen) {
    const QRect area = screenArea();
    // Five pixels from both edges, the usual offset of 10 and 8 would start the window 5 past the
    // right edge and 3 past the bottom one. It has to be pushed back until its last column and row
    // are those of the area.
    QCursor::setPos(QPoint(area.right() - 5, area.bottom() - 5));
    // The pointer must be in place before this line, since the constructor already chooses the
    // position; the window is never shown here.
    WorkspaceController controller(true);
    const QRect frame = controller.window()->geometry();
    EXPECT_EQ(frame.size(), WorkspaceController::miniSize);
    EXPECT_EQ(frame.right(), area.right());
    EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_TRUE(area.contains(frame));
}

// The size is kept and only the position gives way. With nearPointer off, the remembered frame
// decides the position, so the pull back onto the screen is what is being tested and not a
// placement at the pointer.
TEST(WindowFormsTest, ARememberedFrameOffTheScreenIsPulledOntoIt) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Window w;
    w.controller.setMini(true);
    w.controller.window()->setGeometry(QRect(5000, 4000, 500, 400));  // as on a screen now gone
    w.controller.setMini(false);
    w.controller.setMini(true);
    EXPECT_EQ(w.frame().size(), QSize(500, 400));
    EXPECT_TRUE(screenArea().contains(w.frame()));
}

// requestMini is the guarded way in and may refuse, while setMini switches without these checks.
// Each refusing state is set and cleared in turn on one window, and the last request then
// succeeds, which shows that the refusals came from those states and not from the fixture. The
// scripted presenter would record a question, so its empty list proves that the refusals are
// silent.
TEST(WindowFormsTest, RequestsAreIgnoredOnTheHomePageForANewArchiveAndWhileBusy) {
    windowtest::ScopedPresenter presenter;
    {
        WorkspaceController home(false);
        home.requestMini(true);
        EXPECT_FALSE(home.model().mini());
    }
    Window w;
    ASSERT_TRUE(w.loaded);
    w.controller.model().setNewName(QStringLiteral("新建压缩包.zip"));
    w.controller.requestMini(true);
    EXPECT_FALSE(w.controller.model().mini());
    w.controller.model().setNewName(std::nullopt);

    w.controller.model().setBusy(QStringLiteral("解压文件"));
    w.controller.requestMini(true);
    EXPECT_FALSE(w.controller.model().mini());
    w.controller.model().setBusy(std::nullopt);
    EXPECT_TRUE(presenter->alerts.isEmpty()) << "nothing is asked";

    w.controller.requestMini(true);
    EXPECT_TRUE(w.controller.model().mini());
}

TEST(WindowFormsTest, UnsavedEditsAreAskedAboutBeforeSwitching) {
    windowtest::ScopedPresenter presenter;
    Window w;
    ASSERT_TRUE(w.loaded);
    w.controller.model().setDraft(
        ArchiveDraft{w.archive, w.folder.filePath(QStringLiteral("copy.zip")), FileStamp{}});
    // The answer is queued first because the question is asked and answered inside requestMini,
    // before that call returns.
    presenter->answerAlertWithButton(QStringLiteral("取消"));
    w.controller.requestMini(true);
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, QStringLiteral("有修改尚未保存到压缩包"));
    EXPECT_FALSE(w.controller.model().mini()) << "cancelled: no switch";
    w.controller.model().setDraft(std::nullopt);
}

TEST(WindowFormsTest, APinnedCompactWindowFloatsAndAFullWindowNever) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Window w;
    ASSERT_TRUE(w.loaded);
    // Reads the flags afresh at each call, since both pinning and switching form can change them.
    auto floating = [&] { return w.controller.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint); };
    // On a full window the pin is only remembered in the model. The window floats when it is both
    // pinned and compact, so either change has to bring the flag up to date.
    w.controller.setPinned(true);
    EXPECT_TRUE(w.controller.model().pinned());
    EXPECT_FALSE(floating()) << "a full window never floats";
    w.controller.setMini(true);
    EXPECT_TRUE(floating());
    // Qt hides a widget when its window flags change, so the switch has to leave the window shown
    // again.
    EXPECT_TRUE(w.controller.window()->isVisible());
    w.controller.setMini(false);
    EXPECT_FALSE(floating());
    w.controller.setMini(true);
    EXPECT_TRUE(floating()) << "pinned is kept";
    w.controller.setPinned(false);
    EXPECT_FALSE(floating());
}

TEST(WindowFormsTest, TheCompactWindowsControlsPinAndOpenTheFullWindowEvenWhileBusy) {
    windowtest::ScopedSetting pointer(QStringLiteral("nearPointer"), false);
    Window w;
    ASSERT_TRUE(w.loaded);
    w.controller.setMini(true);
    // Fetched after the switch to compact, and checked because the clicks below go through this
    // pointer.
    WorkspaceMiniLayout* mini = w.controller.view()->mini();
    ASSERT_NE(mini, nullptr);
    QTest::mouseClick(mini->pinControl(), Qt::LeftButton);
    EXPECT_TRUE(w.controller.model().pinned());
    EXPECT_EQ(mini->pinControl()->symbol(), QStringLiteral("pin.fill"));
    EXPECT_TRUE(mini->pinControl()->tint().has_value()) << "blue while pinned";
    QTest::mouseClick(mini->pinControl(), Qt::LeftButton);
    EXPECT_EQ(mini->pinControl()->symbol(), QStringLiteral("pin"));
    EXPECT_FALSE(mini->pinControl()->tint().has_value());

    // A busy model makes requestMini refuse the compact form, but the way back to the full window
    // has to stay open during an operation.
    w.controller.model().setBusy(QStringLiteral("解压文件"));
    QTest::mouseClick(mini->fullControl(), Qt::LeftButton);
    EXPECT_FALSE(w.controller.model().mini());
    w.controller.model().setBusy(std::nullopt);
}
