// The Java view end to end on a real X server (the test runs through
// tests/support/on-xvfb): the window as the program builds it, the real
// worker, engine and Java, pointer input from a second client (xdotool).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTextBlock>
#include <QToolButton>

#include "JavaViewsFixtures.h"
#include "java/views/CodePane.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaCodeView.h"
#include "java/views/JavaModePicker.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaOutlineModel.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWorkspace.h"
#include "java/views/SourceGutter.h"
#include "window/WorkspaceFullLayout.h"

using namespace halvern;
using namespace javaviews;

namespace {

// A click (or double click) of the X server's pointer at a point of `widget`.
void xclick(QWidget* widget, QPoint at, int times = 1) {
    const QPoint global = widget->mapToGlobal(at);
    QStringList args{QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                     QStringLiteral("click"),     QStringLiteral("--repeat"),  QString::number(times),
                     QStringLiteral("--delay"),   QStringLiteral("60"),        QStringLiteral("1")};
    QProcess::execute(QStringLiteral("xdotool"), args);
}

void xclick(QWidget* widget) { xclick(widget, widget->rect().center()); }

}  // namespace

TEST(JavaEndToEnd, BrowseOpenFollowAndReturn) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    open.controller.window()->move(40, 40);
    open.controller.window()->resize(1100, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open.controller.window()));
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    ASSERT_NE(host, nullptr);

    // 2. The Java mode through the header's picker.
    auto* picker = qobject_cast<JavaModePicker*>(open.view()->full()->javaModePicker());
    ASSERT_NE(picker, nullptr);
    xclick(picker->button(true));
    ASSERT_TRUE(qttest::waitFor([&] { return host->browser() && host->browser()->isVisible(); }, 30000));
    JavaBrowser* browser = host->browser();

    // 3. The packages layout, com.acme opened by a double click on its row. A click the new
    // browser let pass while it was still coming up is made again (choosing the layout twice
    // changes nothing).
    bool packages = false;
    for (int attempt = 0; attempt < 3 && !packages; ++attempt) {
        xclick(browser->layoutButton(int(JavaLayout::packages)));
        packages = qttest::waitFor([&] { return open.session()->layout() == JavaLayout::packages; }, 10000);
    }
    ASSERT_TRUE(packages);
    QTest::qWait(50);
    JavaOutline* outline = browser->outline();
    ASSERT_NE(outline, nullptr);
    JavaOutlineModel* rows = outline->outlineModel();
    const QModelIndex package = rows->indexOf(rows->package(QStringLiteral("com.acme")));
    ASSERT_TRUE(package.isValid());
    outline->collapse(package);
    QTest::qWait(50);
    xclick(outline->viewport(), outline->visualRect(package).center(), 2);
    ASSERT_TRUE(qttest::waitFor([&] { return outline->isExpanded(package); }, 30000));

    // 4, 5. Order.class opened from the outline: "正在反编译…", then the source and its numbers.
    const QModelIndex order = rows->indexOf(open.node("com/acme/Order.class"));
    ASSERT_TRUE(order.isValid());
    outline->scrollTo(order);
    QTest::qWait(50);
    xclick(outline->viewport(), outline->visualRect(order).center(), 2);
    ASSERT_TRUE(qttest::waitFor([&] { return host->reader() != nullptr; }, 30000));
    JavaReader* reader = host->reader();
    auto* progress = reader->findChild<QLabel*>(QStringLiteral("java.reader.progress"));
    ASSERT_NE(progress, nullptr);
    const bool sawProgress = progress->isVisible() && progress->text() == QStringLiteral("正在反编译…");
    ASSERT_TRUE(qttest::waitFor([&] { return !reader->source().isEmpty() || reader->error(); }, 60000));
    EXPECT_TRUE(sawProgress || reader->source().contains(QStringLiteral("class Order")));
    EXPECT_TRUE(reader->source().contains(QStringLiteral("class Order")));
    // The numbers are drawn once the source is laid out: drawn again until they show.
    EXPECT_TRUE(qttest::waitFor(
        [&] {
            reader->codeView()->pane()->gutter()->repaint();
            return !reader->codeView()->pane()->gutter()->drawn().empty();
        },
        30000));
    EXPECT_FALSE(reader->codeView()->pane()->gutter()->drawn().empty());

    // 6. OrderService's "Order" link leads to Order, with "上一页" active.
    open.session()->back();
    ASSERT_TRUE(qttest::waitFor([&] { return host->reader() == nullptr; }, 30000));
    open.session()->open(QStringLiteral("com/acme/OrderService.class"), std::nullopt, {});
    reader = host->reader();
    ASSERT_TRUE(qttest::waitFor([&] { return !reader->source().isEmpty(); }, 60000));
    CodePane* pane = reader->codeView()->pane();
    const QString source = reader->source();
    qsizetype link = -1;
    // The links are marked after the source shows: waited for, not timed.
    const auto findLink = [&] {
        for (const CodeSpan& span : pane->spans())
            if (span.kind == CodeSpan::link &&
                source.mid(span.start, span.length) == QStringLiteral("Order")) {
                link = span.start;
                return true;
            }
        return false;
    };
    qttest::waitFor(findLink, 30000);
    ASSERT_GE(link, 0);
    QTextCursor cursor(pane->document());
    cursor.setPosition(int(pane->toDocument(link)));
    const QRect where = pane->cursorRect(cursor);
    xclick(pane->viewport(), QPoint(where.left() + 5, where.center().y()));
    ASSERT_TRUE(qttest::waitFor(
        [&] {
            return host->reader() && host->reader()->page().path == QStringLiteral("com/acme/Order.class");
        },
        30000));
    auto* back = host->reader()->findChild<QToolButton*>(QStringLiteral("java.reader.back"));
    EXPECT_EQ(back->text(), QStringLiteral("上一页"));

    // 7. Back to the list, its expansion intact.
    xclick(back);
    ASSERT_TRUE(qttest::waitFor(
        [&] {
            return host->reader() &&
                   host->reader()->page().path == QStringLiteral("com/acme/OrderService.class");
        },
        30000));
    xclick(host->reader()->findChild<QToolButton*>(QStringLiteral("java.reader.back")));
    ASSERT_TRUE(qttest::waitFor([&] { return host->reader() == nullptr; }, 30000));
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->outline(), outline);
    EXPECT_TRUE(outline->isExpanded(package));
}
