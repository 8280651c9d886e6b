// The file clipboard: claiming the system clipboard before a copy, writing
// only while the claim holds, clearing on close only what is still ours,
// keeping the copies while they are referred to; copy and paste of members.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "BrowserFixtures.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/BrowserCommands.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using browsertest::RecordedCommands;

namespace {

// The clipboard belongs to the application, not to a test, so what one test writes is still there
// for the next. That is why both fixtures clear it in SetUp.
QClipboard* board() { return QGuiApplication::clipboard(); }

// Strips the folders and keeps the order, so a test can compare names without knowing the
// temporary path and still notice files that come in the wrong order.
QStringList fileNames(const QStringList& files) {
    QStringList out;
    for (const QString& file : files) out << QFileInfo(file).fileName();
    return out;
}

// The models in these tests serve as owner identities: reserve, publish and close get their
// addresses, and the clipboard is not handed to them. MemberCopyTest below is where a model gets
// the clipboard itself.
class FileClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        board()->clear();
        clipboard = std::make_shared<ArchiveFileClipboard>(board());
    }

    // Copies of the given files, in a folder the copies object owns.
    std::shared_ptr<ArchiveClipboardFiles> copies(const QStringList& names) {
        // Each call gets a folder of its own (copies-1, copies-2, ...), so a test can watch one
        // set of copies disappear while another one stays.
        const QString root = QDir(work.path()).filePath(QStringLiteral("copies-%1").arg(++made));
        QDir().mkpath(root);
        QStringList files;
        for (const QString& name : names) {
            // The file object ends with each round of the loop, which closes it, so the contents
            // are on disk before the copies object is built.
            QFile file(QDir(root).filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(name.toUtf8());
            files << file.fileName();
        }
        // From here on the folder lives as long as the returned object. Tests that wait for the
        // folder to go must first drop their own reference.
        return std::make_shared<ArchiveClipboardFiles>(files, root);
    }

    // Members are destroyed in reverse order, so the clipboard object goes before the temporary
    // folder that its copies lie in.
    QTemporaryDir work;
    std::shared_ptr<ArchiveFileClipboard> clipboard;
    int made = 0;
};

}  // namespace

TEST_F(FileClipboardTest, APublishedCopyIsOnTheClipboardInBothFileFormats) {
    WorkspaceModel a(false);
    board()->setText(QStringLiteral("before"));
    // The ticket ties a later publish to this claim. The text written before the claim does not
    // invalidate it, while a write after it does, as the next test shows.
    const int64_t ticket = clipboard->reserve(&a);
    EXPECT_EQ(board()->text(), QStringLiteral("before")) << "a claim leaves the clipboard as it is";
    auto files = copies({"one.txt", "two.txt"});
    clipboard->publish(files, &a, ticket);
    const QMimeData* data = board()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(files->files()[0]), QUrl::fromLocalFile(files->files()[1])}));
    // The format is the word "copy", then one encoded URL per line, without a line break after the
    // last one.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + QUrl::fromLocalFile(files->files()[0]).toEncoded() + "\n" +
                  QUrl::fromLocalFile(files->files()[1]).toEncoded());
    EXPECT_TRUE(clipboard->hasFileURLs());
    const ArchiveFileClipboard::Selection selection = clipboard->selection();
    EXPECT_EQ(selection.files, files->files());
    // Shared pointers compare by address, so this asks for the very object that was published, not
    // for an equal list of files.
    EXPECT_EQ(selection.snapshot, files);
}

TEST_F(FileClipboardTest, AnotherWriterBeforeThePublishKeepsTheClipboard) {
    WorkspaceModel a(false);
    const int64_t ticket = clipboard->reserve(&a);
    // The foreign write falls between claim and publish. Owner and ticket still match at the
    // publish, so the changed clipboard is the only thing that can stop it.
    board()->setText(QStringLiteral("text from elsewhere"));
    auto files = copies({"late.txt"});
    const QString root = files->root();
    clipboard->publish(files, &a, ticket);
    EXPECT_EQ(board()->text(), QStringLiteral("text from elsewhere"));
    EXPECT_FALSE(clipboard->hasFileURLs());
    EXPECT_FALSE(clipboard->files());
    // This drops the test's own reference. The folder can only go if the refused publish kept
    // none, and its path was read earlier because the object is gone by now.
    files.reset();
    EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(root); }, 10000))
        << "the late copies go";
}

