// Saving a working copy through the model: conflicts with the archive on
// disk, a lock held by another process, and nested archives written back
// into every layer around them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "EditingFixtures.h"
#include "support/qt/LockHolder.h"

using namespace halvern;

namespace {

// Checks how a working copy is saved back: edits are made through the model, the archive is
// changed or locked from outside, and the files are then read with separate tools. The helpers
// open an archive and delete a member, or step into a nested archive, which adds a layer to the
// model's parents. Answers to alerts and save panels are queued before the call that raises them.
// After a save that fails or is cancelled, the tests look at both sides: the draft in the model
// and the bytes or listing on disk.
class WorkspaceSavingTest : public editing::EditingTest {
protected:
    // Opens `archive` and deletes `member` from its working copy.
    void editByDeleting(const QString& archive, const QString& member) {
        // A failed ASSERT leaves just this helper, with the failure recorded, and the calling test
        // goes on. The macro also requires the function to return void.
        ASSERT_TRUE(loadAndWait(archive));
        model.setSelected({member});
        model.deleteSelected();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(model.draft().has_value());
    }
    QByteArray bytes(const QString& file) {
        QFile f(file);
        // A file that cannot be opened gives an empty array, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Enters the nested archive at `member` of the archive shown.
    bool enter(const QString& member) {
        // Taken before the activation so that the helper works at any depth: entering from the
        // outer archive waits for 1 layer, from the first nested one for 2.
        const size_t depth = model.parents.size();
        model.activate(node(member));
        return fixtures::waitFor([&] { return !model.busy() && model.parents.size() == depth + 1; });
    }
};

}  // namespace

TEST_F(WorkspaceSavingTest, AnArchiveChangedOnDiskIsToldByItsStampAndTheEditsStay) {
    const QString archive = fixtures::makeZip(path(""), "photos.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
    editByDeleting(archive, "a.txt");
    // Writes to the same path behind the model's back, so the stamp taken at loading no longer
    // fits the file.
    fixtures::makeZip(path(""), "photos.zip", {{"theirs.txt", "changed elsewhere"}});
    const QByteArray theirs = bytes(archive);

    presenter->answerAlertWithButton(QStringLiteral("保留修改"));
    bool done = false;
    model.saveChanges([&] { done = true; });
    ASSERT_TRUE(settle());
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, QStringLiteral("保存失败"));
    EXPECT_EQ(presenter->alerts[0].informativeText,
              QStringLiteral("原文件已在别处修改。你的改动仍保留，可另存副本或放弃修改。"));
    QStringList buttons;
    for (const auto& button : presenter->alerts[0].buttons) buttons << button.title;
    EXPECT_EQ(buttons, (QStringList{"保留修改", "另存副本…"}));
    // The callback reports success alone, so a save that ended in the conflict alert must not run
    // it.
    EXPECT_FALSE(done);
    EXPECT_TRUE(model.draft().has_value());
    EXPECT_TRUE(edited());
    // The other side's version has to survive byte for byte, and no staging file may remain beside
    // it.
    EXPECT_EQ(bytes(archive), theirs);
    EXPECT_TRUE(editing::saveStagesIn(path("")).isEmpty());

    // "另存副本…": the working copy goes to a new file the user names.
    const QString copyTarget = path("elsewhere/photos copy.zip");
    QDir().mkpath(path("elsewhere"));
    presenter->answerAlertWithButton(QStringLiteral("另存副本…"));
    presenter->answerSavePanel(QUrl::fromLocalFile(copyTarget));
    // The file on disk still differs from what was loaded, so the same conflict comes up again and
    // leads to the second button this time.
    model.saveChanges({});
    ASSERT_TRUE(settle());
    ASSERT_EQ(presenter->savePanels.size(), 1);
    // The suffix goes before the extension: photos.zip becomes "photos 副本.zip".
    EXPECT_EQ(presenter->savePanels[0].proposedName, QStringLiteral("photos 副本.zip"));
    // The copy holds the edited content, b.txt without a.txt, and nothing of theirs.txt.
    EXPECT_EQ(editing::toolListing(copyTarget), QStringList{"b.txt"});
    EXPECT_TRUE(model.draft().has_value()) << "the copy is not opened; the edits stay pending";

    // A copy onto a file that exists is refused.
    presenter->answerAlertWithButton(QStringLiteral("另存副本…"));
    presenter->answerSavePanel(QUrl::fromLocalFile(copyTarget));
    model.saveChanges({});
    ASSERT_TRUE(settle());
    // The panel may return an existing file, so the refusal comes from the save itself and is
    // reported as an error; the earlier copy keeps its content.
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, QStringLiteral("无法另存"));
    EXPECT_EQ(editing::toolListing(copyTarget), QStringList{"b.txt"});
    EXPECT_EQ(presenter->unexpected, 0);
}

