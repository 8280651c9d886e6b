// Editing an archive through the window's model on the real worker: each
// kind of edit on a working copy, the save over the archive, and the result
// read back with the real tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "EditingFixtures.h"
#include "workspace/extraction/ExtractionLayout.h"

using namespace halvern;

namespace {

// Makes an archive of the given kind with 7zz (zip, 7z) or bsdtar (tar.gz),
// naming every member, so folders exist only where members imply them.
QString makeArchive(const QString& folder, const QString& name, const fixtures::Members& members) {
    // The suffix picks the tool: names ending in .tar.gz take the path below, while zip and 7z
    // names both go to makeZip.
    if (!name.endsWith(".tar.gz")) return fixtures::makeZip(folder, name, members);
    const QString staging = QDir(folder).filePath(name + ".staging");
    QStringList named;
    for (const auto& [path, content] : members) {
        editing::writeFile(QDir(staging).filePath(path), content);
        named << path;
    }
    const QString target = QDir(folder).filePath(name);
    QFile::remove(target);
    // The names are relative, so bsdtar runs inside the staging folder. Its -n option turns off
    // recursion, so it stores the named files and adds no entries of its own.
    EXPECT_EQ(fixtures::runTool("bsdtar", QStringList{"-czf", target, "-n"} + named, staging), 0);
    QDir(staging).removeRecursively();
    return target;
}

// Supplies things to add. The sources lie in numbered folders of their own, because the last part
// of a path becomes the member's name and must stay exactly as the test gave it.
class WorkspaceEditingTest : public editing::EditingTest {
protected:
    // A file or folder on disk to add, in a folder of its own.
    QString source(const QString& name, const QByteArray& content = "new") {
        const QString where = path("sources/" + QString::number(++counter_) + "/" + name);
        editing::writeFile(where, content);
        return where;
    }
    // Names in inside that end in a slash become empty folders and the others become files, so
    // {"empty/", {}} gives a folder with nothing in it.
    QString sourceFolder(const QString& name, const fixtures::Members& inside) {
        const QString where = path("sources/" + QString::number(++counter_) + "/" + name);
        // Made before the loop, so the folder exists even when inside is empty.
        QDir().mkpath(where);
        for (const auto& [member, content] : inside) {
            if (member.endsWith('/'))
                QDir().mkpath(QDir(where).filePath(member));
            else
                editing::writeFile(QDir(where).filePath(member), content);
        }
        return where;
    }

private:
    // Shared by source and sourceFolder and raised before use. The first source("a.txt") lies in
    // sources/1 and the next in sources/2, so equal names do not overwrite one another.
    int counter_ = 0;
};

const fixtures::Members kOriginal = {
    {"keep.txt", "kept bytes"},   {"docs/a.txt", "alpha"},          {"docs/b.txt", "bravo"},
    {"old.txt", "to be deleted"}, {"replace.txt", "first version"},
};

}  // namespace

