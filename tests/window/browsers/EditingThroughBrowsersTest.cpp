// The browsers driving the model's real editing: files dropped onto a folder
// row are added into that folder, a name typed into the list renames the
// member, and members copied in one window are pasted into another window's
// archive. Everything runs through the worker on archives the test makes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/ArchiveGrid.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/ArchiveListModel.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// A member's content read straight from an archive file with 7zz.
QByteArray memberOf(const QString& archive, const QString& path) {
    // Reads the archive file itself instead of asking the model, so a match proves that the edit
    // reached the disk. With -so the content goes to standard output, and messages on standard
    // error stay out of the result. A missing member or tool shows up as content that does not
    // match.
    QProcess process;
    process.start(QStringLiteral("7zz"),
                  {QStringLiteral("e"), QStringLiteral("-so"), archive, QStringLiteral("--"), path});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

class EditingThroughBrowsersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    // Models opened here share the fixture's clipboard object, which is what lets one window paste
    // what another copied. The function returns a value, so it can't use ASSERT macros; the EXPECT
    // lines record a failure and the model is returned regardless.
    std::unique_ptr<WorkspaceModel> open(const QString& name, const browsertest::Members& members) {
        auto model = std::make_unique<WorkspaceModel>(false, clipboard);
        const QString archive = browsertest::makeArchive(work.path(), name, members);
        EXPECT_FALSE(archive.isEmpty());
        EXPECT_TRUE(browsertest::loadArchive(*model, archive));
        return model;
    }

    // The file is closed when the QFile goes out of scope at the return, so its content is written
    // out before a caller passes the path on. Using the same name again replaces the earlier file.
    QString outsideFile(const QString& name, const QByteArray& content) {
        const QString folder = QDir(work.path()).filePath(QStringLiteral("outside"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return file.fileName();
    }

    // The full window's list of the model, shown, under the item model
    // tester (the listing is replaced under it when an edit is saved).
    std::unique_ptr<ArchiveList> shownList(WorkspaceModel& model) {
        auto list = std::make_unique<ArchiveList>(model, false);
        list->resize(700, 500);
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list.get()));
        list->update();
        // In Fatal mode a broken rule of the item model ends the whole test program instead of
        // failing one expectation. The list is the tester's parent and deletes it, so the tester
        // watches for as long as the list exists.
        new QAbstractItemModelTester(list->items(), QAbstractItemModelTester::FailureReportingMode::Fatal,
                                     list.get());
        return list;
    }

    // Waits until the model has committed a listing after `generation`.
    static bool committed(WorkspaceModel& model, const QUuid& generation) {
        // The caller must read the generation before it starts the edit. Read afterwards, it could
        // already be the new one, and the wait would run its full 60 seconds and return false.
        // Waiting for busy() to clear as well keeps a test from looking at the model while work is
        // still going on.
        return browsertest::waitFor([&] { return model.generation() != generation && !model.busy(); }, 60000);
    }

    // Destroyed after the clipboard below, and the models are locals of the test bodies, so they
    // are gone before either. The archives thus outlive the windows that have them open.
    QTemporaryDir work;
    std::shared_ptr<ArchiveFileClipboard> clipboard =
        std::make_shared<ArchiveFileClipboard>(QGuiApplication::clipboard());
};

}  // namespace

