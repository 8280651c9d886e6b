// Dragging members out: the names of a drag, its pictures, and what a drag's
// data delivers to a folder on disk, read with the real worker, links inside
// the dragged items checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <deque>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::makeArchive;
using browsertest::treeOf;

namespace {

// Nodes of the given paths ("/" at the end: a folder), owned by the fixture.
struct Nodes {
    // A deque, because emplace_back at its end leaves the existing elements where they are. The
    // pointers handed out by earlier rounds or earlier calls of of() stay good; a vector would
    // move its nodes as it grows. The struct must outlive whatever was built from those pointers.
    std::deque<ArchiveNode> storage;
    std::vector<ArchiveNode*> of(const std::vector<QString>& paths) {
        std::vector<ArchiveNode*> out;
        for (QString path : paths) {
            // The slash marks a folder and is then cut off: "dir/" gives the folder "dir", and "/"
            // gives a folder with an empty path, which is the root. An empty string also gives the
            // empty path, but with the folder flag off.
            const bool folder = path.endsWith(QLatin1Char('/'));
            if (folder) path.chop(1);
            storage.emplace_back(path, folder);
            out.push_back(&storage.back());
        }
        return out;
    }
};

// Writes an item as "path as filename", for example "Other/README.TXT as README (2).TXT". The
// lists are compared in order, so a test checks the sequence of the items as well as their names.
QStringList named(const std::vector<ArchiveDragPlan::Item>& items) {
    QStringList out;
    for (const auto& item : items) out << item.node->path() + QStringLiteral(" as ") + item.filename;
    return out;
}

// What a file manager does with a drop: copies every offered file or
// folder into the target folder.
bool deliverTo(const QMimeData* data, const QString& target) {
    // Nothing waits for the extraction before this call, so urls() has to return with finished
    // copies. An empty list skips the loop and counts as success; a caller notices that through
    // the tree it compares afterwards.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return false;
        // With -a a link is copied as a link rather than as the file it points to, which lets
        // treeOf() report "link:" entries. The first failing copy ends the delivery and leaves the
        // earlier ones in the target.
        if (browsertest::runTool(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"),
                                                        url.toLocalFile(), target}) != 0)
            return false;
    }
    return true;
}

}  // namespace

TEST(DragNamesTest, NamesAreUniqueWithinOneDrag) {
    struct Case {
        std::vector<QString> paths;
        QStringList expected;
    };
    // Two spellings of one visible name: é as a single code point, and e followed by the combining
    // accent U+0301. As strings they differ, yet the case below expects them to clash, with the
    // renamed item keeping its own spelling.
    const QString composed = QStringLiteral("caf\u00e9.txt");
    const QString decomposed = QStringLiteral("cafe\u0301.txt");
    // Items come out in path order, and the first holder of a name keeps it: Docs/readme.txt goes
    // before Other/README.TXT although it was passed second, and letter case does not tell names
    // apart. The number goes before the last extension of a file (a.tar (2).gz), but at the end
    // for a folder, a name without an extension, or one whose only dot leads it. Numbers skip
    // names that belong to other items: 2/a.txt becomes a (3).txt because 3/a (2).txt owns (2).
    // Items inside a dragged folder, repeated paths and the root drop out.
    const std::vector<Case> cases = {
        {{"Other/README.TXT", "Docs/readme.txt"},
         {"Docs/readme.txt as readme.txt", "Other/README.TXT as README (2).TXT"}},
        {{"one/x.app/", "two/x.app/"}, {"one/x.app as x.app", "two/x.app as x.app (2)"}},
        {{"p/a.tar.gz", "q/a.tar.gz"}, {"p/a.tar.gz as a.tar.gz", "q/a.tar.gz as a.tar (2).gz"}},
        {{"1/a.txt", "2/a.txt", "3/a (2).txt"},
         {"1/a.txt as a.txt", "2/a.txt as a (3).txt", "3/a (2).txt as a (2).txt"}},
        {{"dir/", "dir/inner.txt", "dir/sub/", "dir/sub/deep.txt"}, {"dir as dir"}},
        {{"same.txt", "same.txt"}, {"same.txt as same.txt"}},
        {{"", "top.txt"}, {"top.txt as top.txt"}},
        {{"x/" + composed, "y/" + decomposed},
         {"x/" + composed + " as " + composed, "y/" + decomposed + " as cafe\u0301 (2).txt"}},
        {{"m/Makefile", "n/makefile"}, {"m/Makefile as Makefile", "n/makefile as makefile (2)"}},
        {{"m/.profile", "n/.profile"}, {"m/.profile as .profile", "n/.profile as .profile (2)"}},
    };
    for (const Case& c : cases) {
        // A fresh set of nodes per case keeps the cases apart. It has to live until named() has
        // read the items, as they point into its storage.
        Nodes nodes;
        EXPECT_EQ(named(ArchiveDragPlan::namedSelection(nodes.of(c.paths))), c.expected)
            << c.paths.front().toStdString();
    }
}

