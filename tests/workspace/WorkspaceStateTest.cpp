/*
 * Drives the workspace model through its public calls and checks the state it reports. Each
 * fixture test starts with a fresh temporary folder, scripted services and a model. Most tests
 * commit an index straight into the model, which skips loading; the password tests call load and
 * wait until the model is no longer busy. Work that finishes later is awaited with
 * fixtures::waitFor before results are read, and cleanUp ends a model's use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "WorkspaceFixtures.h"
#include "foundation/ArchiveTypes.h"
#include "platform/TemporaryBase.h"
#include "protocol/ArchiveScratch.h"
#include "protocol/TransferEntry.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;

namespace {

// QSet iterates in no fixed order, so a set is turned into a sorted list before it is compared
// with a literal.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Only the browsing flag and the stop call are recorded; the other members give fixed answers, so
// the tests see just what the model does with these two.
class FakeJava final : public WorkspaceJavaSession {
public:
    bool browsing() const override { return browsing_; }
    void setBrowsing(bool value) override { browsing_ = value; }
    bool hasReaderPage() const override { return false; }
    JavaLayout layout() const override { return JavaLayout::packages; }
    void setLayout(JavaLayout) override {}
    QString query() const override { return {}; }
    bool hasClasses() const override { return true; }
    void filter(const QString&) override {}
    // Becomes true only for a stop that is not a restoring one; a later stop(true) would set it
    // back to false.
    void stop(bool restoring) override { stopped = !restoring; }
    QSet<QString> fileSelection() const override { return {}; }
    void setFileSelection(QSet<QString>) override {}
    bool leftWithoutSelection() const override { return false; }
    void setLeftWithoutSelection(bool) override {}
    QSet<QString> matchedPaths() const override { return {}; }
    void open(const QString&, std::function<void()>) override {}
    bool supportsText(const QString&) const override { return false; }
    bool browsing_ = false;
    bool stopped = false;
};

// The model's state rules, driven through commitLoadedIndex with the
// stand-in worker answering the details request.
class WorkspaceStateTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes the framework skip the test body, so no test runs without its
    // folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ArchiveClient::setWorkerProgram(fixtures::testWorker());
    }
    // The worker program is set through a static call rather than on one object, so it is cleared
    // here to keep it from carrying over into the next test.
    void TearDown() override {
        model.cleanUp();
        ArchiveClient::setWorkerProgram({});
    }
    // Leaves an empty file and returns its path; an existing file of that name is truncated. Use
    // dir.filePath alone when the file must merely be named again.
    QString file(const QString& name) {
        const QString path = dir.filePath(name);
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }
    // Passes the same path for both path arguments and false for the reload flag; a test that
    // needs a reload calls commitLoadedIndex itself.
    void commit(WorkspaceModel& target, const QString& path,
                const std::vector<tessiva::TransferEntry>& rows = {}) {
        target.commitLoadedIndex(ArchiveIndex(rows), path, path, std::nullopt, false, {}, {}, {}, {});
    }

    // Members are destroyed in reverse order, so the model goes first, while the services and the
    // folder still exist.
    QTemporaryDir dir;
    fixtures::ScriptedServices services;
    WorkspaceModel model;
};

}  // namespace

TEST_F(WorkspaceStateTest, EditingIsSupportedOnlyForArchivesWrittenInPlace) {
    // Where the result depends on the supported formats, the expectation asks writableTypes()
    // instead of fixing a value. The split.zip row stays false whatever that list holds, because a
    // volume lies beside it.
    struct Case {
        const char* name;
        bool beside01;
        bool expected;
    } cases[] = {
        {"plain.zip", false, writableTypes().contains("zip")},
        {"split.zip", true, false},
        {"DATA.TAR.GZ", false, true},
        {"data.tgz", false, writableTypes().contains("tgz")},
        {"disk.dmg", false, writableTypes().contains("dmg")},
    };
    for (const auto& c : cases) {
        const QString path = file(QString::fromUtf8(c.name));
        // completeBaseName drops only the last suffix, so split.zip gets the neighbour split.z01.
        if (c.beside01) file(QFileInfo(path).completeBaseName() + ".z01");
        // A model per case keeps one commit from influencing the next. TearDown cleans only the
        // fixture's model, so this one is cleaned at the end of the loop.
        WorkspaceModel target;
        commit(target, path);
        EXPECT_EQ(target.supportsEditing(), c.expected) << c.name;
        target.cleanUp();
    }
    // A nested archive inside a RAR file cannot be written back.
    const QString inner = file("inner.zip");
    commit(model, inner);
    ParentLayer outer;
    outer.url = file("outer.rar");
    // Pushing the layer by hand makes inner.zip nested without extracting anything. outermostURL
    // must then give the layer's url, not the path of the committed archive.
    model.parents.push_back(outer);
    EXPECT_FALSE(model.supportsEditing());
    EXPECT_TRUE(model.canGoBack());
    EXPECT_TRUE(model.canGoUp());
    EXPECT_EQ(model.outermostURL(), dir.filePath("outer.rar"));
}

TEST_F(WorkspaceStateTest, SelectionDerivedValues) {
    commit(model, file("sel.zip"), {{"A", false, 1, {}}, {"a", false, 1, {}}, {"b/c", false, 1, {}}});
    // Three paths are selected but only two have nodes, so selectedNodes leaves out "missing". "A"
    // precedes "a" because its character code is lower, 65 against 97.
    model.setSelected({"a", "A", "missing"});
    QStringList order;
    for (const ArchiveNode* node : model.selectedNodes()) order << node->path();
    EXPECT_EQ(order, (QStringList{"A", "a"}));  // plain string order
    // Two resolved nodes leave no single active one. The same null comes back below when the only
    // selected path has no node.
    EXPECT_EQ(model.activeNode(), nullptr);
    model.setSelected({"missing"});
    EXPECT_EQ(model.activeNode(), nullptr);
    model.setSelected({"b/c"});
    ASSERT_NE(model.activeNode(), nullptr);
    EXPECT_EQ(model.activeNode()->name(), "c");
}

// The new name is set before the commit and survives it. An empty listing leaves nothing to save;
// the second commit, at the same path with one row, makes the changes pending.
TEST_F(WorkspaceStateTest, NewArchiveHasPendingChangesOnceItHoldsAMember) {
    model.setNewName(QStringLiteral("新建.zip"));
    commit(model, file("new.zip"));
    EXPECT_TRUE(model.isNewArchive());
    EXPECT_EQ(model.currentTitle(), "新建.zip");
    EXPECT_FALSE(model.hasPendingChanges());
    commit(model, dir.filePath("new.zip"), {{"one.txt", false, 1, {}}});
    EXPECT_TRUE(model.hasPendingChanges());
}

TEST_F(WorkspaceStateTest, DetailsOfAnOlderCommitNeverLand) {
    std::vector<std::string> seen;
    QObject scope;  // the connection ends with the test body
    QObject::connect(&model, &WorkspaceModel::changed, &scope, [&] {
        // The changed signal may fire repeatedly for the same details, so a value equal to the
        // last one is not added again. The empty() test comes first because back() on an empty
        // vector is undefined.
        if (model.details() && (seen.empty() || seen.back() != *model.details()->format))
            seen.push_back(*model.details()->format);
    });
    commit(model, file("first.zip"));
    commit(model, file("second.zip"));
    ASSERT_TRUE(fixtures::waitFor([&] { return model.details().has_value(); }));
    fixtures::waitFor([] { return false; }, 300);  // the first request's answer has come by now
    EXPECT_EQ(seen, std::vector<std::string>{"second.zip"});
}

TEST_F(WorkspaceStateTest, ScratchFolderMarkerAndCleanUp) {
    model.setDraft(ArchiveDraft{"a", "b", {}});  // before any scratch folder: nothing is written
    EXPECT_FALSE(model.scratch.has_value());
    model.setDraft(std::nullopt);

    // The first call creates the scratch folder and returns a folder for use; a second call must
    // return a different one.
    const QString folder = model.tempDirectory();
    ASSERT_TRUE(model.scratch.has_value());
    EXPECT_TRUE(QFileInfo(*model.scratch).fileName().startsWith("Nubrak-Workspace-"));
    EXPECT_EQ(QFileInfo(*model.scratch).absolutePath(), QFileInfo(temporaryBase()).absoluteFilePath());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The mask strips the file type bits from st_mode, leaving the permissions: the owner may do
    // everything, others nothing.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_NE(model.tempDirectory(), folder);

    // The marker follows the pending state: it appears with a draft, goes when the draft is
    // cleared, and returns when a new name is set.
    const QString marker = QDir(*model.scratch).filePath(".pending-edits");
    model.setDraft(ArchiveDraft{"a", "b", {}});
    EXPECT_TRUE(QFile::exists(marker));
    model.setDraft(std::nullopt);
    EXPECT_FALSE(QFile::exists(marker));
    model.setNewName(QStringLiteral("x.zip"));
    EXPECT_TRUE(QFile::exists(marker));

    // Copied because cleanUp empties model.scratch, and the path is still needed to check that the
    // folder is gone.
    const QString scratch = *model.scratch;
    model.password = QStringLiteral("pw");
    model.cleanUp();
    EXPECT_FALSE(QFileInfo::exists(scratch));
    EXPECT_FALSE(model.scratch.has_value());
    EXPECT_FALSE(model.password.has_value());
    model.cleanUp();  // twice is harmless
}

TEST_F(WorkspaceStateTest, PendingChangesGuardAsksFirst) {
    // The count shows whether the action ran: the first call raises it to 1, and the cancelled
    // second call leaves it there with the draft intact.
    int proceeded = 0;
    model.guardChanges("关闭", [&] { ++proceeded; });
    EXPECT_EQ(proceeded, 1);  // nothing pending: at once
    model.setDraft(ArchiveDraft{"a", "b", {}});
    model.guardChanges("关闭", [&] { ++proceeded; });  // the scripted answer is "取消"
    EXPECT_EQ(proceeded, 1);
    EXPECT_TRUE(model.draft().has_value());
}

TEST_F(WorkspaceStateTest, JarListingGetsAJavaSessionThatKeepsItsView) {
    std::vector<std::optional<bool>> preferences;
    std::vector<QStringList> pathLists;
    std::vector<std::shared_ptr<FakeJava>> made;
    // The factory stands in for the real one and logs what the model asks for. Paths are sorted
    // first so the check does not depend on the order in which they arrive.
    workspaceServices().makeJavaSession = [&](const QString&, const QStringList& paths,
                                              std::optional<bool> prefer) {
        preferences.push_back(prefer);
        QStringList sortedPaths = paths;
        sortedPaths.sort();
        pathLists.push_back(sortedPaths);
        made.push_back(std::make_shared<FakeJava>());
        return made.back();
    };
    const std::vector<tessiva::TransferEntry> rows = {{"a/B.class", false, 1, {}},
                                                      {"META-INF/", true, 0, {}}};
    // The upper-case suffix shows that the match on the extension ignores case.
    const QString jar = file("lib.JAR");
    commit(model, jar, rows);
    ASSERT_EQ(made.size(), 1u);
    // The folder row META-INF/ is not handed to the session; only the file path is.
    EXPECT_EQ(pathLists[0], QStringList{"a/B.class"});
    EXPECT_FALSE(preferences[0].has_value());
    // This choice must outlive the session: the reload below stops made[0] and passes true as the
    // preference for its replacement.
    made[0]->setBrowsing(true);

    model.commitLoadedIndex(ArchiveIndex(rows), jar, jar, std::nullopt, true, {}, {}, {}, {});  // a reload
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(made[0]->stopped);
    EXPECT_EQ(preferences[1], std::optional<bool>(true));

    commit(model, file("other.jar"), rows);  // another archive: no remembered choice
    EXPECT_FALSE(preferences[2].has_value());

    WorkspaceModel fresh;
    fresh.setNewName(QStringLiteral("新.jar"));
    commit(fresh, file("new.jar"), rows);
    EXPECT_EQ(made.size(), 3u);  // an unsaved new archive gets none
    fresh.cleanUp();
}

TEST_F(WorkspaceStateTest, PasswordBookFailureIsReportedAndTheListingStillOpens) {
    services.candidates = {"secret"};
    // The listing has already been unlocked when this callback throws, so the failure must end up
    // as one reported error and not undo the opening.
    workspaceServices().passwordDidUse = [](const QString&, const QString&, bool) {
        throw tessiva::ArchiveIPCError("密码本已锁定。");
    };
    const QString path = file("pw-secret.zip");
    model.load(path);
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    EXPECT_EQ(model.archive(), path);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], std::make_pair(QString("无法更新密码本"), QString("密码本已锁定。")));
}

TEST_F(WorkspaceStateTest, AtMostFiveBookPasswordsAreTriedBeforeThePrompt) {
    // The working password is sixth, one past the limit, so it is never tried. The single prompt
    // is marked as a retry because earlier attempts failed.
    services.candidates = {"1", "2", "3", "4", "5", "secret"};
    const QString path = file("pw-secret.zip");
    fixtures::RecordingController controller;
    model.controller = &controller;
    model.load(path);
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    EXPECT_TRUE(model.archive().isEmpty());     // the prompt was cancelled
    EXPECT_EQ(controller.scheduled.size(), 6);  // none, then five candidates
    EXPECT_EQ(services.promptRetries, std::vector<bool>{true});
}

namespace {
// Holds plain values the test sets directly; scrollToOrigin writes to the same origin that
// visibleOrigin reads, so a restore can be observed.
class FakeViewport final : public BrowserViewport {
public:
    bool isInWindow() const override { return inWindow; }
    QPointF visibleOrigin() const override { return origin; }
    std::optional<QSet<QString>> expandedFolders() const override { return expanded; }
    void scrollToOrigin(QPointF point) override { origin = point; }
    bool inWindow = true;
    QPointF origin;
    std::optional<QSet<QString>> expanded;
};
}  // namespace

TEST_F(WorkspaceStateTest, HistoryCarriesScrollOffsetsAndExpandedFolders) {
    commit(model, file("view.zip"),
           {{"a/b/c.txt", false, 1, {}}, {"d/e.txt", false, 1, {}}, {"f.txt", false, 1, {}}});
    // Allocated with new so that the test can delete them midway and see the model drop them.
    auto* list = new FakeViewport;
    auto* hidden = new FakeViewport;
    hidden->inWindow = false;
    model.registerBrowserViewport(list, "full.list");
    model.registerBrowserViewport(hidden, "mini.list");
    list->origin = QPointF(0, 120);
    // "f.txt" is a file and "gone" is not in the listing, so only "a" and "a/b" are recorded.
    list->expanded = QSet<QString>{"a", "a/b", "f.txt", "gone"};  // only folders of the listing count
    model.navigate("d", true);
    const BrowserLocation& recorded = model.backTrail.back();
    EXPECT_EQ(recorded.presentation.offsets.value("full.list"), QPointF(0, 120));
    EXPECT_FALSE(recorded.presentation.offsets.contains("mini.list"));
    EXPECT_EQ(sorted(recorded.presentation.expanded), (QStringList{"a", "a/b"}));

    // Clearing the origin first means that the 120 found after back() can only come from the
    // stored location.
    list->origin = QPointF();
    model.back();
    model.restoreBrowserViewport(list, "full.list");
    EXPECT_EQ(list->origin, QPointF(0, 120));
    FakeViewport other;
    model.restoreBrowserViewport(&other, "columns.horizontal");  // no stored point: untouched
    EXPECT_EQ(other.origin, QPointF());

    delete list;  // a closed browser drops out by itself
    delete hidden;
    model.navigate("a", true);
    EXPECT_TRUE(model.backTrail.back().presentation.offsets.isEmpty());
}

TEST_F(WorkspaceStateTest, SearchOfALargeListingRunsOffTheGuiThread) {
    std::vector<tessiva::TransferEntry> rows;
    for (int i = 0; i < 60000; ++i)
        rows.push_back({"d" + std::to_string(i % 50) + "/item" + std::to_string(i) + ".bin", false, i, {}});
    commit(model, file("large.zip"), rows);
    // Only the second path contains "item7", so the search must remove the first from the
    // selection.
    model.setSelected({"d1/item1.bin", "d7/item7.bin"});
    QElapsedTimer clock;
    clock.start();
    model.updateSearchQuery("item7");
    // Read before any waiting, so it measures the call alone and not the search that follows.
    const qint64 onGuiThread = clock.elapsed();
    EXPECT_TRUE(model.searchPending());
    EXPECT_TRUE(model.matchingRows().empty());  // announced when the rows are there
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.searchPending(); }));
    const auto found = model.matchingRows();
    // The groups add up to 1 + 10 + 100 + 1000; the next would start at 70000, beyond the last
    // item, 59999.
    EXPECT_EQ(found.size(), 1111u);                 // item7, item70..79, item700..799, item7000..7999
    // Folder d0 holds the multiples of 50, so its first matches are 700, 750 and 7000. Plain
    // string order would put 7000 before 750.
    EXPECT_EQ(found[0]->path(), "d0/item700.bin");  // by full path, digits by value
    EXPECT_EQ(found[1]->path(), "d0/item750.bin");
    EXPECT_EQ(found[2]->path(), "d0/item7000.bin");
    EXPECT_EQ(sorted(model.selected()), QStringList{"d7/item7.bin"});
    EXPECT_LT(onGuiThread, 16);  // within one frame
}