TEST_F(EditingThroughBrowsersTest, FilesDroppedOnAFolderRowAreAddedIntoThatFolder) {
    auto model = open(QStringLiteral("drop.zip"), {{"docs/readme.txt", "read me"}, {"top.txt", "top"}});
    const std::unique_ptr<ArchiveList> shown = shownList(*model);
    ArchiveList& list = *shown;
    // These indexes serve for the row positions before the drop. The commit replaces the listing,
    // so the checks after it look members up by path again.
    const QModelIndex docs = list.items()->indexOf(model->index().node(QStringLiteral("docs")));
    const QModelIndex top = list.items()->indexOf(model->index().node(QStringLiteral("top.txt")));
    ASSERT_TRUE(docs.isValid() && top.isValid());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(outsideFile(QStringLiteral("added.txt"), "added"))});
    QWidget* viewport = list.outline()->viewport();
    const QPoint overDocs = list.outline()->visualRect(docs).center();
    const QPoint overFile = list.outline()->visualRect(top).center();
    // The events are built by hand and sent to the viewport, the widget that receives drags in an
    // item view, in the order of a real drag: enter, move, drop. Positions are therefore in
    // viewport coordinates, as visualRect() gives them.
    QDragEnterEvent enter(overDocs, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent overRow(overDocs, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &overRow);
    EXPECT_TRUE(overRow.isAccepted());
    EXPECT_EQ(QModelIndex(list.outline()->dropRing()), docs) << "the folder row is ringed";
    QDragMoveEvent overFileRow(overFile, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Acceptance is decided anew for each move: the same data that was taken over docs a moment
    // ago is refused over top.txt.
    QApplication::sendEvent(viewport, &overFileRow);
    EXPECT_FALSE(overFileRow.isAccepted()) << "a file row takes no files";

    const QUuid before = model->generation();
    // The last move was over the file row, yet the drop lands on docs. The list has to work out
    // the folder from the drop's own position and not from the row it saw last.
    QDropEvent drop(QPointF(overDocs), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(committed(*model, before));
    ASSERT_TRUE(model->index().node(QStringLiteral("docs/added.txt")));
    // The edit leaves the model with a draft, and workURL() is the archive that holds the change,
    // so the content is read from there and not from the path the test first made. The last check
    // makes sure that the file was not added at the top level too.
    ASSERT_TRUE(model->draft());
    EXPECT_EQ(memberOf(model->workURL(), QStringLiteral("docs/added.txt")), "added");
    EXPECT_FALSE(model->index().node(QStringLiteral("added.txt")));
}

TEST_F(EditingThroughBrowsersTest, FilesDroppedBesideTheTilesGoIntoTheCurrentFolder) {
    auto model = open(QStringLiteral("tiles.zip"), {{"one.txt", "1"}, {"sub/two.txt", "2"}});
    ArchiveGrid grid(*model, false);
    grid.resize(640, 480);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.update();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(outsideFile(QStringLiteral("beside.txt"), "beside"))});
    const QUuid before = model->generation();
    // Calls the grid's drop handling directly, without events. The point lies at the left edge,
    // far below the single row that two tiles need in a 640 by 480 view, so no tile is hit. The
    // grid still shows the top level, so the file must appear as beside.txt and not below sub.
    EXPECT_TRUE(grid.dropFiles(&data, QPoint(4, 400)));
    ASSERT_TRUE(committed(*model, before));
    EXPECT_TRUE(model->index().node(QStringLiteral("beside.txt")));
}

TEST_F(EditingThroughBrowsersTest, ANameTypedIntoTheListRenamesTheMember) {
    auto model = open(QStringLiteral("rename.zip"), {{"notes.txt", "notes"}, {"other.txt", "other"}});
    const std::unique_ptr<ArchiveList> shown = shownList(*model);
    ArchiveList& list = *shown;
    list.beginRename(model->index().node(QStringLiteral("notes.txt")));
    QLineEdit* field = list.renameField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("todo"));
    // Taken after the typing and before Return, since Return is the step that commits the name.
    const QUuid before = model->generation();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(committed(*model, before));
    EXPECT_FALSE(model->index().node(QStringLiteral("notes.txt")));
    ASSERT_TRUE(model->index().node(QStringLiteral("todo.txt")));
    EXPECT_EQ(memberOf(model->workURL(), QStringLiteral("todo.txt")), "notes");
}

TEST_F(EditingThroughBrowsersTest, MembersCopiedInOneWindowArePastedIntoAnotherWindowsArchive) {
    auto source =
        open(QStringLiteral("source.7z"),
             {{"docs/readme.txt", "read me"}, {"other/README.TXT", "shouting"}, {"pictures/p.png", "png"}});
    auto target = open(QStringLiteral("target.zip"), {{"inbox/keep.txt", "keep"}});
    // Two files from different folders whose names differ by letter case, and a folder selected as
    // a whole. Pasting into one folder makes the two files clash.
    source->setSelected(
        {QStringLiteral("docs/readme.txt"), QStringLiteral("other/README.TXT"), QStringLiteral("pictures")});
    ASSERT_TRUE(canCopyMemberFiles(*source));
    copyMemberFiles(*source);
    // Copying has to extract the members first, so the clipboard fills some time after the call
    // returns. Pasting before the URLs are there would have nothing to add.
    ASSERT_TRUE(browsertest::waitFor([&] { return clipboard->hasFileURLs() && !source->busy(); }, 60000));
    // The target window pastes into the folder of its single selected member.
    target->setSelected({QStringLiteral("inbox/keep.txt")});
    ASSERT_TRUE(canPasteMemberFiles(*target, std::nullopt));
    const QUuid before = target->generation();
    // With no folder given, the selection decides: inbox/keep.txt is a file, so its parent inbox
    // is the target. There readme.txt keeps its name and README.TXT becomes README (2).TXT; the
    // content check below proves that the number went to the right file. The folder arrives with
    // its content, and keep.txt stays.
    pasteMemberFiles(*target, std::nullopt);
    ASSERT_TRUE(committed(*target, before));
    for (const char* path :
         {"inbox/readme.txt", "inbox/README (2).TXT", "inbox/pictures/p.png", "inbox/keep.txt"})
        EXPECT_TRUE(target->index().node(QString::fromUtf8(path))) << path;
    EXPECT_EQ(memberOf(target->workURL(), QStringLiteral("inbox/README (2).TXT")), "shouting");
    EXPECT_EQ(memberOf(target->workURL(), QStringLiteral("inbox/pictures/p.png")), "png");
    // The source archive itself is untouched.
    EXPECT_FALSE(source->draft());
}

