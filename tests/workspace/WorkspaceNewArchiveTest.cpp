// New unsaved archives and renaming the archive file, through the model on
// the real worker.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "EditingFixtures.h"
#include "foundation/Defaults.h"
#include "protocol/ArchiveChannel.h"
#include "protocol/Cancellation.h"
#include "workspace/client/ArchiveClient.h"

using namespace halvern;

namespace {

// Drives new unsaved archives and archive renames through the fixture's model, with real files in
// a test folder and command-line archivers as an independent check of the results. A new archive
// begins as a scratch zip that the model fills; saving it hands its items to the
// compressionOptions hook, which this fixture replaces with one that records its arguments and
// creates nothing. A test then plays the dialog's part itself and passes the finished file to
// acceptCreated. Model calls that work in the background are followed by settle or waitFor before
// their results are read, while refusals are checked straight after the call.
class WorkspaceNewArchiveTest : public editing::EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        // A stored format would change the extension of the names expected below, so the tests
        // start without one. With the key absent a new archive is named .zip.
        Defaults::standard().remove("defaultFormat");
        // The hook keeps the arguments and returns at once without calling done. A save of a new
        // archive therefore stays open until the test hands over a created file.
        workspaceServices().compressionOptions = [this](const QStringList& files, WorkspaceModel& owner,
                                                        std::function<void()> done) {
            offered = files;
            offeredOwner = &owner;
            offeredDone = std::move(done);
        };
    }
    void TearDown() override {
        // One test stores "7z" under this key; removing it here, even after a failed assertion,
        // keeps it from reaching later tests.
        Defaults::standard().remove("defaultFormat");
        EditingTest::TearDown();
    }

    QStringList offered;
    // Stays null until the hook runs, which is how a test proves that no dialog was asked for.
    WorkspaceModel* offeredOwner = nullptr;
    std::function<void()> offeredDone;
};

}  // namespace

TEST_F(WorkspaceNewArchiveTest, ANewArchiveIsFilledSavedUnderAChosenNameAndReopened) {
    const QString report = path("input/report.pdf");
    editing::writeFile(report, "pdf bytes");
    bool started = false;
    // The callback writes to a local by reference, so the test waits for it before going on.
    model.beginNew({report}, [&] { started = true; });
    ASSERT_TRUE(fixtures::waitFor([&] { return started; }));
    // With a single source the archive takes its base name and the default format: report.pdf
    // gives report.zip.
    EXPECT_EQ(model.newName(), std::optional<QString>("report.zip"));
    EXPECT_EQ(model.currentTitle(), QStringLiteral("report.zip"));
    // The proposed destination is the folder of the source file, not the place where the scratch
    // archive lies.
    EXPECT_EQ(model.newDestination, std::optional<QString>(path("input")));
    EXPECT_EQ(QFileInfo(model.archive()).fileName(), QStringLiteral("report.zip"));
    // beginNew has already added the file by the time its callback runs; no separate add is
    // needed.
    EXPECT_EQ(modelPaths(), QStringList{"report.pdf"});
    EXPECT_TRUE(model.hasPendingChanges());

    // More members, then the save: the content goes to the compression dialog.
    editing::writeFile(path("input/more/notes.txt"), "notes");
    model.add({path("input/more")});
    ASSERT_TRUE(settle());
    model.saveChanges({});
    ASSERT_TRUE(settle());
    // The owner tells the dialog which model to report back to, so it must be this very one.
    EXPECT_EQ(offeredOwner, &model);
    QStringList names;
    for (const QString& file : offered) names << QFileInfo(file).fileName();
    names.sort();
    // The hook gets top-level items: the folder "more" stands for its content, and more/notes.txt
    // is not offered separately. The names are sorted first so that the check does not depend on
    // the order offered.
    EXPECT_EQ(names, (QStringList{"more", "report.pdf"}));
    EXPECT_TRUE(model.isNewArchive()) << "nothing changes until the archive is created";

    // The dialog creates the archive under the name the user chose; the window adopts it.
    const QString created = path("chosen/My Report.7z");
    QDir().mkpath(path("chosen"));
    // Packs exactly the paths the hook received, so the members found after reopening also prove
    // that those paths held the right content. The target differs from the proposal in folder,
    // name and format.
    editing::toolOutput("7zz", QStringList{"a", "-t7z", "-bd", created} + offered);
    bool adopted = false;
    model.acceptCreated(created, std::nullopt, [&] { adopted = true; });
    ASSERT_TRUE(fixtures::waitFor([&] { return adopted; }));
    // Adoption ends the new state as a whole: the flag, the destination and the pending changes go
    // together, and archive() moves from the scratch file to the created one.
    EXPECT_FALSE(model.isNewArchive());
    EXPECT_FALSE(model.newDestination.has_value());
    EXPECT_FALSE(model.hasPendingChanges());
    EXPECT_EQ(model.archive(), created);
    EXPECT_EQ(model.currentTitle(), QStringLiteral("My Report.7z"));

    // Reopened in another window.
    WorkspaceModel reopened;
    reopened.load(created);
    // load is given no callback here, so the wait polls the model. Checking the path as well as
    // busy() keeps an idle moment before the load from passing for its end.
    ASSERT_TRUE(fixtures::waitFor([&] { return !reopened.busy() && reopened.archive() == created; }));
    QStringList paths;
    // The index also holds an entry with an empty path, which is no member and is left out of the
    // comparison.
    for (const auto& [p, n] : reopened.index().byPath())
        if (!n->path().isEmpty()) paths << n->path();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"more", "more/notes.txt", "report.pdf"}));
    // The fixture does not know this local model, so the test cleans it up itself.
    reopened.cleanUp();
}

