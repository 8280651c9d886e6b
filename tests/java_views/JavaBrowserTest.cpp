#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include "JavaViewsFixtures.h"
#include "foundation/widgets/ToolIcon.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaInspector.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaOutlineModel.h"
#include "java/views/JavaReader.h"
#include "java/views/JavaWorkspace.h"
#include "support/qt/ScopedSetting.h"

using namespace halvern;
using namespace javaviews;

namespace {

JavaBrowser* browse(OpenJar& open) {
    open.model().switchJava(true);
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    QApplication::processEvents();
    return host ? host->browser() : nullptr;
}

bool shownPage(JavaBrowser* browser, QWidget* page) {
    auto* stack = browser->findChild<QStackedWidget*>();
    return stack && stack->currentWidget() == page;
}

}  // namespace

TEST(JavaBrowserTest, HeaderWidthDecidesTheCompactLayoutPicker) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    for (bool inspector : {false, true}) {
        SCOPED_TRACE(inspector);
        open.model().setInspector(inspector);
        JavaBrowser browser(open.model(), *open.session());
        browser.show();
        const int chrome = inspector ? 288 : 12;
        for (int header : {519, 520}) {
            browser.resize(header + chrome, 500);
            QApplication::processEvents();
            EXPECT_EQ(browser.header()->width(), header);
            EXPECT_EQ(browser.compactHeader(), header < 520);
            EXPECT_EQ(browser.layoutButton(0)->sizeHint().width() == 32, header < 520);
        }
        EXPECT_EQ(browser.inspector()->isVisible(), inspector);
        if (inspector) {
            EXPECT_EQ(browser.inspector()->width(), 270);
        }
    }
}