TEST_F(EditingThroughBrowsersTest, RenamedAndAddedRowsKeepTheirIconsAndPictures) {
    // The three members stand for three outcomes: a file with a picture, one with an ordinary
    // extension, and a name whose last dot is followed by a number. They lie at the top level, so
    // the list's root rows cover the whole archive.
    auto model = open(
        QStringLiteral("icons.zip"),
        {{"pic.png", browsertest::pngBytes(40, 30, 0x20a0a0)}, {"blob.bin", "b"}, {"GFDL-1.2", "licence"}});
    const std::unique_ptr<ArchiveList> shown = shownList(*model);
    ArchiveList& list = *shown;
    ArchiveGrid grid(*model, false);
    grid.resize(640, 480);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.update();

    // Every row of both browsers: the icon of its name, and the picture of a PNG once it arrived.
    auto expectIcons = [&](const QStringList& pictures) {
        // Lets queued events run before both browsers are brought up to date, so the checks see
        // the new listing and not rows left from before the edit.
        QCoreApplication::processEvents();
        list.update();
        grid.update();
        ASSERT_EQ(list.items()->roots().size(), model->index().node(QString())->children.size());
        for (ArchiveNode* node : list.items()->roots()) {
            SCOPED_TRACE(node->path().toStdString());
            const QIcon icon = list.items()->indexOf(node).data(Qt::DecorationRole).value<QIcon>();
            ASSERT_FALSE(icon.isNull());
            // Copies of one QIcon share a cache key, while icons built separately differ even if
            // they look alike. The row must therefore show the very icon that memberIcon() hands
            // out for its name.
            EXPECT_EQ(icon.cacheKey(), memberIcon(*node).cacheKey());
            EXPECT_NE(grid.indexOf(node->path()), -1);
        }
        for (const QString& path : pictures) {
            SCOPED_TRACE(path.toStdString());
            const ArchiveNode* node = model->index().node(path);
            ASSERT_TRUE(node);
            std::optional<QImage> inList, inGrid;
            // Pictures arrive later, so both browsers are asked again on each round until both
            // have answered. An empty optional means that nothing has come yet; a filled one could
            // still hold a null image, hence the separate checks below.
            EXPECT_TRUE(browsertest::waitFor([&] {
                inList = list.thumbnail(node);
                inGrid = grid.thumbnail(node);
                return inList && inGrid;
            }));
            ASSERT_TRUE(inList && inGrid);
            EXPECT_FALSE(inList->isNull());
            EXPECT_FALSE(inGrid->isNull());
            // The middle pixel stays clear of the borders that scaling could blend. The colour is
            // red 32, green 160, blue 160 and fully opaque, so a placeholder in another colour
            // would not pass.
            EXPECT_EQ(inList->pixelColor(inList->width() / 2, inList->height() / 2), QColor(0x20a0a0));
        }
    };
    expectIcons({QStringLiteral("pic.png")});

    // The generation is read again before the next edit as well; the value from before the rename
    // would already differ, and the second wait could end before the new files were in.
    QUuid before = model->generation();
    model->rename(model->index().node(QStringLiteral("pic.png")), QStringLiteral("teal.png"));
    ASSERT_TRUE(committed(*model, before));
    ASSERT_TRUE(model->index().node(QStringLiteral("teal.png")));
    // The picture has to be found under the new name too: the lambda fetches the node again by its
    // path, since the listing was replaced by the commit.
    expectIcons({QStringLiteral("teal.png")});

    before = model->generation();
    model->add({outsideFile(QStringLiteral("more.png"), browsertest::pngBytes(20, 20, 0x20a0a0)),
                outsideFile(QStringLiteral("LGPL-2.1"), "licence")},
               std::nullopt);
    ASSERT_TRUE(committed(*model, before));
    ASSERT_TRUE(model->index().node(QStringLiteral("more.png")));
    expectIcons({QStringLiteral("teal.png"), QStringLiteral("more.png")});
    // A number after the last dot stays the plain file after the edits too.
    const ArchiveNode* licence = model->index().node(QStringLiteral("LGPL-2.1"));
    ASSERT_TRUE(licence);
    // The ending ".1" must not count as a file type: the member gets no thumbnail and the same
    // icon as README, a name with no extension at all.
    EXPECT_FALSE(list.thumbnail(licence));
    EXPECT_EQ(memberIcon(*licence).cacheKey(), memberIcon(QStringLiteral("README"), false).cacheKey());
}