// Empty files named by paths near the system's limit, so that a few thousand
// of them are more than one request to the worker can carry.
static QStringList filesBeyondOneRequest(const QString& root, QStringList* names) {
    // Each pass adds 201 characters, so a short root ends between 3,600 and 3,800. A slash and a
    // 241-character name then give at most 4,042, still under the 4,096 bytes Linux allows for a
    // path.
    QString deep = root;
    while (deep.size() < 3'600) deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    if (!QDir().mkpath(deep)) return {};
    // 236 characters and five digits make names of 241, below the usual limit of 255 bytes for one
    // name.
    const QString stem(236, QLatin1Char('n'));
    QStringList files;
    qsizetype bytes = 0;
    for (int i = 0; i < 2'400; ++i) {
        // Zero padding, from 00000 to 02399, makes alphabetical order the same as the order of
        // creation, so the list can be compared with a sorted one.
        const QString name = stem + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(deep + QLatin1Char('/') + name);
        // An empty result means the setup failed. The names already appended stay in the caller's
        // list, so callers check the returned files before using it.
        if (!file.open(QIODevice::WriteOnly)) return {};
        files << file.fileName();
        *names << name;
        // An item carries its source path and its name in the archive, so both count. With at
        // least 3,842 and 241 characters, 2,400 items come to about 9.8 million.
        bytes += file.fileName().size() + name.size();
    }
    // Well past the limit together, so the items cannot go in one request.
    if (bytes <= qsizetype(tessiva::ArchiveChannel::requestLimit)) return {};
    return files;
}

TEST_F(WorkspaceNewArchiveTest, ANewArchiveTakesMoreItemsThanOneRequestHolds) {
    QStringList names;
    const QStringList files = filesBeyondOneRequest(path("deep"), &names);
    ASSERT_FALSE(files.isEmpty());
    // Joins the reported errors into one text for the assertion messages, since a bare timeout
    // would not say why the add stopped.
    const auto errors = [&] {
        std::string text;
        for (const auto& [title, message] : services.errors)
            text += (title + " | " + message).toStdString() + "\n";
        return text;
    };
    bool started = false;
    model.beginNew(files, [&] { started = true; });
    // Waiting for an error as well as for success lets a failed add end the test at once instead
    // of using up the long limit. The next assertion then tells the two apart.
    ASSERT_TRUE(fixtures::waitFor([&] { return started || !services.errors.empty(); }, 240'000));
    ASSERT_TRUE(started) << errors();
    EXPECT_TRUE(services.errors.empty()) << errors();
    // Comparing the whole list catches an item lost or doubled where one request ends and the next
    // begins; a count could miss one of each.
    EXPECT_EQ(modelPaths(), names);
    EXPECT_TRUE(model.hasPendingChanges());
}

// A large add in several requests reports its progress over the whole add,
// and a cancel stops it.
TEST_F(WorkspaceNewArchiveTest, ALargeAddReportsProgressOverAllItsRequestsAndCanBeCancelled) {
    QStringList names;
    const QStringList files = filesBeyondOneRequest(path("deep"), &names);
    ASSERT_FALSE(files.isEmpty());
    // Pairs the source path with the name in the archive, by index. The two lists were filled in
    // step, so their positions match.
    std::vector<tessiva::ArchiveImport> items;
    for (int i = 0; i < files.size(); ++i)
        items.push_back({ArchiveClient::toPath(files[i]), names[i].toStdString(), false});
    editing::writeFile(path("seed/seed.txt"), "seed");
    // Makes a fresh archive with one member for each run, so the cancelled import does not start
    // from the result of the complete one.
    const auto seeded = [&](const QString& name) {
        const QString target = path(name);
        editing::toolOutput("7zz", {"a", "-tzip", "-bd", target, path("seed/seed.txt")});
        return target;
    };

    const QString whole = seeded("whole.zip");
    std::vector<std::pair<int64_t, int64_t>> reports;
    ArchiveClient::ProgressCallback record = [&](const QString&, int64_t done, int64_t total) {
        reports.emplace_back(done, total);
    };
    // The callback is in force while the inner function runs. importItems returns after the last
    // request, so the reports are complete when they are read below.
    ArchiveClient::progressContext().withValue(
        record, [&] { ArchiveClient::importItems(items, QString(), whole, std::nullopt); });
    // The 2,400 imported items and the seed file make 2,401 members.
    EXPECT_EQ(ArchiveClient::list(whole, std::nullopt).size(), items.size() + 1);
    ASSERT_FALSE(reports.empty());
    int64_t last = 0;
    bool between = false;
    for (const auto& [done, total] : reports) {
        // The total is that of the whole add. If a request reported its own share, the total would
        // be smaller and done would start again from zero.
        EXPECT_EQ(total, qsizetype(items.size()));
        EXPECT_GE(done, last) << "the progress never goes back";
        EXPECT_LE(done, total);
        // A report of 0 or of all 2,400 could come from a single step at either end. One strictly
        // between them, such as 1,200, shows progress along the way.
        between = between || (done > 0 && done < total);
        last = done;
    }
    EXPECT_TRUE(between) << "a report between the requests";

    // Cancelled at the first report: the worker stops (or, between two requests,
    // the next is not sent), and the rest of the items never arrive.
    const QString cancelled = seeded("cancelled.zip");
    tessiva::CancellationToken token;
    ArchiveClient::ProgressCallback cancel = [&](const QString&, int64_t, int64_t) { token.cancel(); };
    const auto add = [&] {
        ArchiveClient::progressContext().withValue(
            cancel, [&] { ArchiveClient::importItems(items, QString(), cancelled, std::nullopt); });
    };
    // Two contexts are nested: the token outside, the progress callback inside. The callback
    // cancels the token during the import, and the import has to end with CancellationError rather
    // than return normally.
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(token, add), tessiva::CancellationError);
    EXPECT_TRUE(token.isCancelled());
    // How many items arrive depends on where the worker stops, so the bound is loose: a complete
    // add would list 2,401 members, and this must be below 2,400.
    EXPECT_LT(ArchiveClient::list(cancelled, std::nullopt).size(), items.size());
}

TEST_F(WorkspaceNewArchiveTest, NamesFormatAndDestinationOfANewArchive) {
    Defaults::standard().setString("defaultFormat", QStringLiteral("7z"));
    editing::writeFile(path("a/one.txt"), "1");
    editing::writeFile(path("b/two.txt"), "2");
    bool started = false;
    model.beginNew({path("a/one.txt"), path("b/two.txt")}, [&] { started = true; });
    ASSERT_TRUE(fixtures::waitFor([&] { return started; }));
    // Two sources give no single base name, so the general name is used, with the extension of the
    // stored format.
    EXPECT_EQ(model.newName(), std::optional<QString>("未命名压缩包.7z"));
    // The scratch file is a zip whatever format is chosen. The format matters when the dialog
    // creates the real archive.
    EXPECT_EQ(QFileInfo(model.archive()).fileName(), QStringLiteral("未命名压缩包.zip"));
    // The sources lie in different folders, and the first one decides the destination.
    EXPECT_EQ(model.newDestination, std::optional<QString>(path("a")));

    // Renaming names the new archive only; the name's extension is the format to come.
    model.renameDocument(QStringLiteral("  合集.tar.gz "));
    EXPECT_EQ(model.newName(), std::optional<QString>("合集.tar.gz"));
    // "[*]" is Qt's placeholder for the mark of a modified window; it belongs to the property and
    // is not part of the name.
    EXPECT_EQ(window.property("windowTitle").toString(), QStringLiteral("合集.tar.gz[*]"));
    EXPECT_EQ(QFileInfo(model.archive()).fileName(), QStringLiteral("未命名压缩包.zip"));

    WorkspaceModel empty;
    bool ready = false;
    empty.beginNew({}, [&] { ready = true; });
    ASSERT_TRUE(fixtures::waitFor([&] { return ready; }));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Without sources there is no folder to propose, so the download folder is used. Qt returns an
    // empty string when it cannot determine one, and then no destination is set.
    EXPECT_EQ(empty.newDestination, downloads.isEmpty() ? std::nullopt : std::optional<QString>(downloads));
    EXPECT_EQ(empty.newName(), std::optional<QString>("未命名压缩包.7z"));
    // A new archive without content has nothing to save, unlike one begun with files.
    EXPECT_FALSE(empty.hasPendingChanges());
    empty.cleanUp();
}

TEST_F(WorkspaceNewArchiveTest, ANewArchiveHoldingOnlyAnEmptyFolderIsNotSaved) {
    bool started = false;
    model.beginNew({}, [&] { started = true; });
    ASSERT_TRUE(fixtures::waitFor([&] { return started; }));
    QDir().mkpath(path("input/empty"));
    model.add({path("input/empty")});
    ASSERT_TRUE(settle());
    ASSERT_EQ(modelPaths(), QStringList{"empty"});
    EXPECT_TRUE(model.hasPendingChanges());
    bool done = false;
    model.saveChanges([&] { done = true; });
    // Checked before settling: the save is turned down within the call and starts no work.
    EXPECT_FALSE(model.busy());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(offeredOwner, nullptr);
    // The callback stands for a completed save, so it must not run when the save was declined.
    EXPECT_FALSE(done);

    // Discarding drops the content; the window still holds the new archive.
    model.discardChanges({});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(modelPaths().isEmpty());
    EXPECT_TRUE(model.isNewArchive());
    EXPECT_FALSE(model.hasPendingChanges());
}

TEST_F(WorkspaceNewArchiveTest, AScratchFileThatCannotBeWrittenLeavesNoNewArchiveBehind) {
    // A base name of 252 bytes: with ".zip" added the scratch file's name is
    // longer than the file system allows.
    const QString name = QString(252, QChar('n')) + QStringLiteral(".txt");
    // No file of this name exists, and none is needed: 252 bytes and ".zip" make 256, one over the
    // usual limit of 255, so creating the scratch file fails first. The error is there when the
    // call returns, hence no wait.
    model.beginNew({path(name)});
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, QStringLiteral("无法新建压缩包"));
    // Name and destination have to be cleared along with the failure, or the window would still
    // count as holding a new archive.
    EXPECT_FALSE(model.newName().has_value()) << "a stale new-archive name stayed behind";
    EXPECT_FALSE(model.newDestination.has_value());
    EXPECT_FALSE(model.isNewArchive());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.currentTitle(), QStringLiteral("QOLMA"));
}

