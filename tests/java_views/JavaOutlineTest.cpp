/*
 * Tests the outline of a Java archive: which rows open by default, how the open rows, scroll
 * offset and selection survive rebuilds, and what keys and menus do. `browse` brings a loaded
 * archive into the Java view in a given layout, and the tests then act through the session, the
 * window's model or the outline itself. `expandedPaths` and `packageRows` turn the view and its
 * model into plain string lists that can be compared before and after a change. The last part
 * forces the model to build in slices, so a rebuild can be observed, cancelled or replaced while
 * it is unfinished.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>

#include "JavaViewsFixtures.h"
#include "java/views/JavaBrowser.h"
#include "java/views/JavaOutline.h"
#include "java/views/JavaOutlineModel.h"
#include "java/views/JavaWorkspace.h"
#include "support/qt/ScopedSetting.h"

using namespace halvern;
using namespace javaviews;

namespace {

// The layout is set before the switch to Java, so the browser first appears in the layout under
// test. Returns null when the window has no Java workspace or the workspace has no browser yet.
JavaBrowser* browse(OpenJar& open, JavaLayout layout) {
    open.session()->setLayout(layout);
    open.model().switchJava(true);
    QApplication::processEvents();
    auto* host = qobject_cast<JavaWorkspace*>(open.view()->javaHost());
    return host ? host->browser() : nullptr;
}

// Walks down from the top rows with a stack and enters a row only if it is open. A folder still
// marked open below a closed one is therefore not reported. The result is sorted because the stack
// yields rows in no useful order.
QStringList expandedPaths(JavaOutline* outline) {
    QStringList out;
    JavaOutlineModel* model = outline->outlineModel();
    std::vector<QModelIndex> pending;
    for (int r = 0; r < model->rowCount(); ++r) pending.push_back(model->index(r, 0));
    while (!pending.empty()) {
        const QModelIndex index = pending.back();
        pending.pop_back();
        // Only folder rows open (expandAll marks files too, which means nothing).
        if (!outline->isExpanded(index) || !index.data(JavaOutlineModel::folderRole).toBool()) continue;
        out << index.data(JavaOutlineModel::pathRole).toString();
        for (int r = 0; r < model->rowCount(index); ++r) pending.push_back(model->index(r, 0, index));
    }
    out.sort();
    return out;
}

// A null menu gives an empty list, so a missing menu shows up as a failed comparison instead of a
// crash.
QStringList titles(QMenu* menu) {
    QStringList out;
    if (!menu) return out;
    for (QAction* action : menu->actions()) out << action->text();
    return out;
}

// A JAR of `count` text entries spread over packages a0.., so its catalog holds `count` items.
QString manyItems(const QString& folder, int count) {
    const QString content = folder + QStringLiteral("/content");
    // Entry k goes to package k % 5, so entry 7 becomes p2/f7.txt. The five packages end up about
    // equally full.
    for (int k = 0; k < count; ++k)
        java_fixtures::write(content + QStringLiteral("/p%1/f%2.txt").arg(k % 5).arg(k), "x");
    // One class, so the archive can be shown as Java.
    java_fixtures::write(content + QStringLiteral("/com/acme/Order.class"),
                         java_fixtures::read(fixtures().classFile(QStringLiteral("com/acme/Order.class"))));
    // The JAR is written beside the content folder, not inside it, so it cannot become one of its
    // own entries.
    const QString jarFile = folder + QStringLiteral("/many.jar");
    java_fixtures::jar(jarFile, content);
    return jarFile;
}

}  // namespace

TEST(JavaOutlineTest, DefaultExpansion) {
    {
        OpenJar open(fixtures().plain);
        ASSERT_TRUE(open.loaded);
        JavaBrowser* browser = browse(open, JavaLayout::tree);
        // The tree opens the way to the first item of the first group.
        const JavaGroup& first = open.session()->groups().front();
        // Groups hold indexes into the catalog's items, not paths, so the first item has to be
        // looked up there.
        const QString path = open.session()->catalog()->items[size_t(first.items.front())].path;
        QStringList parents;
        // Collects each folder above the item until the path is empty: a/b/c.txt gives a/b and a.
        // The item itself is left out since only folders count as open.
        for (QString walk = archiveParentPath(path); !walk.isEmpty(); walk = archiveParentPath(walk))
            parents << walk;
        parents.sort();
        EXPECT_EQ(expandedPaths(browser->outline()), parents);
        // 80 items or fewer: every package row opens in the packages layout.
        open.session()->setLayout(JavaLayout::packages);
        QApplication::processEvents();
        JavaOutlineModel* rows = browser->outline()->outlineModel();
        ASSERT_LE(open.session()->catalog()->items.size(), 80u);
        // Packages are the top rows and their members are files, so as many open paths as top rows
        // means that each package is open.
        EXPECT_EQ(expandedPaths(browser->outline()).size(), rows->roots().size());
    }
    QTemporaryDir folder;
    // 90 text entries and one class take the archive past the limit of 80, where only the first
    // package opens.
    OpenJar open(manyItems(folder.path(), 90));
    ASSERT_TRUE(open.loaded);
    ASSERT_GT(open.session()->catalog()->items.size(), 80u);
    JavaBrowser* browser = browse(open, JavaLayout::packages);
    ASSERT_NE(browser, nullptr);
    JavaOutlineModel* rows = browser->outline()->outlineModel();
    ASSERT_GT(rows->roots().size(), 1u);
    EXPECT_EQ(expandedPaths(browser->outline()), QStringList{rows->roots().front()->path()});
    // While searching, up to 80 package rows open.
    open.session()->filter(QStringLiteral("f"));
    ASSERT_TRUE(qttest::waitFor([&] { return !open.session()->searching(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(browser->outline()->key(), QStringLiteral("search/java.按包"));
    EXPECT_EQ(expandedPaths(browser->outline()).size(), browser->outline()->outlineModel()->roots().size());
}

TEST(JavaOutlineTest, SearchKeysAndShowHiddenKeepThePlace) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    // The low window leaves room for few rows, so the expanded tree has something to scroll.
    open.controller.window()->resize(900, 320);
    JavaBrowser* browser = browse(open, JavaLayout::tree);
    JavaOutline* outline = browser->outline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->key(), QStringLiteral("java.树形"));
    outline->expandAll();
    // The view lays its rows out later: waited for, not timed.
    EXPECT_TRUE(qttest::waitFor([&] { return outline->verticalScrollBar()->maximum() >= 50; }, 30000));
    outline->verticalScrollBar()->setValue(50);
    const QStringList expanded = expandedPaths(outline);
    // Read back from the scroll bar rather than assumed to be 50. The check that follows matters
    // because an offset of zero would also be found after a plain reset, and the later comparisons
    // would prove nothing.
    const int offset = outline->verticalScrollBar()->value();
    ASSERT_GT(offset, 0);

    // Hidden members come and go; the open folders and the offset stay.
    EXPECT_FALSE(outline->outlineModel()->indexOf(open.node(".hidden")).isValid());
    {
        // The setting is on only inside this block. Leaving the block puts it back, which is what
        // makes the hidden member go again.
        qttest::ScopedSetting hidden(QStringLiteral("showHidden"), true);
        const auto restored = [&] {
            const QStringList now = expandedPaths(outline);
            // Only the folders open earlier are required. Others may be open as well, since
            // showing hidden members can add rows.
            for (const QString& path : expanded)
                if (!now.contains(path)) return false;
            // The member's presence is part of the condition. Without it the wait would end at
            // once on the old rows, whose folders and offset still match.
            return outline->outlineModel()->indexOf(open.node(".hidden")).isValid() &&
                   outline->verticalScrollBar()->value() == offset;
        };
        EXPECT_TRUE(qttest::waitFor(restored, 30000));
        EXPECT_TRUE(outline->outlineModel()->indexOf(open.node(".hidden")).isValid());
        for (const QString& path : expanded)
            EXPECT_TRUE(expandedPaths(outline).contains(path)) << path.toStdString();
        EXPECT_EQ(outline->verticalScrollBar()->value(), offset);
    }
    // Once the hidden member has gone again, the offset is back where it was.
    EXPECT_TRUE(qttest::waitFor(
        [&] { return !outline->outlineModel()->indexOf(open.node(".hidden")).isValid(); }, 30000));
    EXPECT_TRUE(qttest::waitFor([&] { return outline->verticalScrollBar()->value() == offset; }, 30000));
    EXPECT_EQ(outline->verticalScrollBar()->value(), offset);

    // A search has its own key; clearing it brings back the plain key's place.
    open.session()->filter(QStringLiteral("Repo"));
    EXPECT_TRUE(qttest::waitFor([&] { return outline->key() == QStringLiteral("search/java.树形"); }, 30000));
    EXPECT_EQ(outline->key(), QStringLiteral("search/java.树形"));
    ASSERT_TRUE(qttest::waitFor([&] { return !open.session()->searching(); }, 60000));
    EXPECT_TRUE(qttest::waitFor(
        [&] { return expandedPaths(outline).contains(QStringLiteral("com/acme/api")); }, 30000));
    EXPECT_TRUE(expandedPaths(outline).contains(QStringLiteral("com/acme/api")));
    open.session()->filter(QString());
    EXPECT_TRUE(qttest::waitFor(
        [&] {
            // Key, open folders and offset must all hold at the same moment, because they may be
            // restored in separate steps. The folders are compared exactly here, so one left open
            // by the search would fail.
            return outline->key() == QStringLiteral("java.树形") && expandedPaths(outline) == expanded &&
                   outline->verticalScrollBar()->value() == offset;
        },
        30000));
    EXPECT_EQ(outline->key(), QStringLiteral("java.树形"));
    EXPECT_EQ(expandedPaths(outline), expanded);
    EXPECT_EQ(outline->verticalScrollBar()->value(), offset);
}

TEST(JavaOutlineTest, RevealOpensTheWayToADeepMember) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaBrowser* browser = browse(open, JavaLayout::tree);
    JavaOutline* outline = browser->outline();
    // Everything is closed first, so the rows found open afterwards were opened by `reveal`.
    outline->collapseAll();
    const QString deep = QStringLiteral("com/acme/api/RepoImpl.class");
    open.model().setSelected({deep});
    open.session()->reveal(deep);
    QApplication::processEvents();
    const QModelIndex row = outline->outlineModel()->indexOf(open.node("com/acme/api/RepoImpl.class"));
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(outline->isExpanded(row.parent()));
    EXPECT_TRUE(outline->isExpanded(row.parent().parent()));
    // `value(0)` gives an invalid index when nothing is selected, so that case fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(outline->selectionModel()->selectedRows().value(0), row);
    // Selecting a package row in the packages layout empties the selection.
    open.session()->setLayout(JavaLayout::packages);
    QApplication::processEvents();
    // Asked for again after the layout change, so the test does not depend on the earlier outline
    // still being the one in use.
    JavaOutline* packages = browser->outline();
    const QModelIndex package = packages->outlineModel()->index(0, 0);
    packages->selectionModel()->setCurrentIndex(package, QItemSelectionModel::ClearAndSelect);
    // A package row stands for no single file, so making it current has to clear the class
    // selected above.
    EXPECT_TRUE(open.model().selected().isEmpty());
}

TEST(JavaOutlineTest, ReturnOpensUnlessControlIsHeld) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaBrowser* browser = browse(open, JavaLayout::tree);
    JavaOutline* outline = browser->outline();
    const QString path = QStringLiteral("com/acme/Order.class");
    open.model().setSelected({path});
    open.session()->reveal(path);
    QApplication::processEvents();
    // The keys are meant for the outline, so it takes the focus here and again after each case, as
    // opening the reader may have moved it.
    outline->setFocus();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int key;
        bool opens;
    };
    // Return opens the class plain or with Shift, and Space opens it too. Control with Return and
    // Alt with Enter must leave the reader closed.
    for (const Case& c : {Case{Qt::ControlModifier, Qt::Key_Return, false}, Case{{}, Qt::Key_Return, true},
                          Case{Qt::ShiftModifier, Qt::Key_Return, true}, Case{{}, Qt::Key_Space, true},
                          Case{Qt::AltModifier, Qt::Key_Enter, false}}) {
        QTest::keyClick(outline, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(open.session()->reader().has_value(), c.opens) << c.key << " " << int(c.modifiers);
        if (open.session()->reader()) {
            EXPECT_EQ(open.session()->reader()->path, path);
            // Closes the reader again, since a reader left open would make the next case that
            // expects none fail.
            open.session()->back();
        }
        outline->setFocus();
    }
}

TEST(JavaOutlineTest, ContextMenus) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    JavaBrowser* browser = browse(open, JavaLayout::tree);
    JavaOutline* outline = browser->outline();
    outline->expandAll();
    // The caller owns the menu it gets, and it may be null: a folder row such as com/acme has no
    // menu.
    auto menuAt = [&](const char* path) {
        return std::unique_ptr<QMenu>(outline->menuFor(outline->outlineModel()->indexOf(open.node(path))));
    };
    EXPECT_EQ(titles(menuAt("com/acme/Order.class").get()),
              (QStringList{"查看反编译代码", "复制完整类名", "在文件视图中显示"}));
    // A class that cannot be parsed loses the entry for copying its full name but can still be
    // opened.
    EXPECT_EQ(titles(menuAt("com/acme/Broken.class").get()),
              (QStringList{"查看反编译代码", "在文件视图中显示"}));
    EXPECT_EQ(titles(menuAt("application.yml").get()), (QStringList{"打开", "在文件视图中显示"}));
    EXPECT_EQ(menuAt("com/acme").get(), nullptr);

    std::unique_ptr<QMenu> order = menuAt("com/acme/Order.class");
    // Actions are picked by position, which relies on the order of titles checked above: 1 copies
    // the name, 2 shows the file. A new entry in the menu would shift both.
    order->actions().at(1)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("com.acme.Order"));
    order->actions().at(2)->trigger();
    // Showing the file leaves the Java view, and the class has to stay selected for the file view
    // to point at it.
    EXPECT_FALSE(open.session()->browsing());
    EXPECT_EQ(open.model().selected(), QSet<QString>{QStringLiteral("com/acme/Order.class")});
}

namespace {

// Every row of a packages outline in order: each package, then its members.
QStringList packageRows(JavaOutlineModel* model) {
    // Members are indented by two spaces, so a package and a member with the same path remain
    // different lines. Only two levels are read, which is all a packages outline has.
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex package = model->index(r, 0);
        out << package.data(JavaOutlineModel::pathRole).toString();
        for (int k = 0; k < model->rowCount(package); ++k)
            out << QStringLiteral("  ") +
                       model->index(k, 0, package).data(JavaOutlineModel::pathRole).toString();
    }
    return out;
}

// The slicing limits for one test: every build slices, each slice after 256 items.
struct EverySlice {
    // The limits are static and shared by all models in the process, so the old values are kept
    // here and put back by the destructor, also when a failed ASSERT leaves the test early.
    int from = JavaOutlineModel::sliceFrom;
    int milliseconds = JavaOutlineModel::sliceMilliseconds;
    EverySlice() {
        JavaOutlineModel::sliceFrom = 0;
        JavaOutlineModel::sliceMilliseconds = 0;
    }
    ~EverySlice() {
        JavaOutlineModel::sliceFrom = from;
        JavaOutlineModel::sliceMilliseconds = milliseconds;
    }
};

}  // namespace

TEST(JavaOutlineTest, PackagesGatheredInSlicesMatchTheWholeBuild) {
    QTemporaryDir folder;
    OpenJar open(manyItems(folder.path(), 1500));
    ASSERT_TRUE(open.loaded);
    // The catalog has to be final before the rows are recorded, as a listing that arrives later
    // would start a rebuild of its own.
    ASSERT_TRUE(qttest::waitFor([&] { return !open.session()->loading(); }, 60000));
    JavaBrowser* browser = browse(open, JavaLayout::packages);
    ASSERT_NE(browser, nullptr);
    JavaOutline* outline = browser->outline();
    JavaOutlineModel* model = outline->outlineModel();
    ASSERT_FALSE(model->building());
    // The reference for the later comparison, built under the ordinary limits before slicing is
    // forced.
    const QStringList whole = packageRows(model);
    ASSERT_GT(whole.size(), 1500);
    // A second package opened by hand is part of the place the rebuild restores.
    ASSERT_EQ(expandedPaths(outline).size(), 1);
    ASSERT_GT(model->rowCount(), 1);
    outline->expand(model->index(1, 0));
    const QStringList opened = expandedPaths(outline);
    ASSERT_EQ(opened.size(), 2);
    // The window's selection outlives the reset that puts the gathered rows in.
    const QString member = model->index(0, 0, model->index(1, 0)).data(JavaOutlineModel::pathRole).toString();
    open.model().setSelected({member});
    QApplication::processEvents();

    // Takes effect from here on: the next rebuild runs in slices whatever its size.
    EverySlice slicing;
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // A new listing (the search cleared) rebuilds; the old rows stay whole meanwhile.
    open.session()->filter(QString());
    // Checked before the event loop runs again, while the slices still wait for their turn. Until
    // they are done the model must go on serving the complete old rows.
    ASSERT_TRUE(model->building());
    EXPECT_EQ(packageRows(model), whole);
    EXPECT_EQ(resets, 0);
    ASSERT_TRUE(qttest::waitFor([&] { return !model->building(); }, 60000));
    // Exactly one reset shows that the gathered rows go in together and not slice by slice.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(packageRows(model), whole);
    // The reset closed every row; the place is restored once the rows are in.
    EXPECT_EQ(expandedPaths(outline), opened);
    EXPECT_EQ(open.model().selected(), QSet<QString>{member});
}

TEST(JavaOutlineTest, ADroppedSlicedBuildIsNeverHalfApplied) {
    QTemporaryDir folder;
    OpenJar open(manyItems(folder.path(), 1500));
    ASSERT_TRUE(open.loaded);
    ASSERT_TRUE(qttest::waitFor([&] { return !open.session()->loading(); }, 60000));
    JavaBrowser* browser = browse(open, JavaLayout::packages);
    ASSERT_NE(browser, nullptr);
    JavaOutlineModel* model = browser->outline()->outlineModel();
    const QStringList whole = packageRows(model);

    EverySlice slicing;
    int resets = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    struct Case {
        // Only used to label failures, since both cases run through the same checks.
        const char* name;
        bool superseded;  // else cancelled
    };
    for (const Case& c : {Case{"cancelled", false}, Case{"superseded", true}}) {
        // Both cases share the counter and the model. The cancelled case leaves the rows as they
        // were, so the second case starts from the same state.
        resets = 0;
        bool first = false, second = false;
        // The callback reports a finished build. `first` must therefore stay false in both cases,
        // because this build is dropped before its end.
        model->rebuild(false, [&] { first = true; });
        ASSERT_TRUE(model->building()) << c.name;
        // One slice runs, then the build is dropped.
        QApplication::processEvents();
        // At 256 items a slice, more than 1500 items need at least six slices, so one pass of the
        // event loop cannot finish the build.
        ASSERT_TRUE(model->building()) << c.name;
        EXPECT_EQ(packageRows(model), whole) << c.name;
        if (c.superseded) {
            // Starting a second rebuild replaces the first without an explicit cancel. Only the
            // second may call back, and the two together may cause just one reset.
            model->rebuild(false, [&] { second = true; });
            ASSERT_TRUE(qttest::waitFor([&] { return !model->building(); }, 60000)) << c.name;
            EXPECT_TRUE(second) << c.name;
            EXPECT_EQ(resets, 1) << c.name;
        } else {
            model->cancelRebuild();
            // Cancelling takes effect at once, without waiting for the event loop.
            EXPECT_FALSE(model->building()) << c.name;
            // The slice already queued finds nothing to continue.
            for (int k = 0; k < 5; ++k) QApplication::processEvents();
            EXPECT_EQ(resets, 0) << c.name;
        }
        EXPECT_FALSE(first) << c.name;
        EXPECT_EQ(packageRows(model), whole) << c.name;
    }
}

TEST(JavaOutlineTest, FileRowsNeverOpen) {
    OpenJar open(viewsJar());
    ASSERT_TRUE(open.loaded);
    for (JavaLayout layout : {JavaLayout::tree, JavaLayout::packages}) {
        JavaBrowser* browser = browse(open, layout);
        JavaOutline* outline = browser->outline();
        // Marks as many rows open as the view allows, which is the hardest case for the file rows
        // checked below.
        outline->expandAll();
        JavaOutlineModel* model = outline->outlineModel();
        std::vector<QModelIndex> pending;
        for (int r = 0; r < model->rowCount(); ++r) pending.push_back(model->index(r, 0));
        int files = 0;
        while (!pending.empty()) {
            const QModelIndex index = pending.back();
            pending.pop_back();
            const bool folder = index.data(JavaOutlineModel::folderRole).toBool();
            // The flag has to match in both directions: set on each file row, and absent on each
            // folder row, which could not be opened otherwise.
            EXPECT_EQ(bool(model->flags(index) & Qt::ItemNeverHasChildren), !folder);
            if (!folder) {
                ++files;
                EXPECT_FALSE(outline->isExpanded(index))
                    << index.data(JavaOutlineModel::pathRole).toString().toStdString();
            }
            // Unlike `expandedPaths`, this walk enters rows whether they are open or not, so files
            // inside closed folders are checked too.
            for (int r = 0; r < model->rowCount(index); ++r) pending.push_back(model->index(r, 0, index));
        }
        // Without a single file row the checks above would pass without having tested anything.
        EXPECT_GT(files, 0);
    }
}