// Stacks all the edits in one draft and saves once. The listing is compared before the save, in
// the working copy, and after the save, so a change that reaches the archive too early shows up as
// well as one that gets lost.
TEST_F(WorkspaceEditingTest, EveryKindOfEditRoundTripsInZip7zAndTarGz) {
    const QString other =
        fixtures::makeZip(path(""), "other.zip", {{"shared/from-other.txt", "pasted bytes"}});
    for (const char* kind : {"zip", "7z", "tar.gz"}) {
        SCOPED_TRACE(kind);
        const QString archive = makeArchive(path(""), QStringLiteral("orig.") + kind, kOriginal);
        // A mode unlike the usual 0644 for new files, so the check after the save can tell a
        // preserved mode from a default one.
        ASSERT_EQ(::chmod(QFile::encodeName(archive).constData(), 0600), 0);
        // Taken from the file itself before any edit, as the reference for the check that nothing
        // is written before the save.
        const QStringList originalListing = editing::toolListing(archive);
        ASSERT_TRUE(loadAndWait(archive));

        // Add a file and a folder holding a file and an empty folder, at the root.
        model.add(
            {source("new.txt", "new bytes"), sourceFolder("pics", {{"p1.png", "png"}, {"empty/", {}}})});
        ASSERT_TRUE(settle());
        ASSERT_TRUE(model.draft().has_value());
        // The window's edited mark has to follow the draft: set from the first step, and gone
        // again after the save.
        EXPECT_TRUE(edited());
        EXPECT_EQ(model.selected(), (QSet<QString>{"new.txt", "pics"})) << "the added items are revealed";
        // Into a folder.
        model.add({source("c.txt", "charlie")}, QStringLiteral("docs"));
        ASSERT_TRUE(settle());
        // Replace a file: the clash is asked about and answered.
        presenter->answerAlertWithButton(QStringLiteral("替换"));
        // The answer is queued before this call because add raises the question itself.
        model.add({source("replace.txt", "second version")});
        ASSERT_TRUE(settle());
        // Exactly one question in all, so the earlier adds, whose names were free, asked nothing.
        ASSERT_EQ(presenter->alerts.size(), 1);
        EXPECT_EQ(presenter->alerts.last().messageText, QStringLiteral("压缩包中已有“replace.txt”"));
        // Delete.
        model.setSelected({"old.txt"});
        model.deleteSelected();
        ASSERT_TRUE(settle());
        // The selected member no longer exists, so keeping its path selected would point at
        // nothing.
        EXPECT_TRUE(model.selected().isEmpty());
        // Rename.
        model.rename(node("docs/b.txt"), QStringLiteral("b-renamed.txt"));
        ASSERT_TRUE(settle());
        // Paste: the copies the clipboard makes of another archive's members,
        // added through the same path as any dropped files.
        const QString board = path(QStringLiteral("board-") + kind);
        // A board folder per archive kind, so copies left from the previous round cannot clash
        // with the new ones.
        QDir().mkpath(board);
        // The pair maps the member's path in the other archive to the name its copy gets. The
        // folder shared is dropped, so the paste below arrives as docs/from-other.txt.
        const std::vector<QString> copies = ExtractionLayout::clipboardFiles(
            other, {{"shared/from-other.txt", "from-other.txt"}}, board, std::nullopt);
        model.add(QStringList(copies.begin(), copies.end()), QStringLiteral("docs"));
        ASSERT_TRUE(settle());
        EXPECT_TRUE(services.errors.empty()) << services.errors.front().second.toStdString();

        // Only the leaves are written out, and withParents adds the folders above them. pics/empty
        // has to be named because no member inside it implies it.
        const QStringList expected = editing::withParents({"keep.txt", "docs/a.txt", "docs/b-renamed.txt",
                                                           "docs/c.txt", "docs/from-other.txt", "new.txt",
                                                           "pics/p1.png", "pics/empty", "replace.txt"});
        EXPECT_EQ(modelPaths(), expected);
        EXPECT_EQ(editing::toolListing(archive), originalListing) << "nothing is written before the save";
        // workURL is the working copy while a draft exists, so the edits are visible here although
        // the archive still has its old listing.
        EXPECT_EQ(editing::toolListing(model.workURL()), expected);

        // Noted now because the save clears the draft, and the path is needed afterwards.
        const QString copy = model.draft()->copy;
        model.saveChanges({});
        ASSERT_TRUE(settle());
        EXPECT_TRUE(services.errors.empty());
        EXPECT_FALSE(model.draft().has_value());
        EXPECT_FALSE(edited());
        // With the draft gone, workURL points back at the archive itself.
        EXPECT_EQ(model.workURL(), archive);
        EXPECT_EQ(modelPaths(), expected) << "the saved archive is listed again";

        EXPECT_EQ(editing::toolListing(archive), expected);
        editing::expectIntact(archive);
        // Listings compare names alone, so the bytes are read back too. A replacement that kept
        // the old content, or a rename that mixed up members, would pass the listing check.
        EXPECT_EQ(editing::memberBytes(archive, "keep.txt"), QByteArray("kept bytes"));
        EXPECT_EQ(editing::memberBytes(archive, "docs/a.txt"), QByteArray("alpha"));
        EXPECT_EQ(editing::memberBytes(archive, "docs/b-renamed.txt"), QByteArray("bravo"));
        EXPECT_EQ(editing::memberBytes(archive, "replace.txt"), QByteArray("second version"));
        EXPECT_EQ(editing::memberBytes(archive, "docs/from-other.txt"), QByteArray("pasted bytes"));
        EXPECT_EQ(editing::memberBytes(archive, "pics/p1.png"), QByteArray("png"));
        EXPECT_EQ(editing::modeOf(archive), mode_t(0600));
        // Neither the staged file beside the archive nor the receipt of the save may outlive a
        // successful save.
        EXPECT_TRUE(editing::saveStagesIn(path("")).isEmpty());
        EXPECT_TRUE(editing::saveReceipts().isEmpty());
        EXPECT_TRUE(QFile::exists(copy)) << "the working copy stays in the scratch space";
        EXPECT_EQ(presenter->unexpected, 0);
        // Emptied so that the check for exactly one question holds again for the next kind.
        presenter->alerts.clear();
    }
}

