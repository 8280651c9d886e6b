// The action bar offscreen, measured in the widget: the collapsed and fanned-out geometry of
// both windows, the back cards, the events that fan out and collapse it, the keyboard, the
// reset on a new list, and the window's bar performing through the model.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>

#include "FlowSupport.h"
#include "quickactions/widgets/FlowActionStack.h"
#include "support/qt/EventLoop.h"
#include "support/qt/ScopedSetting.h"

using halvern::ArchiveFlowAction;
using halvern::FlowActionStack;
using A = ArchiveFlowAction;

namespace {

void leave(QWidget& w);
// Sent straight to the widget, so the tests don't depend on where the real pointer is. sendEvent
// returns after the event was handled, and callers can check the new state at once.
void enter(QWidget& w) {
    QEnterEvent event(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), w.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&w, &event);
}
void leave(QWidget& w) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&w, &event);
}
// Reaches the widget whether or not it has the keyboard focus. Only the press is sent, without a
// release.
void key(QWidget& w, Qt::Key k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

struct StackFixture : ::testing::Test {
    std::vector<A> performed;
    // Builds a shown stack in its resting state, with the pointer outside. The callback records
    // into the fixture's list in the order of the calls, and it captures the fixture, so a stack
    // must not outlive its test.
    std::unique_ptr<FlowActionStack> make(std::vector<A> actions, bool compact = false,
                                          bool example = false) {
        auto stack = std::make_unique<FlowActionStack>(std::move(actions), compact, example,
                                                       [this](A a) { performed.push_back(a); });
        // No layout manages the stack, so its size has to be set by hand. Tests that measure or
        // click after a fan-out do this again, because the size hint has changed by then.
        stack->resize(stack->sizeHint());
        stack->move(700, 500);  // away from the pointer
        stack->show();
        leave(*stack);
        return stack;
    }
    // The override is static and reaches every stack, which is why TearDown removes it. With
    // motion reduced a change of state lands at once, so tests can measure directly after enter()
    // or leave().
    void SetUp() override { FlowActionStack::setReduceMotion(true); }
    void TearDown() override { FlowActionStack::setReduceMotion(std::nullopt); }
};

// Order matters: index 0 is the front capsule when collapsed and the lowest one when fanned out.
const std::vector<A> three = {A::installApp, A::openApp, A::extract};

}  // namespace

TEST_F(StackFixture, GeometryCollapsedAndFannedOutInBothWindows) {
    struct Case {
        bool compact;
        int collapsed;
        int fanned;
        qreal height;
    };
    // Collapsed, the height is one capsule plus 2.5 for each of the two back cards: 36 + 5 = 41,
    // or 30 + 5 = 35 in the compact form. Fanned out it is three capsules and two gaps of 5: 108 +
    // 10 = 118, or 90 + 10 = 100.
    for (const Case c : {Case{false, 41, 118, 36}, Case{true, 35, 100, 30}}) {
        SCOPED_TRACE(c.compact);
        auto stack = make(three, c.compact);
        EXPECT_EQ(stack->sizeHint().height(), c.collapsed);
        EXPECT_FALSE(stack->expanded());
        const QRectF front = stack->capsuleRect(0);
        EXPECT_EQ(front.height(), c.height);
        // Each card further back is narrower by 0.04 of the front's width, ends 2.5 higher and is
        // lighter by another 0.16.
        EXPECT_DOUBLE_EQ(stack->capsuleRect(1).width() / front.width(), 0.96);
        EXPECT_DOUBLE_EQ(stack->capsuleRect(2).width() / front.width(), 0.92);
        EXPECT_DOUBLE_EQ(stack->capsuleRect(1).bottom(), front.bottom() - 2.5);
        EXPECT_DOUBLE_EQ(stack->style(1).lightening(), 0.16);
        EXPECT_DOUBLE_EQ(stack->style(2).lightening(), 0.32);
        // Collapsed, the front capsule carries the bolt in place of its own action's symbol, which
        // appears only after the fan-out below.
        EXPECT_EQ(stack->iconSymbol(0), QStringLiteral("bolt.fill"));
        EXPECT_TRUE(stack->shown(0));
        // A back card has a rectangle and a style but doesn't count as shown.
        EXPECT_FALSE(stack->shown(1));

        enter(*stack);
        ASSERT_TRUE(stack->expanded());
        EXPECT_EQ(stack->sizeHint().height(), c.fanned);
        // The capsules are placed against the widget's real height, so it has to take the new size
        // before they are measured.
        stack->resize(stack->sizeHint());
        // Gaps of 5 between capsules; all equally wide; each with its own symbol and unlit.
        EXPECT_DOUBLE_EQ(stack->capsuleRect(0).top() - stack->capsuleRect(1).bottom(), 5);
        EXPECT_DOUBLE_EQ(stack->capsuleRect(2).width(), stack->capsuleRect(0).width());
        // The stack grows upwards: capsule 0 stays at the bottom edge and higher indexes lie above
        // it.
        EXPECT_DOUBLE_EQ(stack->capsuleRect(0).bottom(), stack->height());
        EXPECT_EQ(stack->iconSymbol(0), QStringLiteral("arrow.down.app"));
        EXPECT_EQ(stack->iconSymbol(2), QStringLiteral("arrow.down.to.line"));
        EXPECT_DOUBLE_EQ(stack->style(2).lightening(), 0);
        EXPECT_TRUE(stack->shown(2));
        leave(*stack);
        EXPECT_FALSE(stack->expanded());
        EXPECT_EQ(stack->sizeHint().height(), c.collapsed);
    }
}

