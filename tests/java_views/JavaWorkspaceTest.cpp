/*
 * Checks what an archive window shows as its Java session changes: the file view, the Java
 * browser, or a reader page covering either. The tests act through clicks, the model or the
 * session, then look at the JavaWorkspace host, whose base() is the face underneath and whose
 * reader() is the page on top, null when none is open. The host follows the session at once for
 * most steps; events are processed where layout, selection or scrolling must catch up before it is
 * measured. Other tests cover the mode picker's clicks, hover and colours, and the timer that
 * loads fonts and symbols ahead of use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include "JavaViewsFixtures.h"
#include "foundation/Defaults.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaModePicker.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaOutlineModel.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWarmUp.h"
#include "java/views/JavaWorkspace.h"
#include "window/WorkspaceFullLayout.h"

using namespace halvern;
using namespace javaviews;

namespace {

// Asked anew by each test and not kept, because a new listing replaces the host. Null if the view
// has no Java host.
JavaWorkspace* hostOf(OpenJar& open) { return qobject_cast<JavaWorkspace*>(open.view()->javaHost()); }

// The first tree view found below the file layout, or null if there is none.
QTreeView* fileList(OpenJar& open) { return open.view()->full()->findChild<QTreeView*>(); }

}  // namespace

TEST(JavaWorkspaceTest, ThePickerSwitchesToTheBrowser) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaWorkspace* host = hostOf(open);
    ASSERT_NE(host, nullptr);
    // The host is the view's face even while the files are showing; the file view is just its
    // base. Switching modes changes the base and leaves the face alone.
    EXPECT_EQ(open.view()->currentFace(), host);
    EXPECT_EQ(host->base(), open.view()->full());
    auto* picker = qobject_cast<JavaModePicker*>(open.view()->full()->javaModePicker());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    // The click reaches the session and the host swaps its base within the same call, so no wait
    // is needed before the checks.
    QTest::mouseClick(picker->button(true), Qt::LeftButton);
    EXPECT_TRUE(open.session()->browsing());
    ASSERT_NE(host->browser(), nullptr);
    EXPECT_EQ(host->base(), host->browser());
    EXPECT_TRUE(host->browser()->isVisible());
    EXPECT_FALSE(open.view()->full()->isVisible());
    // Back to the file view through the browser's own picker: the browser goes.
    QTest::mouseClick(host->browser()->modePicker()->button(false), Qt::LeftButton);
    EXPECT_FALSE(open.session()->browsing());
    EXPECT_EQ(host->browser(), nullptr);
    EXPECT_TRUE(open.view()->full()->isVisible());
}

TEST(JavaWorkspaceTest, PressingTheChosenModeCallsNothingAndHoverFollowsTheLeaveRule) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    auto* picker = qobject_cast<JavaModePicker*>(open.view()->full()->javaModePicker());
    ASSERT_NE(picker, nullptr);
    int calls = 0;
    // Replacing the action cuts the picker off from the session: a click is counted, but the mode
    // stays on files.
    picker->switchAction = [&](bool) { ++calls; };
    QTest::mouseClick(picker->button(false), Qt::LeftButton);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(picker->button(false)->isChecked());
    QTest::mouseClick(picker->button(true), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    // The session did not change, so the file button stays the chosen one.
    EXPECT_TRUE(picker->button(false)->isChecked());
    EXPECT_FALSE(picker->button(true)->isChecked());

    // When the pointer crosses from one button to the other, the leave of the first may come
    // before or after the enter of the second. In the late order, enter(false), enter(true),
    // leave(false), the last call names a button that is no longer hovered and must not clear the
    // hover of the Java button.
    for (bool leaveFirst : {true, false}) {
        SCOPED_TRACE(leaveFirst);
        picker->enter(false);
        if (leaveFirst) {
            picker->leave(false);
            picker->enter(true);
        } else {
            picker->enter(true);
            picker->leave(false);
        }
        // Hover has three states: true for the Java button, false for the file button and no value
        // for neither, so the optional is compared whole and not as a plain truth value.
        EXPECT_EQ(picker->hovered(), std::optional<bool>(true));
        // The hovered button that is not chosen has the faint fill, the chosen one the stronger
        // fill without any hover. Once the pointer leaves, the unchosen button has none.
        EXPECT_DOUBLE_EQ(picker->fillOpacity(true), 0.06);
        EXPECT_DOUBLE_EQ(picker->fillOpacity(false), 0.14);
        picker->leave(true);
        EXPECT_EQ(picker->hovered(), std::nullopt);
        EXPECT_DOUBLE_EQ(picker->fillOpacity(true), 0);
    }
    // This entry runs with the Chinese source texts, hence the Chinese names.
    EXPECT_EQ(picker->button(true)->accessibleName(), QStringLiteral("Java 视图"));
    EXPECT_EQ(picker->button(false)->accessibleName(), QStringLiteral("文件视图"));
}

TEST(JavaWorkspaceTest, APageFromTheFileViewCoversItAndLeavesItIntact) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaWorkspace* host = hostOf(open);
    ASSERT_NE(host, nullptr);
    QTreeView* list = fileList(open);
    ASSERT_NE(list, nullptr);
    open.model().setSelected({QStringLiteral("application.yml")});
    // The list may scroll to the selected row, so that has to be over before the position is
    // recorded.
    QApplication::processEvents();
    const QSet<QString> selection = open.model().selected();
    const int scroll = list->verticalScrollBar()->value();

    // Opens the page the way the file view does, through the model's preview, without switching to
    // the Java browser first.
    open.model().preview(open.model().index().node(QStringLiteral("com/acme/Order.class")));
    ASSERT_NE(host->reader(), nullptr);
    EXPECT_TRUE(host->reader()->isVisible());
    EXPECT_FALSE(open.view()->full()->isVisible());
    // With a single page open, one step back uncovers the file view. Selection and scroll position
    // must match because the view was hidden, not built again.
    open.session()->back();
    EXPECT_EQ(host->reader(), nullptr);
    EXPECT_TRUE(open.view()->full()->isVisible());
    EXPECT_EQ(open.model().selected(), selection);
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
}

TEST(JavaWorkspaceTest, TheHiddenBrowserKeepsItsStateAndTakesNoClicks) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    // A low window makes the outline longer than its visible part. In a tall one there would be
    // nothing to scroll and the check on the scroll position below would fail.
    open.controller.window()->resize(900, 300);
    open.model().switchJava(true);
    JavaWorkspace* host = hostOf(open);
    JavaBrowser* browser = host->browser();
    ASSERT_NE(browser, nullptr);
    JavaOutline* outline = browser->outline();
    ASSERT_NE(outline, nullptr);
    QApplication::processEvents();
    // Open a second folder and scroll.
    JavaOutlineModel* rows = outline->outlineModel();
    const QModelIndex meta = rows->indexOf(open.model().index().node(QStringLiteral("META-INF")));
    ASSERT_TRUE(meta.isValid());
    outline->expand(meta);
    // The scroll range grows only when the opened rows have been laid out, and setValue clamps to
    // that range. For the same reason the position is read back: it may be less than 40.
    QApplication::processEvents();
    outline->verticalScrollBar()->setValue(40);
    const int scroll = outline->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    open.session()->open(QStringLiteral("com/acme/Order.class"), std::nullopt, {});
    ASSERT_NE(host->reader(), nullptr);
    EXPECT_FALSE(browser->isVisible());
    // A click where the browser lies reaches the reader only.
    const QSet<QString> before = open.model().selected();
    // No click is sent; the test asks which widget lies at the middle of the covered outline.
    // Nothing at all is accepted, a widget of the browser is not.
    QWidget* under = QApplication::widgetAt(outline->mapToGlobal(outline->rect().center()));
    EXPECT_TRUE(under == nullptr || host->reader()->isAncestorOf(under) || under == host->reader());
    EXPECT_EQ(open.model().selected(), before);

    // Two pages of one class each start fresh.
    JavaReader* first = host->reader();
    // Opening the same class again adds a second page instead of reusing the first, which is why
    // two steps back are needed to reach the browser.
    open.session()->open(QStringLiteral("com/acme/Order.class"), std::nullopt, {});
    EXPECT_NE(host->reader(), first);
    open.session()->back();
    open.session()->back();
    EXPECT_EQ(host->reader(), nullptr);
    // The same object as before, so its open folders and scroll position come from the hidden
    // widget itself and not from a saved copy.
    EXPECT_EQ(host->browser(), browser);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(outline->isExpanded(meta));
    EXPECT_EQ(outline->verticalScrollBar()->value(), scroll);
}

TEST(JavaWorkspaceTest, AStoppedSessionShowsTheFileView) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    open.model().switchJava(true);
    JavaWorkspace* host = hostOf(open);
    ASSERT_NE(host->browser(), nullptr);
    open.session()->stop(false);
    // A stopped session can still have its browsing flag set, so the flag alone must not decide
    // the face. After refresh() the host falls back to the file view although browsing() is true.
    open.session()->setBrowsing(true);
    host->refresh();
    EXPECT_TRUE(open.session()->browsing());
    EXPECT_EQ(host->base(), open.view()->full());
    EXPECT_TRUE(open.view()->full()->isVisible());
    EXPECT_EQ(host->reader(), nullptr);
}

TEST(JavaWorkspaceTest, EveryListingGetsAFreshHost) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    // A QPointer turns null when its object is deleted. If the old host is gone, a new one placed
    // at the same address is therefore not mistaken for it; the null check further down then makes
    // sure there really is a new host.
    QPointer<QWidget> first = open.view()->javaHost();
    ASSERT_TRUE(first);
    ASSERT_TRUE(qttest::loadArchive(open.model(), fixtures().boot));
    QApplication::processEvents();
    EXPECT_NE(open.view()->javaHost(), first.data());
    EXPECT_NE(open.view()->javaHost(), nullptr);
    EXPECT_EQ(hostOf(open)->files(), open.view()->full());
}

// The picker's symbols are kept between paints; a live switch of the appearance
// must still redraw them in the new appearance's colour, and back again.
TEST(JavaWorkspaceTest, ThePickerSymbolsFollowALiveSwitchOfTheAppearance) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    auto* picker = qobject_cast<JavaModePicker*>(open.view()->full()->javaModePicker());
    ASSERT_NE(picker, nullptr);
    // The appearance belongs to the whole process, so the stored value is put back at the end for
    // the tests that follow.
    const QString stored = HalvernSettings::appearance();
    const auto switchTo = [](const char* appearance) {
        Defaults::standard().setString(QStringLiteral("appearance"), QString::fromLatin1(appearance));
        HalvernAppearance::apply();
    };
    // How far the symbol of the (unchosen) Java button stands out of the button's
    // background: darker (negative) or lighter (positive), by the pixel farthest from it.
    const auto contrast = [&] {
        // Taken from the whole window, as it is shown.
        QWidget* button = picker->button(true);
        QWidget* window = button->window();
        const QImage image =
            window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage();
        // The corner lies outside the symbol and serves as the background. If it has gray 240 and
        // the darkest symbol pixel 60, the result is -180; a pixel of 250 differs by only 10 and
        // does not replace it.
        const int background = qGray(image.pixel(0, 0));
        int farthest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int step = qGray(image.pixel(x, y)) - background;
                if (std::abs(step) > std::abs(farthest)) farthest = step;
            }
        return farthest;
    };
    struct Case {
        const char* appearance;
        bool lighter;
    };
    // Each appearance comes up twice, so the second visit meets symbols already kept from the
    // first. One drawn for the other appearance would give the wrong sign. The margin of 40 out of
    // 255 gray levels also fails a symbol that almost vanishes into its background.
    for (const Case& c :
         {Case{"light", false}, Case{"dark", true}, Case{"light", false}, Case{"dark", true}}) {
        SCOPED_TRACE(c.appearance);
        switchTo(c.appearance);
        const int step = contrast();
        if (c.lighter)
            EXPECT_GT(step, 40);
        else
            EXPECT_LT(step, -40);
    }
    Defaults::standard().setString(QStringLiteral("appearance"), stored);
    HalvernAppearance::apply();
}

// The fonts and symbols of the browser are loaded while the catalog is built,
// a step per turn: the steps come to an end by themselves (a timer left
// spinning would keep a core busy for as long as the window stays open), and
// a host that goes first takes them with it.
TEST(JavaWorkspaceTest, TheWarmUpEndsByItselfAndGoesWithItsHost) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaWorkspace* host = hostOf(open);
    ASSERT_NE(host, nullptr);
    // The running warm-up is known by its timer's object name. A null result counts as finished,
    // so the last step must also remove the timer from its owner, not merely stop it.
    const auto warming = [](QObject* owner) {
        return owner->findChild<QTimer*>(QStringLiteral("java.warmUp"));
    };
    EXPECT_TRUE(qttest::waitFor([&] { return !warming(host); }, 30000));

    // A second host of its own, deleted while its warm-up may still have steps to go. The turns
    // after the delete have no check: a step that still reached for the host would crash here.
    auto* other = new QWidget;
    warmJavaViews(other);
    ASSERT_NE(warming(other), nullptr);
    QApplication::processEvents();
    delete other;
    for (int turn = 0; turn < 50; ++turn) QApplication::processEvents();
}