// Runs two edits in a row and then one that fails. The stamp in the draft must keep describing the
// archive as it was before the first edit, while the copy changes with each successful step.
TEST_F(WorkspaceEditingTest, EachStepWorksOnAFreshCopyAndKeepsTheFirstStamp) {
    const QString archive =
        fixtures::makeZip(path(""), "a.zip", {{"x.txt", "x"}, {"y.txt", "y"}, {"z.txt", "z"}});
    ASSERT_TRUE(loadAndWait(archive));
    const FileStamp before = FileStamp::of(archive);
    // Two members deleted at once form a single step, so one settle is enough and a single draft
    // results.
    model.setSelected({"x.txt", "y.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());
    // A copy of the draft, since the next step replaces the one held by the model.
    const ArchiveDraft first = *model.draft();
    EXPECT_EQ(first.base, before);
    // The copy carries the archive's own file name, and the separate folder around it is what
    // tells copies apart.
    EXPECT_EQ(QFileInfo(first.copy).fileName(), QStringLiteral("a.zip"));

    model.rename(node("z.txt"), QStringLiteral(" z.txt"));  // not trimmed: a real rename
    ASSERT_TRUE(settle());
    const ArchiveDraft second = *model.draft();
    EXPECT_NE(second.copy, first.copy);
    EXPECT_EQ(second.base, before);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first.copy).path())) << "the previous copy's folder is removed";
    EXPECT_EQ(modelPaths(), QStringList{" z.txt"});

    // A step the worker refuses leaves the previous copy and listing as they were.
    const ArchiveIndex index = model.index();
    // stage runs the given function on a new copy. The member named here does not exist, so the
    // rename fails inside the step, after the copy has been made and before anything is taken
    // over.
    model.stage("失败的步骤", {}, [](const QString& copy, const std::optional<QString>& pw) {
        ArchiveClient::rename(copy, "missing.txt", "other.txt", pw);
    });
    ASSERT_TRUE(settle());
    ASSERT_EQ(services.errors.size(), 1u);
    // The error's title is the step's own title followed by the word for failure, so the caller of
    // stage decides what the user reads.
    EXPECT_EQ(services.errors[0].first, QStringLiteral("失败的步骤") + halvernText("失败"));
    // The draft still names the copy of the last good step, so the edits before the failure are
    // kept.
    EXPECT_EQ(model.draft()->copy, second.copy);
    EXPECT_TRUE(model.index().sameAs(index));
    EXPECT_TRUE(QFile::exists(second.copy));
}