TEST_F(StackFixture, OneActionNeverFansOutAndAClickPerformsIt) {
    auto stack = make({A::extract});
    enter(*stack);
    EXPECT_FALSE(stack->expanded());
    // With no back cards the height is that of the bare capsule.
    EXPECT_EQ(stack->sizeHint().height(), 36);
    QTest::mouseClick(stack.get(), Qt::LeftButton, {}, stack->capsuleRect(0).center().toPoint());
    EXPECT_EQ(performed, std::vector<A>{A::extract});
}

TEST_F(StackFixture, ClickWhereTheCollapsedBarWasPerformsTheFirstAction) {
    auto stack = make(three);
    const QPoint where = stack->capsuleRect(0).center().toPoint();
    // The distance from the bottom is kept, not y, because the bar grows upwards. A point 18 above
    // the bottom is at y = 23 in a height of 41 and at y = 100 in a height of 118, where the
    // lowest capsule spans 82 to 118.
    const int fromBottom = stack->height() - where.y();
    enter(*stack);
    stack->resize(stack->sizeHint());
    QTest::mouseClick(stack.get(), Qt::LeftButton, {}, QPoint(where.x(), stack->height() - fromBottom));
    EXPECT_EQ(performed, std::vector<A>{A::installApp});
    EXPECT_TRUE(stack->expanded());  // no collapse by itself
    // Hovering a capsule lights it by 0.12.
    QTest::mouseMove(stack.get(), stack->capsuleRect(2).center().toPoint());
    EXPECT_EQ(stack->pointed(), A::extract);
    EXPECT_DOUBLE_EQ(stack->style(2).lightening(), 0.12);
}

TEST_F(StackFixture, DisabledIsCollapsedAndDoesNotReact) {
    auto stack = make(three);
    enter(*stack);
    ASSERT_TRUE(stack->expanded());
    // Disabling has to collapse the stack and forget the pointer by itself, since no Leave event
    // is sent here.
    stack->setEnabled(false);
    EXPECT_FALSE(stack->expanded());
    EXPECT_FALSE(stack->pointerInside());
    enter(*stack);
    EXPECT_FALSE(stack->expanded());
    // Calls past the mouse handling, so a disabled stack must refuse on this path too.
    stack->performAt(0);
    EXPECT_TRUE(performed.empty());
}