TEST_F(WorkspaceNewArchiveTest, RenamingTheArchiveFileWithoutEdits) {
    const QString archive = fixtures::makeZip(path(""), "archive.zip", {{"docs/a.txt", "a"}});
    ASSERT_TRUE(loadAndWait(archive));
    std::vector<std::pair<QString, QString>> renamed;
    model.onRenamed = [&](const QString& from, const QString& to) { renamed.emplace_back(from, to); };
    // Opening a folder and selecting a file gives the rename some window state to preserve, which
    // is checked afterwards.
    model.navigate(QStringLiteral("docs"), true);
    model.setSelected({"docs/a.txt"});

    // The same name, with blanks around it, is no rename.
    model.renameDocument(QStringLiteral("  archive.zip\n"));
    // Once trimmed, the name equals the current one, so the call ends before it starts any work or
    // tells the listener.
    EXPECT_TRUE(renamed.empty());
    EXPECT_FALSE(model.busy());

    // Only the extension changes: the file is renamed, its content is not.
    model.renameDocument(QStringLiteral("archive.7z"));
    ASSERT_TRUE(settle());
    const QString target = path("archive.7z");
    // The listener hears of the rename exactly once, with full paths. The unchanged name above
    // added no entry.
    ASSERT_EQ(renamed, (std::vector<std::pair<QString, QString>>{{archive, target}}));
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_EQ(model.archive(), target);
    EXPECT_EQ(model.directory(), QStringLiteral("docs"));
    EXPECT_EQ(model.selected(), QSet<QString>{"docs/a.txt"});
    // 7zz reports the format it finds in the content, so a zip named .7z still lists as zip.
    EXPECT_EQ(editing::toolOutput("7zz", {"l", "-slt", target}).contains("Type = zip"), true);

    // Onto a name that is taken.
    editing::writeFile(path("taken.zip"), "someone else's");
    model.renameDocument(QStringLiteral("taken.zip"));
    // The collision is reported within the call, without a settle, and the model keeps the path it
    // had.
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, QStringLiteral("无法重命名压缩包"));
    EXPECT_EQ(model.archive(), target);
    QFile taken(path("taken.zip"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("someone else's"));

    // Through the alert: it offers the current title and renames on "完成".
    presenter->answerAlert(1000, false, {QStringLiteral("final.zip")});
    // Called without a name, renameDocument asks for one, so the answer has to be queued
    // beforehand.
    model.renameDocument();
    ASSERT_TRUE(settle());
    // One alert in all: the collision above went to services.errors and not through the presenter.
    ASSERT_EQ(presenter->alerts.size(), 1);
    EXPECT_EQ(presenter->alerts[0].messageText, QStringLiteral("重命名压缩包"));
    EXPECT_EQ(presenter->alerts[0].fields.value(0).text, QStringLiteral("archive.7z"));
    EXPECT_EQ(model.archive(), path("final.zip"));
}