TEST(JavaBrowserTest, SearchFieldEmptiesTheSelectionAndEscapeLeavesIt) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaBrowser* browser = browse(open);
    ASSERT_NE(browser, nullptr);
    QLineEdit* field = browser->searchField();
    field->setFocus();
    for (char key : {'o', 'r'}) {
        open.model().setSelected({QStringLiteral("com/acme/Order.class")});
        QTest::keyClick(field, key);
        EXPECT_TRUE(open.model().selected().isEmpty()) << key;
    }
    EXPECT_EQ(open.session()->query(), QStringLiteral("or"));
    // "没有匹配的项目" only once a search without results has ended.
    QTest::keyClicks(field, QStringLiteral("zzqx"));
    EXPECT_TRUE(open.session()->searching());
    EXPECT_FALSE(browser->emptyNotice()->isVisible());
    ASSERT_TRUE(qttest::waitFor([&] { return !open.session()->searching(); }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(browser->emptyNotice()->isVisible());
    EXPECT_EQ(browser->status()->text(), QStringLiteral("匹配 0 项"));

    // The clear button keeps the focus, Escape takes it away.
    ASSERT_TRUE(browser->clearButton()->isVisible());
    QTest::mouseClick(browser->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(open.session()->query().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_FALSE(browser->clearButton()->isVisible());
    QTest::keyClicks(field, QStringLiteral("Order"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(open.session()->query().isEmpty());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST(JavaBrowserTest, LoadingFailureAndFocusRequests) {
    GatedSessions gated;
    OpenJar open(fixtures().plain, false);
    ASSERT_TRUE(open.loaded);
    JavaBrowser* browser = browse(open);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->status()->text(), QStringLiteral("正在读取类结构…"));
    EXPECT_EQ(browser->outline(), nullptr);
    EXPECT_FALSE(browser->failurePage()->isVisible());
    // No way back in a top-level archive.
    EXPECT_FALSE(browser->backButton()->isVisible());
    gated.gate->store(2);
    ASSERT_TRUE(qttest::waitFor([&] { return open.session()->failure().has_value(); }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(shownPage(browser, browser->failurePage()));
    EXPECT_EQ(browser->outline(), nullptr);
    auto* toFiles = browser->failurePage()->findChild<QPushButton*>(QStringLiteral("java.browser.toFiles"));
    ASSERT_NE(toFiles, nullptr);
    EXPECT_EQ(toFiles->text(), QStringLiteral("切换到文件视图"));
    QTest::mouseClick(toFiles, Qt::LeftButton);
    EXPECT_FALSE(open.session()->browsing());
}

TEST(JavaBrowserTest, AFocusRequestUnderAReaderPageMovesNoFocus) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    JavaBrowser* browser = browse(open);
    ASSERT_NE(browser, nullptr);
    open.session()->focusSearch();
    QApplication::processEvents();
    EXPECT_TRUE(browser->searchField()->hasFocus());
    browser->searchField()->clearFocus();
    open.session()->open(QStringLiteral("com/acme/Order.class"), std::nullopt, {});
    QWidget* before = QApplication::focusWidget();
    open.session()->focusSearch();
    QApplication::processEvents();
    EXPECT_FALSE(browser->searchField()->hasFocus());
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    ASSERT_NE(host->reader(), nullptr);
    // The page's own field takes it.
    EXPECT_TRUE(host->reader()->searchField()->hasFocus() || QApplication::focusWidget() == before);
}

TEST(JavaBrowserTest, BackButtonOfANestedArchive) {
    OpenJar open(fixtures().boot);
    ASSERT_TRUE(open.loaded);
    ArchiveNode* nested = open.node("BOOT-INF/lib/x.jar");
    ASSERT_NE(nested, nullptr);
    const QUuid before = open.model().generation();
    open.model().activate(nested);
    ASSERT_TRUE(qttest::waitFor(
        [&] {
            return open.model().generation() != before && !open.model().busy() && open.session() &&
                   !open.session()->loading();
        },
        60000));
    JavaBrowser* browser = browse(open);
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(open.model().canGoBack());
    EXPECT_TRUE(browser->backButton()->isVisible());
    EXPECT_TRUE(browser->backButton()->isEnabled());
    // Present but disabled while an operation runs; opening a row does nothing meanwhile.
    open.model().setBusy(QStringLiteral("解压"));
    EXPECT_TRUE(browser->backButton()->isVisible());
    EXPECT_FALSE(browser->backButton()->isEnabled());
    JavaOutline* outline = browser->outline();
    ASSERT_NE(outline, nullptr);
    outline->expandAll();
    const QModelIndex order = outline->outlineModel()->indexOf(open.node("com/acme/Order.class"));
    ASSERT_TRUE(order.isValid());
    outline->open(order);
    EXPECT_FALSE(open.session()->reader().has_value());
    open.model().setBusy(std::nullopt);
    EXPECT_TRUE(browser->backButton()->isEnabled());
    outline->open(order);
    EXPECT_TRUE(open.session()->reader().has_value());
}

TEST(JavaBrowserTest, ColumnPaths) {
    OpenJar open(fixtures().plain);
    ASSERT_TRUE(open.loaded);
    struct Case {
        QSet<QString> selection;
        QStringList columns;
    };
    const std::vector<Case> cases = {
        {{"com/acme/Order.class"}, {"", "com", "com/acme"}},
        {{"com/acme"}, {"", "com", "com/acme"}},
        {{}, {""}},
        {{"application.yml"}, {""}},
        {{"com/acme/Order.class", "com/acme/Kind.class"}, {""}},
    };
    for (const Case& c : cases) {
        open.model().setSelected(c.selection);
        EXPECT_EQ(JavaBrowser::columnPaths(open.model()), c.columns) << c.columns.join(',').toStdString();
    }
    // The columns layout shows exactly those, and a folder double-clicked in
    // a column becomes the selection instead of opening.
    open.model().setSelected({});
    JavaBrowser* browser = browse(open);
    open.session()->setLayout(JavaLayout::columns);
    QApplication::processEvents();
    ASSERT_EQ(browser->columns().size(), 1u);
    JavaOutline* root = browser->columns().front();
    const QModelIndex com = root->outlineModel()->indexOf(open.node("com"));
    ASSERT_TRUE(com.isValid());
    EXPECT_FALSE(root->outlineModel()->hasChildren(com));
    EXPECT_EQ(com.data(JavaOutlineModel::detailRole).toString(), QStringLiteral("›"));
    QTest::mouseDClick(root->viewport(), Qt::LeftButton, {}, root->visualRect(com).center());
    EXPECT_EQ(open.model().selected(), QSet<QString>{QStringLiteral("com")});
    QApplication::processEvents();
    ASSERT_EQ(browser->columns().size(), 2u);
    EXPECT_EQ(browser->columns().back()->identifier(), QStringLiteral("java.column/com"));
    for (JavaOutline* column : browser->columns())
        QAbstractItemModelTester tester(column->outlineModel(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
}

TEST(JavaBrowserTest, OutlineModelsPassTheModelTester) {
    for (const QString& jar : {fixtures().plain, fixtures().boot, viewsJar()}) {
        OpenJar open(jar);
        ASSERT_TRUE(open.loaded);
        JavaBrowser* browser = browse(open);
        for (JavaLayout layout : {JavaLayout::packages, JavaLayout::tree}) {
            open.session()->setLayout(layout);
            QApplication::processEvents();
            JavaOutline* outline = browser->outline();
            ASSERT_NE(outline, nullptr);
            outline->expandAll();
            QAbstractItemModelTester tester(outline->outlineModel(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
            outline->outlineModel()->rebuild(true);
            outline->outlineModel()->rebuild(false);
        }
    }
}