TEST(DragNamesTest, NoPlanWithoutAnArchiveOrWithOnlyTheRoot) {
    Nodes nodes;
    // An empty archive path is refused even with a good member, and the root alone leaves nothing
    // to drag. The last line differs from each refusal in one argument, so it shows which one
    // caused it. The plan comes from the path and the nodes; the test creates no /x.zip.
    EXPECT_FALSE(ArchiveDragPlan::make(QString(), std::nullopt, nodes.of({"a.txt"})));
    EXPECT_FALSE(ArchiveDragPlan::make(QStringLiteral("/x.zip"), std::nullopt, nodes.of({"/"})));
    EXPECT_TRUE(ArchiveDragPlan::make(QStringLiteral("/x.zip"), std::nullopt, nodes.of({"a.txt"})));
}

TEST(DragPicturesTest, IconsAreStackedTwoPixelsApartForTheFirstFour) {
    EXPECT_EQ(ArchiveDragPlan::frameOffset(0), QPoint(0, 0));
    EXPECT_EQ(ArchiveDragPlan::frameOffset(1), QPoint(2, 2));
    EXPECT_EQ(ArchiveDragPlan::frameOffset(3), QPoint(6, 6));
    // The offset grows by 2 per icon and stops at the fourth: index 3 gives 6, and index 7 gives 6
    // as well.
    EXPECT_EQ(ArchiveDragPlan::frameOffset(7), QPoint(6, 6));
    // An empty icon still yields a full 48 by 48 picture, so the size of the drag image below does
    // not depend on what the icon callback returns.
    EXPECT_EQ(ArchiveDragPlan::icon(QIcon()).size(), QSize(48, 48));
    Nodes nodes;
    const auto plan = ArchiveDragPlan::make(QStringLiteral("/x.zip"), std::nullopt,
                                            nodes.of({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}));
    ASSERT_TRUE(plan);
    QPoint hotSpot;
    const QPixmap image = plan->dragImage([](const ArchiveNode*) { return QIcon(); }, &hotSpot);
    // Six nodes, but the offsets stop at 6, so the image measures 48 + 6 = 54 on a side. The hot
    // spot is the middle of the first icon, 48 / 2 = 24, and not the middle of the whole image,
    // which would be 27.
    EXPECT_EQ(image.size(), QSize(54, 54));
    EXPECT_EQ(hotSpot, QPoint(24, 24));
}

namespace {

class DragDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        model = std::make_unique<WorkspaceModel>(false);
    }

    // An ASSERT macro needs a function that returns void and leaves just that function, which is
    // why this helper takes the archive path and hands nothing back. An empty path is how
    // makeArchive() reports a failure.
    void open(const QString& archive) {
        ASSERT_FALSE(archive.isEmpty());
        ASSERT_TRUE(browsertest::loadArchive(*model, archive));
    }

    // The tests compare the complete tree of a target folder, so a delivery needs a folder name of
    // its own; sharing one would mix in the files of an earlier drop.
    QString destination(const QString& name) {
        const QString folder = QDir(work.path()).filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

    // Declared before the model so that it is destroyed after it: the archive's folder is still
    // there while the model shuts down.
    QTemporaryDir work;
    std::unique_ptr<WorkspaceModel> model;
};

}  // namespace