// Owner and ticket must both match the latest claim. The second claim replaces the first, so a
// with the first ticket is stale, and a with the second ticket is the wrong owner. The last
// publish, b with the second, shows that the claim itself was good and that the two refusals did
// not use it up.
TEST_F(FileClipboardTest, AStaleTicketOrAnotherOwnerWritesNothing) {
    WorkspaceModel a(false);
    WorkspaceModel b(false);
    const int64_t first = clipboard->reserve(&a);
    const int64_t second = clipboard->reserve(&b);
    clipboard->publish(copies({"a.txt"}), &a, first);
    EXPECT_FALSE(clipboard->hasFileURLs());
    clipboard->publish(copies({"a.txt"}), &a, second);
    EXPECT_FALSE(clipboard->hasFileURLs());
    clipboard->publish(copies({"b.txt"}), &b, second);
    EXPECT_EQ(fileNames(clipboard->selection().files), QStringList{"b.txt"});
}

TEST_F(FileClipboardTest, ACopyInAnotherWindowReleasesTheFirstAndClosingTheFirstKeepsTheSecond) {
    WorkspaceModel a(false);
    WorkspaceModel b(false);
    auto aFiles = copies({"from-a.txt"});
    const QString aRoot = aFiles->root();
    // The claim is made while the arguments are evaluated, so it comes before the publish as the
    // protocol needs.
    clipboard->publish(aFiles, &a, clipboard->reserve(&a));
    aFiles.reset();
    EXPECT_TRUE(QFileInfo::exists(aRoot)) << "kept alive while the clipboard holds them";
    // Publishing b's copies replaces a's on the clipboard and with them the last reference to a's
    // files, so their folder goes.
    clipboard->publish(copies({"from-b.txt"}), &b, clipboard->reserve(&b));
    EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(aRoot); }, 10000));
    // Closing a after b has taken over must not touch the clipboard, since b is the owner now.
    clipboard->close(&a);
    EXPECT_EQ(fileNames(clipboard->selection().files), QStringList{"from-b.txt"});
    // Closing the owner clears what is still its own and lets the copies go.
    const QString bRoot = clipboard->files()->root();
    // The path had to be read before this call, because afterwards the clipboard no longer gives
    // out the copies.
    clipboard->close(&b);
    EXPECT_FALSE(clipboard->hasFileURLs());
    EXPECT_FALSE(clipboard->owner());
    EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(bRoot); }, 10000));
}

TEST_F(FileClipboardTest, ClosingAfterAnotherApplicationWroteLeavesItsContents) {
    WorkspaceModel a(false);
    clipboard->publish(copies({"mine.txt"}), &a, clipboard->reserve(&a));
    // A write that goes past ArchiveFileClipboard stands in for the other application.
    board()->setText(QStringLiteral("theirs"));
    // Nothing told the clipboard object about the write, yet the snapshot is gone: a selection
    // reflects what the clipboard holds now, not what was last published.
    EXPECT_FALSE(clipboard->selection().snapshot) << "the clipboard no longer holds our copies";
    clipboard->close(&a);
    EXPECT_EQ(board()->text(), QStringLiteral("theirs"));
    EXPECT_FALSE(clipboard->hasFileURLs());
}

TEST_F(FileClipboardTest, OnlyLocalFilesCountAndDuplicatesAreDropped) {
    // The clipboard takes ownership of the data in setMimeData, so the test does not delete it.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                   QUrl(QStringLiteral("https://example.org/x")),
                   QUrl(QStringLiteral("file://otherhost/etc/passwd")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))});
    board()->setMimeData(data);
    EXPECT_EQ(clipboard->selection().files, (QStringList{"/tmp/a b.txt", "/tmp/c.txt"}));
    board()->setText(QStringLiteral("/tmp/a.txt"));
    EXPECT_FALSE(clipboard->hasFileURLs()) << "text alone is nothing to paste";
    // The desktop's copy format alone is read too.
    auto* copied = new QMimeData;
    copied->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///tmp/g%20h.txt\n");
    board()->setMimeData(copied);
    // The leading "copy" and the final line break yield no entries, and %20 is decoded to a space.
    EXPECT_EQ(clipboard->selection().files, QStringList{"/tmp/g h.txt"});
}