TEST_F(WorkspaceNewArchiveTest, RenamingWithUnsavedEditsSavesFirstAndAsksForTheNameAgain) {
    const QString archive = fixtures::makeZip(path(""), "archive.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
    ASSERT_TRUE(loadAndWait(archive));
    model.setSelected({"a.txt"});
    model.deleteSelected();
    ASSERT_TRUE(settle());

    pendingAnswer = 1000;  // "保存"
    // Queued before the rename begins, because the alert appears after the save, while the test is
    // already waiting.
    presenter->answerAlert(1000, false, {QStringLiteral("second.zip")});
    model.renameDocument(QStringLiteral("first.zip"));
    // The save and the rename are separate steps, so an idle model alone could mean that just the
    // first is over. The new file marks the end of the second.
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && QFile::exists(path("second.zip")); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pendingAsked, QStringList{"archive.zip"});
    ASSERT_EQ(presenter->alerts.size(), 1) << "the name is asked again after the save";
    EXPECT_EQ(presenter->alerts[0].fields.value(0).text, QStringLiteral("archive.zip"));
    EXPECT_FALSE(QFile::exists(path("first.zip"))) << "the typed name is not kept";
    // The deletion of a.txt reached the file before it was renamed; the edit is neither lost nor
    // left pending.
    EXPECT_EQ(editing::toolListing(path("second.zip")), QStringList{"b.txt"});
    EXPECT_EQ(model.archive(), path("second.zip"));
    EXPECT_FALSE(model.hasPendingChanges());
}