TEST_F(DragDeliveryTest, AListDragDeliversExactlyTheDraggedMembers) {
    open(makeArchive(work.path(), QStringLiteral("drag.zip"),
                     {{"docs/readme.txt", "read me"},
                      {"docs/guide/intro.md", "# intro"},
                      {"notes.txt", "notes"},
                      {"other/README.TXT", "shouting"},
                      {"other/keep.txt", "not dragged"},
                      {"left.txt", "not dragged either"}}));
    ArchiveList list(*model, false);
    list.resize(700, 500);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.update();
    ArchiveListModel* items = list.items();
    for (const char* folder : {"docs", "other"})
        list.outline()->expand(items->indexOf(model->index().node(QString::fromLatin1(folder))));
    list.outline()->doItemsLayout();
    // Four rows, but docs/readme.txt already lies inside docs, so the drag has three items. The
    // selection mixes a folder, a member of that folder, a top-level file and a file from a folder
    // that is not dragged itself.
    const QModelIndexList rows = {items->indexOf(model->index().node(QStringLiteral("docs"))),
                                  items->indexOf(model->index().node(QStringLiteral("docs/readme.txt"))),
                                  items->indexOf(model->index().node(QStringLiteral("notes.txt"))),
                                  items->indexOf(model->index().node(QStringLiteral("other/README.TXT")))};
    for (const QModelIndex& row : rows) ASSERT_TRUE(row.isValid());

    std::unique_ptr<ArchiveDragData> data(list.makeDragData(rows));
    ASSERT_TRUE(data);
    // The formats are asked for before any URL is, so the data has to announce them without its
    // files having been requested.
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    EXPECT_TRUE(data->hasFormat(QLatin1String(memberDragFormat)));
    const QString target = destination(QStringLiteral("dropped"));
    ASSERT_TRUE(deliverTo(data.get(), target));
    // A dragged item lands under its own name without its parent folders, hence README.TXT at the
    // top, while the content of docs keeps its structure. The maps must match exactly, so a
    // delivered other/keep.txt, left.txt or second readme.txt would fail the test.
    const std::map<QString, QString> expected = {
        {"docs", "dir"},
        {"docs/readme.txt", "file:read me"},
        {"docs/guide", "dir"},
        {"docs/guide/intro.md", "file:# intro"},
        {"notes.txt", "file:notes"},
        {"README.TXT", "file:shouting"},
    };
    EXPECT_EQ(treeOf(target), expected);
    const QByteArray copied = data->data(QStringLiteral("x-special/gnome-copied-files"));
    EXPECT_TRUE(copied.startsWith("copy\nfile:///"));
    // The word "copy" and three URLs are four lines joined by three line breaks, with none at the
    // end. A fourth URL for the nested readme.txt would make it four.
    EXPECT_EQ(copied.count('\n'), 3);
    // The copies live in the window's scratch folder, outside the user's folders.
    ASSERT_TRUE(model->scratch);
    for (const QUrl& url : data->urls()) EXPECT_TRUE(url.toLocalFile().startsWith(*model->scratch));
}