namespace {

class MemberCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        board()->clear();
        clipboard = std::make_shared<ArchiveFileClipboard>(board());
        // The model shares the fixture's clipboard, so what copyMemberFiles publishes can be read
        // back here.
        model = std::make_unique<WorkspaceModel>(false, clipboard);
        const QString archive = browsertest::makeArchive(work.path(), QStringLiteral("copy.zip"),
                                                         {{"docs/readme.txt", "read me"},
                                                          {"other/README.TXT", "shouting"},
                                                          {"folder/inner.txt", "inner"}});
        ASSERT_FALSE(archive.isEmpty());
        ASSERT_TRUE(browsertest::loadArchive(*model, archive));
    }

    QTemporaryDir work;
    std::shared_ptr<ArchiveFileClipboard> clipboard;
    std::unique_ptr<WorkspaceModel> model;
};

}  // namespace

TEST_F(MemberCopyTest, CopyingPutsExtractedCopiesUnderTheirDragNames) {
    EXPECT_FALSE(canCopyMemberFiles(*model));
    model->setSelected(
        {QStringLiteral("docs/readme.txt"), QStringLiteral("other/README.TXT"), QStringLiteral("folder")});
    ASSERT_TRUE(canCopyMemberFiles(*model));
    copyMemberFiles(*model);
    // The copy runs on after the call returns. Waiting for the files and for the end of the busy
    // state keeps the checks from seeing a copy that is half done.
    ASSERT_TRUE(browsertest::waitFor([&] { return clipboard->hasFileURLs() && !model->busy(); }));
    const QStringList files = clipboard->selection().files;
    // The selection is a set without an order, yet the copies come in path order: docs, folder,
    // other. readme.txt and README.TXT differ only in case, which counts as a clash, so the later
    // one gets " (2)" before its extension.
    EXPECT_EQ(fileNames(files), (QStringList{"readme.txt", "folder", "README (2).TXT"}));
    QFile readme(files[0]);
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    EXPECT_EQ(readme.readAll(), "read me");
    // A selected folder is copied with its contents.
    EXPECT_TRUE(QFileInfo(QDir(files[1]).filePath(QStringLiteral("inner.txt"))).isFile());
    EXPECT_EQ(clipboard->owner(), model.get());
    // The window's close clears its copy and deletes the files.
    const QString root = clipboard->files()->root();
    model->cleanUp();
    EXPECT_FALSE(clipboard->hasFileURLs());
    EXPECT_TRUE(browsertest::waitFor([&] { return !QFileInfo::exists(root); }, 10000));
}

TEST_F(MemberCopyTest, PasteGoesIntoTheTargetFolderTheRulesGive) {
    RecordedCommands recorded;
    QTemporaryDir outside;
    QFile(QDir(outside.path()).filePath("x.txt")).open(QIODevice::WriteOnly);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QDir(outside.path()).filePath("x.txt"))});
    board()->setMimeData(data);

    // An empty target means that the paste is refused, whereas a target holding an empty string is
    // the top level of the archive. In the same way, no folder means that the selection decides.
    struct Case {
        QSet<QString> selected;
        std::optional<QString> folder;
        QString query;
        std::optional<QString> target;
    };
    // A selected file gives its parent folder, a single folder gives itself, and none or several
    // give the top level. A folder passed in is used as it is, unless the path is a file's. A
    // search refuses the paste.
    const std::vector<Case> cases = {
        {{}, std::nullopt, {}, QString()},
        {{"docs/readme.txt"}, std::nullopt, {}, QStringLiteral("docs")},
        {{"folder"}, std::nullopt, {}, QStringLiteral("folder")},
        {{"docs", "folder"}, std::nullopt, {}, QString()},
        {{}, QStringLiteral("other"), {}, QStringLiteral("other")},
        {{}, std::nullopt, QStringLiteral("read"), std::nullopt},
        {{}, QStringLiteral("docs/readme.txt"), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        model->updateSearchQuery(c.query);
        model->setSelected(c.selected);
        recorded.calls.clear();
        EXPECT_EQ(canPasteMemberFiles(*model, c.folder), c.target.has_value())
            << c.folder.value_or("-").toStdString();
        // The paste is called even where canPasteMemberFiles said no, so it has to refuse by
        // itself and not rely on the caller having asked.
        pasteMemberFiles(*model, c.folder);
        if (c.target)
            EXPECT_EQ(recorded.calls, QStringList{"add x.txt into " + *c.target});
        else
            EXPECT_TRUE(recorded.calls.isEmpty());
    }
    // Nothing on the clipboard: nothing to paste.
    model->updateSearchQuery(QString());
    board()->setText(QStringLiteral("no files"));
    // Selection, query and folder are as in the first case, which could paste, so the clipboard
    // alone makes the difference.
    EXPECT_FALSE(canPasteMemberFiles(*model, std::nullopt));
}