TEST_F(StackFixture, KeyboardFocusMovesAndEscapeCollapses) {
    auto stack = make(three);
    key(*stack, Qt::Key_Escape);  // nothing focused: ignored
    EXPECT_FALSE(stack->expanded());
    stack->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // setFocus delivers no FocusIn while the window isn't active, which can happen offscreen, so
    // the event is also sent by hand. Arriving twice must do no harm: the first action is focused
    // either way.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(stack.get(), &in);
    ASSERT_EQ(stack->focusedAction(), A::installApp);
    EXPECT_TRUE(stack->expanded());
    key(*stack, Qt::Key_Down);  // first action: ignored
    EXPECT_EQ(stack->focusedAction(), A::installApp);
    // Up moves to higher indexes, as the capsules lie on the screen, and neither end wraps round:
    // 0, 1, 2, still 2, then Down back to 1, which Return performs.
    key(*stack, Qt::Key_Up);
    key(*stack, Qt::Key_Up);
    EXPECT_EQ(stack->focusedAction(), A::extract);
    key(*stack, Qt::Key_Up);  // last action: ignored
    EXPECT_EQ(stack->focusedAction(), A::extract);
    key(*stack, Qt::Key_Down);
    EXPECT_EQ(stack->focusedAction(), A::openApp);
    key(*stack, Qt::Key_Return);
    EXPECT_EQ(performed, std::vector<A>{A::openApp});
    key(*stack, Qt::Key_Escape);
    EXPECT_FALSE(stack->expanded());
    EXPECT_FALSE(stack->focusedAction().has_value());
}

TEST_F(StackFixture, WindowDeactivationAndNewListsReset) {
    auto stack = make(three);
    enter(*stack);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(stack.get(), &deactivate);
    EXPECT_FALSE(stack->expanded());

    // The earlier deactivation must not block a later fan-out.
    enter(*stack);
    // The stack holds its own copy, so sameness here means equal contents and not the same object.
    stack->setActions(three);  // the same list keeps the state
    EXPECT_TRUE(stack->expanded());
    stack->setActions({A::extract, A::preview, A::open});  // another resets it
    EXPECT_FALSE(stack->expanded());
    EXPECT_FALSE(stack->pointerInside());
}

TEST_F(StackFixture, AnimatesUnlessMotionIsReduced) {
    // Undoes the setting from SetUp before the stack is made.
    FlowActionStack::setReduceMotion(false);
    auto stack = make(three);
    enter(*stack);
    // step() is the distance from one capsule to the next: 2.5 when collapsed and 36 + 5 = 41 when
    // fanned out. That this equals the collapsed height of 41 is a coincidence.
    EXPECT_LT(stack->step(), 41);  // still at the start of its 160 ms
    ASSERT_TRUE(qttest::waitFor([&] { return stack->step() == 41; }, 2000));
    FlowActionStack::setReduceMotion(true);
    // With motion reduced again, the step is back at its resting value without any wait.
    leave(*stack);
    EXPECT_EQ(stack->step(), 2.5);
}

TEST_F(StackFixture, ExampleIsAlwaysFannedOut) {
    auto stack = make(three, false, true);
    // make() has already sent a Leave event, so the example stays open without a pointer inside.
    EXPECT_TRUE(stack->expanded());
    EXPECT_EQ(stack->sizeHint().height(), 118);
}