TEST_F(WorkspaceNewArchiveTest, OneVolumeOfASetIsNotRenamedAlone) {
    QByteArray noise;
    for (int i = 0; i < 4096; ++i) noise.append(char((i * 7919) % 251));
    editing::writeFile(path("src/noise.bin"), noise);
    // "-mx0" stores without compressing and "-v1k" cuts at 1 KiB, so 4,096 bytes are sure to need
    // several volumes, named .001, .002 and so on.
    ASSERT_EQ(fixtures::runTool("7zz", {"a", "-t7z", "-mx0", "-v1k", "-bd", path("set.7z"), "noise.bin"},
                                path("src")),
              0);
    const QString first = path("set.7z.001");
    ASSERT_TRUE(QFile::exists(path("set.7z.002")));
    ASSERT_TRUE(loadAndWait(first));
    // The new name keeps the volume ending and is free, so the refusal is due to the set and not
    // to the name.
    model.renameDocument(QStringLiteral("other.7z.001"));
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, QStringLiteral("无法重命名压缩包"));
    EXPECT_FALSE(services.errors[0].second.isEmpty());
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(path("set.7z.002")));
    EXPECT_FALSE(QFile::exists(path("other.7z.001")));
    EXPECT_EQ(model.archive(), first);
}

TEST_F(WorkspaceNewArchiveTest, RenamingANestedArchiveRenamesItsMemberAndASaveAddsNoSecondOne) {
    const QString inner = fixtures::makeZip(path("build"), "inner.zip", {{"x.txt", "x"}});
    // Puts a byte copy of the inner zip into the tree, so the file in the build folder is not the
    // one the outer archive is made from.
    editing::writeFile(path("tree/pack/inner.zip"), [&] {
        QFile f(inner);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    editing::writeFile(path("tree/pack/other.txt"), "other");
    const QString outer = path("outer.tar.gz");
    // Run inside "tree", so the member paths begin with "pack".
    ASSERT_EQ(fixtures::runTool("bsdtar", {"-czf", outer, "pack"}, path("tree")), 0);
    ASSERT_TRUE(loadAndWait(outer));
    bool told = false;
    model.onRenamed = [&](const QString&, const QString&) { told = true; };
    model.activate(node("pack/inner.zip"));
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && model.parents.size() == 1; }));

    model.renameDocument(QStringLiteral("renamed.zip"));
    // Changing the member means rewriting the outer archive. The title is part of the condition
    // because the model may be idle before that work begins.
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && model.currentTitle() == "renamed.zip"; }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(services.errors.empty()) << services.errors.front().second.toStdString();
    EXPECT_FALSE(told) << "a nested archive is no file of the recent list";
    EXPECT_EQ(model.parents.size(), 1u);
    // The layer must remember the new member path, since a later save uses it to find what to
    // replace. With the old path, pack/inner.zip would come back beside the renamed member.
    EXPECT_EQ(model.parents[0].childPath, QStringLiteral("pack/renamed.zip"));
    EXPECT_EQ(editing::toolListing(outer), (QStringList{"pack", "pack/other.txt", "pack/renamed.zip"}));

    // An edit saved afterwards replaces that one member.
    editing::writeFile(path("new/y.txt"), "y");
    model.add({path("new/y.txt")});
    ASSERT_TRUE(settle());
    model.saveChanges({});
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && !model.draft(); }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(services.errors.empty());
    // The same three entries as before the edit: the save replaced the member and added none.
    EXPECT_EQ(editing::toolListing(outer), (QStringList{"pack", "pack/other.txt", "pack/renamed.zip"}));
    const QString back = path("back/renamed.zip");
    // The nested archive is copied out to a file of its own so that the tools can list it and show
    // both the old and the added member.
    editing::writeFile(back, editing::memberBytes(outer, "pack/renamed.zip"));
    EXPECT_EQ(editing::toolListing(back), (QStringList{"x.txt", "y.txt"}));

    // Back in the outer archive the member has its new name.
    model.back();
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy() && model.parents.empty(); }));
    // The outer listing has to be up to date as well: the new path present, the old one gone.
    EXPECT_TRUE(model.index().contains(QStringLiteral("pack/renamed.zip")));
    EXPECT_FALSE(model.index().contains(QStringLiteral("pack/inner.zip")));
}