TEST_F(WorkspaceEditingTest, NamesAndWindowModesThatRefuseAnEdit) {
    const QString archive =
        fixtures::makeZip(path(""), "a.zip", {{"docs/a.txt", "a"}, {"docs/b.txt", "b"}, {"c.txt", "c"}});
    ASSERT_TRUE(loadAndWait(archive));
    ArchiveNode* a = node("docs/a.txt");
    // An empty name, the unchanged name, a name with a slash and the two dot names are dropped
    // silently. The single error counted further down shows that none of them reported anything.
    for (const QString& refused : {QString(), QStringLiteral("a.txt"), QStringLiteral("x/y"),
                                   QStringLiteral("."), QStringLiteral("..")}) {
        model.rename(a, refused);
        EXPECT_FALSE(model.busy()) << refused.toStdString();
    }
    // Unlike the names above, a clash with a sibling is told to the user, with the taken name as
    // the text. It still starts no work.
    model.rename(a, QStringLiteral("b.txt"));
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], std::make_pair(halvernText("名称已被使用"), QStringLiteral("b.txt")));
    EXPECT_FALSE(model.busy());
    // A name that exists only in another folder is free here.
    model.rename(a, QStringLiteral("c.txt"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(model.index().contains(QStringLiteral("docs/c.txt")));

    // The compact window refuses delete, add and drops, and hands a rename to the full window.
    class MiniController : public fixtures::RecordingController {
    public:
        // Records the request without switching anything, so the model stays compact until the
        // test calls setMini(false).
        void setMini(bool mini, bool near) override { requests.emplace_back(mini, near); }
        std::vector<std::pair<bool, bool>> requests;
    } mini;
    // The model holds a pointer to a local object here, so the fixture's controller is put back
    // before the test ends.
    model.controller = &mini;
    model.setMini(true);
    model.setSelected({"c.txt"});
    model.deleteSelected();
    model.add({source("n.txt")});
    model.rename(node("c.txt"), QStringLiteral("d.txt"));
    // One check after three calls: delete, add and rename each would have made the model busy had
    // it gone ahead.
    EXPECT_FALSE(model.busy());
    // In a full window the same arguments yield the current folder, so the refusal comes from the
    // compact mode.
    EXPECT_EQ(model.fileDropFolder(std::nullopt, QString()), std::nullopt);
    // Three things follow: the member is selected, the controller is asked for the full window,
    // and the path is remembered so that the rename can continue there.
    model.renameInWorkspace(node("docs/c.txt"));
    EXPECT_EQ(model.selected(), QSet<QString>{"docs/c.txt"});
    EXPECT_EQ(mini.requests, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(model.renameInWorkspacePath(), std::optional<QString>("docs/c.txt"));
    model.setMini(false);
    model.controller = &controller;
    model.renameInWorkspace(node("c.txt"));  // only from the compact window
    // The selection still names the earlier member, which shows that the call returned without
    // doing anything.
    EXPECT_EQ(model.selected(), QSet<QString>{"docs/c.txt"});
}

TEST_F(WorkspaceEditingTest, DropTargetsAreFoldersOfAnEditableIdleWindowWithoutItsOwnDrag) {
    const QString archive = fixtures::makeZip(path(""), "a.zip", {{"docs/a.txt", "a"}, {"c.txt", "c"}});
    ASSERT_TRUE(loadAndWait(archive));
    EXPECT_EQ(model.fileDropFolder(QStringLiteral("docs"), QString()), std::optional<QString>("docs"));
    // No folder means the current one, here the root. An optional holding the empty string is a
    // valid target and differs from nullopt, which is a refusal.
    EXPECT_EQ(model.fileDropFolder(std::nullopt, QString()), std::optional<QString>(""));
    EXPECT_EQ(model.fileDropFolder(QStringLiteral("c.txt"), QString()), std::nullopt)
        << "a file is no target";
    // A path the listing does not contain is refused too, as happens when a folder has gone since
    // it was drawn.
    EXPECT_EQ(model.fileDropFolder(QStringLiteral("gone"), QString()), std::nullopt);

    // Reports a drag that started in this window. The archive and arguments are those accepted
    // above, so the drag alone causes the refusal.
    class DraggingController : public fixtures::RecordingController {
    public:
        bool dragging() const override { return true; }
    } dragging;
    model.controller = &dragging;
    EXPECT_EQ(model.fileDropFolder(QStringLiteral("docs"), QString()), std::nullopt);
    model.controller = &controller;

    // Sets the busy text by hand in place of a real operation, which keeps the check free of
    // timing.
    model.setBusy(QStringLiteral("别的操作"));
    EXPECT_EQ(model.fileDropFolder(QStringLiteral("docs"), QString()), std::nullopt);
    model.setBusy(std::nullopt);
}

TEST_F(WorkspaceEditingTest, AnArchiveThatCannotBeWrittenRefusesAddBeforeAnyQuestion) {
    // A split ZIP (a .z01 volume beside it) is never written in place.
    const QString archive = fixtures::makeZip(path(""), "split.zip", {{"a.txt", "a"}});
    // The text is no real ZIP data. The presence of split.z01 beside split.zip is enough to turn
    // editing off, while the listing still loads.
    editing::writeFile(path("split.z01"), "volume");
    ASSERT_TRUE(loadAndWait(archive));
    ASSERT_FALSE(model.supportsEditing());
    model.add({source("a.txt")});  // would clash with a.txt
    // No panel answer is queued, because the refusal must come before any panel is shown.
    model.chooseAdd();
    EXPECT_TRUE(presenter->alerts.isEmpty()) << "no name question for an add that cannot happen";
    EXPECT_TRUE(presenter->openPanels.isEmpty()) << "no file panel either";
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.draft().has_value());
    EXPECT_EQ(model.fileDropFolder(std::nullopt, QString()), std::nullopt);
}

// Covers adding through the panel and then an add where the user skips the only file. The second
// must leave the draft exactly as the first made it.
TEST_F(WorkspaceEditingTest, ChooseAddTakesThePanelsFilesIntoTheCurrentFolder) {
    const QString archive = fixtures::makeZip(path(""), "a.zip", {{"docs/a.txt", "a"}});
    ASSERT_TRUE(loadAndWait(archive));
    // Moves into docs first, so the added file shows whether the current folder is used: it must
    // arrive as docs/n.txt and not at the root.
    model.navigate(QStringLiteral("docs"), true);
    presenter->answerOpenPanel({QUrl::fromLocalFile(source("n.txt"))});
    model.chooseAdd();
    ASSERT_TRUE(settle());
    ASSERT_EQ(presenter->openPanels.size(), 1);
    EXPECT_EQ(presenter->openPanels[0].prompt, halvernText("添加"));
    EXPECT_TRUE(presenter->openPanels[0].canChooseDirectories);
    EXPECT_TRUE(presenter->openPanels[0].allowsMultipleSelection);
    EXPECT_TRUE(presenter->openPanels[0].message.isEmpty());
    EXPECT_TRUE(model.index().contains(QStringLiteral("docs/n.txt")));
    // Taking over a new listing must not throw the user back to the root.
    EXPECT_EQ(model.directory(), QStringLiteral("docs"));

    // Every clash skipped: nothing is staged and no copy made.
    const ArchiveDraft before = *model.draft();
    presenter->answerAlertWithButton(QStringLiteral("跳过"));
    // No folder is given, so the current folder docs applies and the name clashes with docs/a.txt.
    // Once it is skipped, no file is left to add.
    model.add({source("a.txt")});
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.draft()->copy, before.copy);
}