// What assistive tools read: the container, one button per shown capsule with its
// title and identifier, and the collapsed front capsule's named actions performing
// the others.
TEST_F(StackFixture, AccessibilityTreeOfCollapsedAndFannedOutStack) {
    auto stack = make(three);
    // Qt owns the interface, so the test doesn't delete it. The same pointer is used to the end,
    // and its child count has to follow the stack's state.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(stack.get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("快捷操作"));
    ASSERT_EQ(tree->childCount(), 1);  // collapsed: the back cards are hidden
    QAccessibleInterface* front = tree->child(0);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->role(), QAccessible::Button);
    EXPECT_EQ(front->text(QAccessible::Name), QStringLiteral("安装应用"));
    EXPECT_EQ(front->text(QAccessible::UserText), QStringLiteral("flow.installApp"));
    EXPECT_EQ(front->parent(), tree);
    EXPECT_EQ(tree->indexOfChild(front), 0);
    QAccessibleActionInterface* actions = front->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The press action comes first, then the titles of the other actions in list order. These
    // titles are also the names that doAction takes.
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(),
                                                   QStringLiteral("打开应用"), QStringLiteral("快速解压")}));
    actions->doAction(QStringLiteral("快速解压"));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(performed, (std::vector<A>{A::extract, A::installApp}));

    enter(*stack);
    ASSERT_EQ(tree->childCount(), 3);
    EXPECT_EQ(tree->child(2)->text(QAccessible::Name), QStringLiteral("快速解压"));
    EXPECT_EQ(tree->child(2)->text(QAccessible::UserText), QStringLiteral("flow.extract"));
    // Fanned out, each capsule only presses itself.
    EXPECT_EQ(tree->child(0)->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    tree->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(performed.back(), A::openApp);
    // A capsule's place on the screen is the one it is drawn at.
    const QRect drawn = stack->capsuleRect(1).toAlignedRect();
    // The fractional rectangle is widened to whole pixels before the comparison, which is made in
    // screen coordinates.
    EXPECT_EQ(tree->child(1)->rect(), QRect(stack->mapToGlobal(drawn.topLeft()), drawn.size()));

    leave(*stack);
    EXPECT_EQ(tree->childCount(), 1);
    stack->setEnabled(false);
    performed.clear();
    // The front capsule is still in the tree when the stack is disabled, but its named actions
    // must do nothing.
    tree->child(0)->actionInterface()->doAction(QStringLiteral("打开应用"));
    EXPECT_TRUE(performed.empty());
}

TEST(ReferenceFlowButtonTest, FollowsTheModelAndDismissesTheHoverFirst) {
    QTemporaryDir dir;
    qttest::ScopedSetting box{QStringLiteral("referenceBoxEnabled"), false};
    FlowActionStack::setReduceMotion(true);
    const QString zip =
        qttest::makeArchive(dir.path(), QStringLiteral("a.zip"),
                            {{QStringLiteral("pic.jpg"), "jpg"}, {QStringLiteral("dir/a"), "a"}});
    halvern::WorkspaceModel model;
    flowtest::CountingController controller;
    model.controller = &controller;
    ASSERT_TRUE(qttest::loadArchive(model, zip));
    QWidget window;
    // Declared after the window so that it is destroyed first and leaves its parent. In the other
    // order the window would delete an object that lives on the stack.
    halvern::ReferenceFlowButton button(model, &window);
    window.show();
    EXPECT_TRUE(button.isHidden());  // nothing selected: no bar
    model.setSelected({QStringLiteral("dir")});
    EXPECT_FALSE(button.isHidden());
    // A selected folder offers just these two, which is why performAt(1) below means the
    // destination.
    EXPECT_EQ(button.stack()->actions(), (std::vector<A>{A::extract, A::destination}));
    model.setBusy(QStringLiteral("别的操作"));
    EXPECT_FALSE(button.stack()->isEnabled());
    model.setBusy(std::nullopt);
    EXPECT_TRUE(button.stack()->isEnabled());
    // "解压到…" asks for a folder (cancelled here) after the hover preview went.
    halvern::ScopedPresenter presenter;
    // An empty answer stands for a cancelled panel, so nothing is extracted.
    presenter->answerOpenPanel({});
    button.stack()->performAt(1);
    // Checked before any waiting, so the preview has to be dismissed within the call itself, while
    // the panel may come later.
    EXPECT_EQ(controller.dismissed, 1);
    qttest::waitFor([&] { return !presenter->openPanels.isEmpty(); }, 5000);
    EXPECT_EQ(presenter->openPanels.size(), 1);
    // This test has no fixture to do it, so it removes the static override itself.
    FlowActionStack::setReduceMotion(std::nullopt);
}