TEST_F(DragDeliveryTest, ALinkThatLeavesTheDraggedItemIsRefused) {
    open(makeArchive(work.path(), QStringLiteral("links.tar"),
                     {{"outside.txt", "secret"},
                      {"pack/inside.txt", "inside"},
                      {"pack/escape", "->../outside.txt"},
                      {"good/inside.txt", "fine"},
                      {"good/alias", "->inside.txt"}}));
    ArchiveNode* pack = model->index().node(QStringLiteral("pack"));
    ArchiveNode* good = model->index().node(QStringLiteral("good"));
    ASSERT_TRUE(pack && good);
    ASSERT_TRUE(model->index().node(QStringLiteral("pack/escape")));

    ArchiveNode* outside = model->index().node(QStringLiteral("outside.txt"));
    ASSERT_TRUE(outside);
    // The first message says that the targets of selected links must be extracted too, the second
    // that a rearranged link points outside the result folder. In the second case outside.txt
    // would lie right beside pack, so the link would resolve, but it still leaves the item it
    // belongs to.
    struct Case {
        std::vector<ArchiveNode*> nodes;
        QString message;  // the start of the reason
    };
    // Alone, the worker will not extract a link without its target; with the
    // target dragged too, the check of the delivered item refuses the link
    // that leads out of it.
    for (const Case& c : {Case{{pack}, QStringLiteral("选定链接的目标也需要一同解压。")},
                          Case{{pack, outside}, QStringLiteral("重新整理后的链接指向结果目录以外")}}) {
        const auto refused = ArchiveDragPlan::make(model->workURL(), model->password, c.nodes);
        ASSERT_TRUE(refused);
        std::unique_ptr<ArchiveDragData> data(refused->startDelivery(*model));
        ASSERT_TRUE(data);
        // The URLs are requested first because the error is read right afterwards without a wait;
        // by the time the empty list comes back, the batch must have recorded why it failed.
        EXPECT_TRUE(data->urls().isEmpty()) << "nothing is delivered";
        ASSERT_TRUE(data->batch()->error());
        // U+FF1A is the full-width colon. Taking the part before the first one compares the reason
        // and drops the details that follow it; a text without that colon is compared whole.
        EXPECT_EQ(WorkspaceModel::describe(data->batch()->error()).section(QChar(0xFF1A), 0, 0), c.message);
        EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(data->batch()->folder()); }, 10000))
            << "a failed drag leaves nothing behind";
    }

    // The counterpart to the refusals: good/alias points to a file within the same dragged folder,
    // so the check has to let it through, and it must arrive as a link with its target text
    // unchanged.
    const auto accepted = ArchiveDragPlan::make(model->workURL(), model->password, {good});
    std::unique_ptr<ArchiveDragData> goodData(accepted->startDelivery(*model));
    const QString target = destination(QStringLiteral("good-drop"));
    ASSERT_TRUE(deliverTo(goodData.get(), target));
    const std::map<QString, QString> expected = {
        {"good", "dir"}, {"good/inside.txt", "file:fine"}, {"good/alias", "link:inside.txt"}};
    EXPECT_EQ(treeOf(target), expected);
}

TEST_F(DragDeliveryTest, ADragThatNobodyTookLeavesNoCopies) {
    open(makeArchive(work.path(), QStringLiteral("cancel.zip"), {{"a.txt", "a"}}));
    const auto plan = ArchiveDragPlan::make(model->workURL(), model->password,
                                            {model->index().node(QStringLiteral("a.txt"))});
    ASSERT_TRUE(plan);
    std::unique_ptr<ArchiveDragData> data(plan->startDelivery(*model));
    // The staging folder exists as soon as the delivery starts, before anyone asks for URLs. Its
    // removal after abandon() may take a while, so the test polls for it, and a later request for
    // URLs must then give an empty list.
    const QString folder = data->batch()->folder();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    data->batch()->abandon();
    EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(folder); }, 20000));
    EXPECT_TRUE(data->urls().isEmpty());
}

TEST_F(DragDeliveryTest, ATileDragOfAnUnselectedTileDragsItAloneAndSelectsIt) {
    open(makeArchive(work.path(), QStringLiteral("tiles.zip"),
                     {{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}}));
    ArchiveGrid grid(*model, false);
    grid.resize(640, 480);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.update();
    // The drag starts on two.txt, which is outside this selection. Making the drag data therefore
    // has a side effect: the selection becomes two.txt alone, and one.txt and three.txt stay out
    // of the delivery.
    model->setSelected({QStringLiteral("one.txt"), QStringLiteral("three.txt")});
    std::unique_ptr<ArchiveDragData> alone(grid.makeDragData(model->index().node(QStringLiteral("two.txt"))));
    ASSERT_TRUE(alone);
    EXPECT_EQ(model->selected(), QSet<QString>{QStringLiteral("two.txt")});
    const QString single = destination(QStringLiteral("single"));
    ASSERT_TRUE(deliverTo(alone.get(), single));
    EXPECT_EQ(treeOf(single), (std::map<QString, QString>{{"two.txt", "file:2"}}));
    // A selected tile drags the whole selection.
    model->setSelected({QStringLiteral("one.txt"), QStringLiteral("three.txt")});
    // three.txt is part of the selection just set, so the drag also brings one.txt, which was not
    // under the pointer.
    std::unique_ptr<ArchiveDragData> both(
        grid.makeDragData(model->index().node(QStringLiteral("three.txt"))));
    const QString pair = destination(QStringLiteral("pair"));
    ASSERT_TRUE(deliverTo(both.get(), pair));
    EXPECT_EQ(treeOf(pair), (std::map<QString, QString>{{"one.txt", "file:1"}, {"three.txt", "file:3"}}));
}