// The danger here is a late result: a step that finishes after the discard must not install its
// copy as a new draft.
TEST_F(WorkspaceEditingTest, ADiscardWinsOverTheEditStepRunningAtThatMoment) {
    const QString archive = fixtures::makeZip(path(""), "a.zip", {{"x.txt", "x"}, {"y.txt", "y"}});
    const QStringList original = editing::toolListing(archive);
    ASSERT_TRUE(loadAndWait(archive));
    model.setSelected({"x.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());
    // The folder of this copy has to vanish with the discard, and its path cannot be read from the
    // draft after that.
    const QString firstCopy = model.draft()->copy;

    // The next step is running when the edits are discarded.
    model.rename(node("y.txt"), QStringLiteral("renamed.txt"));
    // Confirms that the rename is still in progress. Were it finished, the discard would meet an
    // idle window and the test would prove nothing.
    ASSERT_TRUE(model.busy().has_value());
    bool discarded = false;
    model.discardChanges([&] { discarded = true; });
    // Checked without waiting: the draft, the edited mark and the copy's folder go at once, even
    // though the step is still running.
    EXPECT_FALSE(model.draft().has_value());
    EXPECT_FALSE(edited());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(firstCopy).path()));
    // Both conditions are awaited together, because a window that is no longer busy may not have
    // taken over the archive's own listing yet.
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && modelPaths() == original; }));
    fixtures::waitFor([&] { return false; }, 300);  // any late result of the step would have landed by now
    EXPECT_FALSE(model.draft().has_value()) << "the discarded edits came back";
    EXPECT_EQ(modelPaths(), original);
    EXPECT_EQ(model.workURL(), archive);
    // The edits are gone, yet the callback stays silent, so an action chained to it, such as
    // closing the window, does not run in the middle of a step.
    EXPECT_FALSE(discarded) << "a discard refused while busy does not go on";
    EXPECT_EQ(editing::toolListing(archive), original);
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(WorkspaceEditingTest, ADiscardWinsOverASaveThatHasNotReplacedTheArchive) {
    const QString archive = fixtures::makeZip(path(""), "a.zip", {{"x.txt", "x"}, {"y.txt", "y"}});
    // The raw bytes are kept instead of a listing, so even a rewrite with the same members would
    // be noticed.
    const QByteArray before = [&] {
        QFile f(archive);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(loadAndWait(archive));
    model.setSelected({"x.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());
    // The save has its staged copy and waits for the archive's lock when the
    // edits are discarded; the lock goes away only afterwards.
    const int holder = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    // flock belongs to the open file description, so a lock held through this descriptor also
    // blocks other opens of the file, including those made within the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    model.saveChanges({});
    ASSERT_EQ(model.busy(), std::optional<QString>("保存压缩包"));
    // The staged copy appears before the save needs the lock, so its presence shows how far the
    // save has come.
    fixtures::waitFor([&] { return !editing::saveStagesIn(path("")).isEmpty(); }, 10000);
    // The predicate never holds, so this simply lets 300 ms pass with the staged copy in place,
    // time for the save to reach the lock.
    fixtures::waitFor([&] { return false; }, 300);
    // Has to come before the unlock. With the lock free, the save could replace the archive first
    // and the discard would have nothing left to win.
    model.discardChanges({});
    ::flock(holder, LOCK_UN);
    ::close(holder);
    // The old listing with both members has to return, x.txt included, which shows that the
    // archive was read again and the draft's listing dropped.
    ASSERT_TRUE(fixtures::waitFor([&] {
        return !model.busy() && modelPaths() == QStringList{"x.txt", "y.txt"};
    }));
    QFile after(archive);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_FALSE(model.draft().has_value());
    // A save given up halfway has to take its staged copy with it.
    EXPECT_TRUE(editing::saveStagesIn(path("")).isEmpty());
    EXPECT_TRUE(presenter->alerts.isEmpty()) << "no save-failure alert for discarded edits";
}

TEST_F(WorkspaceEditingTest, DiscardDropsTheWorkingCopyAndListsTheArchiveAgain) {
    const QString archive = fixtures::makeZip(path(""), "a.zip", {{"docs/x.txt", "x"}, {"docs/y.txt", "y"}});
    ASSERT_TRUE(loadAndWait(archive));
    model.navigate(QStringLiteral("docs"), true);
    model.setSelected({"docs/x.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());
    // Selects a member that exists both before and after the discard, so an empty selection at the
    // end comes from the discard and not from a vanished path.
    model.setSelected({"docs/y.txt"});
    const QString copy = model.draft()->copy;
    bool done = false;
    model.discardChanges([&] { done = true; });
    ASSERT_TRUE(settle());
    // The window was idle this time, so the callback runs, unlike in a discard during a running
    // step.
    EXPECT_TRUE(done);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(modelPaths(), (QStringList{"docs", "docs/x.txt", "docs/y.txt"}));
    EXPECT_EQ(model.directory(), QStringLiteral("docs"));
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_FALSE(model.hasPendingChanges());

    // Nothing to save: `done` runs at once.
    bool saved = false;
    // There is no wait between this call and the check, so the callback has to run before
    // saveChanges returns.
    model.saveChanges([&] { saved = true; });
    EXPECT_TRUE(saved);
}

TEST_F(WorkspaceEditingTest, EditingAMemberElsewhereStartsTheWatchAfterPendingEditsAreSaved) {
    // Stands in for the watch on a file opened in another program. It launches nothing and just
    // records what it was asked to start with.
    struct Watch : WorkspaceEditWatch {
        void stop() override {}
        void start(const QString& file, const QString& entry, bool chooseEditor) override {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            // The content is read during the call, so the comparison does not depend on how long
            // the file stays in place.
            started.push_back({entry, f.readAll(), chooseEditor});
        }
        struct Start {
            QString entry;
            QByteArray content;
            bool chooseEditor;
            // The defaulted comparison lets a whole start be checked in one expectation.
            bool operator==(const Start&) const = default;
        };
        std::vector<Start> started;
    };
    auto watch = std::make_shared<Watch>();
    int made = 0;
    // Counts the watches made and hands out the same one each time. The count stays at one only if
    // the model keeps its watch for the second edit.
    workspaceServices().makeEditWatch = [&](WorkspaceModel&) {
        ++made;
        return watch;
    };
    const QString archive =
        fixtures::makeZip(path(""), "a.zip", {{"docs/a.txt", "alpha"}, {"b.txt", "bravo"}});
    ASSERT_TRUE(loadAndWait(archive));
    model.edit(node("docs"), false);
    EXPECT_FALSE(model.busy()) << "a folder is not edited";
    model.edit(node("docs/a.txt"), true);
    ASSERT_TRUE(fixtures::waitFor([&] { return !watch->started.empty(); }));
    EXPECT_EQ(watch->started.back(), (Watch::Start{"docs/a.txt", "alpha", true}));

    // With pending edits the user is asked first; after the save the member
    // comes from the saved archive.
    model.setSelected({"docs/a.txt"});
    model.rename(node("b.txt"), QStringLiteral("c.txt"));
    ASSERT_TRUE(settle());
    // Set before edit is called, because the question about pending changes comes up there. With
    // this answer the save goes ahead.
    pendingAnswer = 1000;
    model.edit(node("c.txt"), false);
    ASSERT_TRUE(fixtures::waitFor([&] { return watch->started.size() == 2; }));
    EXPECT_EQ(pendingAsked, QStringList{"a.zip"});
    // c.txt exists only through the rename, so finding bravo under that name shows that the member
    // was taken after the edit was applied.
    EXPECT_EQ(watch->started.back(), (Watch::Start{"c.txt", "bravo", false}));
    EXPECT_FALSE(model.draft().has_value());
    EXPECT_EQ(editing::toolListing(archive), (QStringList{"c.txt", "docs", "docs/a.txt"}));
    EXPECT_EQ(made, 1) << "one watch per window";
    // The factory captures locals of this test by reference and the services object outlives them,
    // so it is removed before they go.
    workspaceServices().makeEditWatch = nullptr;
}