TEST_F(WorkspaceSavingTest, AnArchiveLockedByAnotherProcessIsWaitedFor) {
    const QString archive = fixtures::makeZip(path(""), "a.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
    editByDeleting(archive, "a.txt");
    // Another process holds the lock: flock(1) keeps it while it sleeps.
    QProcess holder;
    holder.start("flock", {"-x", archive, "sleep", "1.5"});
    ASSERT_TRUE(holder.waitForStarted());
    // The condition is never true, so this is a plain pause. waitForStarted tells that flock runs,
    // not that it has the lock yet.
    fixtures::waitFor([&] { return false; }, 300);
    model.saveChanges({});
    // The pauses add up to about 1,000 ms of the 1.5 seconds the lock is held, so the save is seen
    // while it still waits.
    fixtures::waitFor([&] { return false; }, 700);
    EXPECT_EQ(model.busy(), std::optional<QString>("保存压缩包")) << "the save waits for the lock";
    // The archive must be unchanged as long as the other process has it locked.
    EXPECT_EQ(editing::toolListing(archive), (QStringList{"a.txt", "b.txt"}));
    ASSERT_TRUE(holder.waitForFinished(10000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(editing::toolListing(archive), QStringList{"b.txt"});
    EXPECT_FALSE(model.draft().has_value());
    EXPECT_TRUE(presenter->alerts.isEmpty());

    // Cancelled while it waits: nothing is said and the edits stay.
    model.setSelected({"b.txt"});
    // The first save used up the draft, so a new edit is needed to have something to save.
    model.rename(node("b.txt"), QStringLiteral("c.txt"));
    ASSERT_TRUE(settle());
    testsupport::startLockHolder(holder, archive);
    ASSERT_TRUE(holder.waitForStarted());
    fixtures::waitFor([&] { return false; }, 300);
    model.saveChanges({});
    fixtures::waitFor([&] { return false; }, 300);
    model.cancelOperation();
    // The model has to come to rest while the lock is still held. Killing the holder first would
    // let the save finish and prove nothing about the cancel.
    ASSERT_TRUE(settle(5000));
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(model.draft().has_value());
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_TRUE(services.errors.empty());
    // The member is still called b.txt, so the cancelled save wrote nothing.
    EXPECT_EQ(editing::toolListing(archive), QStringList{"b.txt"});
    EXPECT_TRUE(editing::saveStagesIn(path("")).isEmpty());
}

TEST_F(WorkspaceSavingTest, ANestedArchiveIsWrittenBackIntoEveryLayer) {
    // outer.tar.gz holds inner/mid.zip, which holds deep.7z.
    const QString build = path("build");
    const QString deep = fixtures::makeZip(build, "deep.7z", {{"x.txt", "x"}, {"sub/y.txt", "y"}});
    const QString mid = fixtures::makeZip(build, "mid.zip", {{"m.txt", "m"}});
    // Adds deep.7z beside m.txt; a later check that m.txt is intact shows that writing the middle
    // layer back keeps its other members.
    editing::toolOutput("7zz", {"a", "-tzip", "-bd", mid, deep});
    editing::writeFile(path("tree/inner/keep.txt"), "outer member");
    QDir().mkpath(path("tree/inner"));
    QFile::copy(mid, path("tree/inner/mid.zip"));
    const QString outer = path("outer.tar.gz");
    ASSERT_EQ(fixtures::runTool("bsdtar", {"-czf", outer, "inner"}, path("tree")), 0);
    // The save replaces the content of the outer archive, and the mode has to carry over. 0640 is
    // set explicitly so that the later check does not rest on the default mode.
    ASSERT_EQ(::chmod(QFile::encodeName(outer).constData(), 0640), 0);

    ASSERT_TRUE(loadAndWait(outer));
    model.navigate(QStringLiteral("inner"), true);
    ASSERT_TRUE(enter("inner/mid.zip"));
    ASSERT_TRUE(enter("deep.7z"));
    ASSERT_EQ(model.parents.size(), 2u);
    // The layers run from the outside in, and a childPath is relative to the archive of its own
    // layer: "deep.7z" is a path inside mid.zip.
    EXPECT_EQ(model.parents[0].childPath, QStringLiteral("inner/mid.zip"));
    EXPECT_EQ(model.parents[1].childPath, QStringLiteral("deep.7z"));

    model.navigate(QStringLiteral("sub"), true);
    editing::writeFile(path("new/added.txt"), "added deep inside");
    // The item goes into the folder shown, so added.txt becomes sub/added.txt.
    model.add({path("new/added.txt")});
    ASSERT_TRUE(settle());
    model.setSelected({"sub/y.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());
    model.saveChanges({});
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && !model.draft(); }));
    ASSERT_TRUE(settle());
    // The message is evaluated when the check fails, and then the list has a first entry to read.
    EXPECT_TRUE(services.errors.empty()) << services.errors.front().second.toStdString();

    // The window stays in the innermost archive, its folder and its layers.
    EXPECT_EQ(model.parents.size(), 2u);
    EXPECT_EQ(model.directory(), QStringLiteral("sub"));
    EXPECT_EQ(modelPaths(), (QStringList{"sub", "sub/added.txt", "x.txt"}));
    // The save rewrote the archives around the edited one, so the kept stamps must be those of the
    // new files. An old stamp would look like a change made elsewhere.
    for (const ParentLayer& layer : model.parents) EXPECT_EQ(layer.stamp, FileStamp::of(layer.url));

    // Each layer read back with the real tools.
    EXPECT_EQ(editing::toolListing(outer), (QStringList{"inner", "inner/keep.txt", "inner/mid.zip"}));
    EXPECT_EQ(editing::memberBytes(outer, "inner/keep.txt"), QByteArray("outer member"));
    EXPECT_EQ(editing::modeOf(outer), mode_t(0640));
    const QString midBack = path("back/mid.zip");
    // The layers are unpacked from the outside in, since the tools read one archive at a time.
    editing::writeFile(midBack, editing::memberBytes(outer, "inner/mid.zip"));
    EXPECT_EQ(editing::toolListing(midBack), (QStringList{"deep.7z", "m.txt"}));
    EXPECT_EQ(editing::memberBytes(midBack, "m.txt"), QByteArray("m"));
    const QString deepBack = path("back/deep.7z");
    editing::writeFile(deepBack, editing::memberBytes(midBack, "deep.7z"));
    editing::expectIntact(deepBack);
    EXPECT_EQ(editing::toolListing(deepBack), (QStringList{"sub", "sub/added.txt", "x.txt"}));
    EXPECT_EQ(editing::memberBytes(deepBack, "sub/added.txt"), QByteArray("added deep inside"));
    EXPECT_TRUE(editing::saveStagesIn(path("")).isEmpty());
}

TEST_F(WorkspaceSavingTest, AnOuterArchiveChangedElsewhereGetsTheNestedOneRescued) {
    const QString inner = fixtures::makeZip(path("build"), "inner.zip", {{"x.txt", "x"}, {"y.txt", "y"}});
    const QString outer = fixtures::makeZip(path(""), "outer.zip", {{"o.txt", "o"}});
    editing::toolOutput("7zz", {"a", "-tzip", "-bd", outer, inner});
    ASSERT_TRUE(loadAndWait(outer));
    ASSERT_TRUE(enter("inner.zip"));
    model.setSelected({"x.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());

    // Another application changes the outer archive meanwhile.
    editing::toolOutput("7zz", {"d", "-bd", outer, "o.txt"});
    const QByteArray theirs = [&] {
        QFile f(outer);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    model.saveChanges({});
    // An empty parents list is the sign of the rescue: the nested archive no longer belongs to an
    // outer one.
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && model.parents.empty(); }));
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, halvernText("嵌套压缩包已另存"));
    const QStringList lines = services.errors[0].second.split('\n');
    // The message has two lines, the reason and then the full path of the rescued file, which the
    // test takes from there.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], halvernText("外层压缩包已在别处修改。"));
    const QString rescued = lines[1];
    EXPECT_TRUE(rescued.startsWith(QDir(dataHome).filePath("OrvaneHalvern/待保存/")))
        << rescued.toStdString();
    // The folder is open to its owner alone, as the rescued content may be private.
    EXPECT_EQ(editing::modeOf(QFileInfo(rescued).path()), mode_t(0700));
    // The rescued file includes the unsaved deletion: x.txt is gone and y.txt is left.
    EXPECT_EQ(editing::toolListing(rescued), QStringList{"y.txt"});
    EXPECT_EQ(model.archive(), rescued) << "the window shows the rescued archive on its own";
    EXPECT_EQ(modelPaths(), QStringList{"y.txt"});
    QFile after(outer);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), theirs) << "nothing is written into a changed outer archive";
}
