/*
 * Runs a workspace model against real archives and the real worker program, from loading through
 * browsing, searching and password prompts to cancelling and reloading. Loads are asynchronous: a
 * test starts one, waits until busy() is empty and then compares the model's state. Scripted
 * services supply password answers and collect errors, and a recording controller notes which
 * operations were started and ended, so a test can also tell how a result came about. Settings
 * live in a store that outlasts each model, so the fixture clears those that would change what is
 * shown.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>

#include "WorkspaceFixtures.h"
#include "foundation/Defaults.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using fixtures::Members;

namespace {

QStringList pathsOf(const std::vector<ArchiveNode*>& nodes) {
    QStringList paths;
    for (const ArchiveNode* node : nodes) paths << node->path();
    return paths;
}

// A set has no fixed order, so it is turned into a sorted list before it is compared. The sort is
// by character code, which puts capital letters before small ones.
QStringList sorted(QSet<QString> set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// The members are chosen for the sorting and hiding rules: numbers that sort differently as text
// and by value, names that differ in case, two readme files in different folders, and auxiliary
// entries. Only Zeta and empty are listed as folders; docs, docs/guide, src and __MACOSX exist
// merely as parts of longer paths.
const Members kTree = {
    {"docs/README.md", "readme"},
    {"docs/guide/intro.txt", "intro"},
    {"src/file10.txt", "10"},
    {"src/file9.txt", "9"},
    {"src/File1.txt", "1"},
    {"src/readme", "r"},
    {"Zeta/", {}},
    {"empty/", {}},
    {"alpha.txt", "a"},
    {"b.txt", "b"},
    {"__MACOSX/._alpha.txt", "meta"},
    {".DS_Store", "ds"},
};

class WorkspaceModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The worker program is set for the whole client class and not for one model, so it has to
        // be in place before the first load and is reset in TearDown.
        ArchiveClient::setWorkerProgram(fixtures::realWorker());
        // Some tests store these settings and leave them behind; removing them here gives each
        // test the default view.
        Defaults::standard().remove("showHidden");
        Defaults::standard().remove("mainView");
        Defaults::standard().remove("miniView");
        model.controller = &controller;
    }
    void TearDown() override {
        // The model is cleaned up while the worker program is still set; only then is the setting
        // withdrawn.
        model.cleanUp();
        ArchiveClient::setWorkerProgram({});
    }

    // Starts a load and waits until the model is idle again.
    bool loadAndWait(const QString& path, WorkspaceModel::LoadOptions options = {}) {
        model.load(path, std::move(options));
        // True means only that the model became idle in time. A cancelled or failed load ends that
        // way too, so callers check errors or archive() for the outcome.
        return fixtures::waitFor([&] { return !model.busy(); });
    }
    QString tree() { return fixtures::makeZip(dir.path(), "tree.zip", kTree); }

    QTemporaryDir dir;
    fixtures::ScriptedServices services;
    fixtures::RecordingController controller;
    // Declared last and therefore destroyed first: the model keeps a pointer to controller, which
    // must still exist while the model goes away.
    WorkspaceModel model;
};

}  // namespace

TEST_F(WorkspaceModelTest, NewModelStartsEmpty) {
    EXPECT_EQ(model.currentTitle(), "QOLMA");
    EXPECT_TRUE(model.workURL().isEmpty());
    EXPECT_TRUE(model.outermostURL().isEmpty());
    EXPECT_FALSE(model.supportsEditing());
    EXPECT_FALSE(model.hasPendingChanges());
    EXPECT_FALSE(model.canGoUp());
    EXPECT_FALSE(model.canGoBack());
    EXPECT_FALSE(model.canGoForward());
    EXPECT_EQ(model.memberCount(), 0);
    EXPECT_TRUE(model.inspector());
    EXPECT_FALSE(model.pinned());
    EXPECT_EQ(model.mainLayout(), "list");
    Defaults::standard().setString("mainView", "columns");
    // The stored layout is read when a model is built, so a fresh one is needed to see the new
    // value.
    EXPECT_EQ(WorkspaceModel().mainLayout(), "columns");
}

TEST_F(WorkspaceModelTest, LoadCommitsTheTreeInListingOrder) {
    const QString zip = tree();
    const QUuid before = model.generation();
    int announcements = 0;
    QObject scope;  // the connection ends with the test body
    QObject::connect(&model, &WorkspaceModel::changed, &scope, [&] { ++announcements; });
    ASSERT_TRUE(loadAndWait(zip));
    ASSERT_TRUE(services.errors.empty()) << services.errors.front().second.toStdString();
    EXPECT_EQ(model.archive(), zip);
    EXPECT_EQ(model.currentTitle(), "tree.zip");
    EXPECT_NE(model.generation(), before);
    EXPECT_GT(announcements, 0);
    EXPECT_EQ(controller.scheduled, QStringList{"读取压缩包"});
    EXPECT_EQ(controller.ended, 1);
    EXPECT_EQ(controller.loaded, 1);
    EXPECT_FALSE(model.password.has_value());
    // Rows are the listed members only; their folders are implied.
    EXPECT_EQ(model.memberCount(), static_cast<int64_t>(kTree.size()));
    // These folders have nodes in the index although no member lists them. They are left out of
    // memberCount, which is 12 for the 12 entries of the tree.
    for (const char16_t* folder : {u"docs", u"docs/guide", u"src", u"__MACOSX"}) {
        ASSERT_NE(model.index().node(folder), nullptr);
        EXPECT_TRUE(model.index().node(folder)->folder);
    }
    // Folders first, then names in the standard order; auxiliary members hidden.
    EXPECT_EQ(pathsOf(model.rows()), (QStringList{"docs", "empty", "src", "Zeta", "alpha.txt", "b.txt"}));
    // Numbers in names compare by value and case does not separate names: File1, file9, file10,
    // where a plain text sort would put file10 before file9.
    EXPECT_EQ(pathsOf(model.visibleChildren("src")),
              (QStringList{"src/File1.txt", "src/file9.txt", "src/file10.txt", "src/readme"}));
    // The setting is looked up each time rows are asked for, so the hidden entries appear without
    // a new load.
    Defaults::standard().setBool("showHidden", true);
    EXPECT_EQ(pathsOf(model.rows()),
              (QStringList{"__MACOSX", "docs", "empty", "src", "Zeta", ".DS_Store", "alpha.txt", "b.txt"}));
    EXPECT_TRUE(model.index().node(u"__MACOSX/._alpha.txt")->isAuxiliary());
}

TEST_F(WorkspaceModelTest, BsdtarZipGivesTheSameTree) {
    const QString zip = fixtures::makeZip(dir.path(), "tar.zip", kTree, {}, true);
    ASSERT_TRUE(loadAndWait(zip));
    ASSERT_TRUE(services.errors.empty());
    EXPECT_EQ(pathsOf(model.rows()), (QStringList{"docs", "empty", "src", "Zeta", "alpha.txt", "b.txt"}));
    // The size is that of the content, the six letters of "readme", so the second way of writing
    // the archive is checked for more than its names.
    EXPECT_EQ(model.index().node(u"docs/README.md")->size, 6);
}

TEST_F(WorkspaceModelTest, NavigateUpBackAndForward) {
    ASSERT_TRUE(loadAndWait(tree()));
    model.setSelected({"alpha.txt"});
    model.navigate("docs", true);
    EXPECT_EQ(model.directory(), "docs");
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_EQ(model.backTrail.size(), 1u);
    EXPECT_GT(controller.hoverDismissed, 0);

    model.navigate("docs", true);  // the folder already shown: nothing recorded
    EXPECT_EQ(model.backTrail.size(), 1u);
    model.navigate("docs/README.md", true);  // not a folder
    model.navigate("nowhere", true);
    EXPECT_EQ(model.directory(), "docs");

    model.navigate("docs/guide", true);
    model.up();
    EXPECT_EQ(model.directory(), "docs");
    // Going up is recorded like any other move: root to docs, docs to docs/guide and back up to
    // docs make three entries, so back() leads into docs/guide first.
    EXPECT_EQ(model.backTrail.size(), 3u);

    model.back();
    EXPECT_EQ(model.directory(), "docs/guide");
    EXPECT_TRUE(model.canGoForward());
    // The remaining two entries lead to docs and then to the root, which uses up the trail.
    model.back();
    model.back();
    EXPECT_EQ(model.directory(), "");
    EXPECT_EQ(sorted(model.selected()), QStringList{"alpha.txt"});  // the selection comes back
    EXPECT_FALSE(model.canGoBack());
    model.forward();
    EXPECT_EQ(model.directory(), "docs");
    model.up();
    model.up();  // at the root of a top-level archive: nothing
    EXPECT_EQ(model.directory(), "");
    // After three steps back and one forward, two entries were left to go forward to. The move up
    // from docs starts a new path and discards them.
    EXPECT_TRUE(model.forwardTrail.empty());
}

TEST_F(WorkspaceModelTest, SearchFindsNamesAndLocatesAResult) {
    ASSERT_TRUE(loadAndWait(tree()));
    // A query of nothing but white space counts as no search, so the rows are those of the folder
    // shown.
    model.updateSearchQuery(" \n ");
    EXPECT_FALSE(model.hasSearchResults());
    EXPECT_EQ(pathsOf(model.matchingRows()), pathsOf(model.rows()));

    // The search covers the whole archive and ignores case: it finds README.md in docs as well as
    // readme in src while the root is shown.
    model.updateSearchQuery("readme");
    EXPECT_EQ(pathsOf(model.matchingRows()), (QStringList{"docs/README.md", "src/readme"}));
    model.updateSearchQuery("alpha");  // the __MACOSX copy is auxiliary
    EXPECT_EQ(pathsOf(model.matchingRows()), QStringList{"alpha.txt"});

    model.updateSearchQuery("");
    model.navigate("src", true);
    model.setSelected({"src/file9.txt", "src/readme"});
    model.setSearching(true);
    model.updateSearchQuery("FILE");
    EXPECT_EQ(pathsOf(model.matchingRows()),
              (QStringList{"src/File1.txt", "src/file9.txt", "src/file10.txt"}));
    EXPECT_EQ(sorted(model.selected()), QStringList{"src/file9.txt"});  // narrowed to the results

    // Locating a result adds an entry even though the folder stays src, because the search itself
    // is a place to return to; back() below restores its text and its state.
    const size_t trail = model.backTrail.size();
    model.locateSearchResult(model.index().node(u"src/file10.txt"));
    EXPECT_EQ(model.directory(), "src");
    EXPECT_EQ(model.query(), "");
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(sorted(model.selected()), QStringList{"src/file10.txt"});
    EXPECT_EQ(model.browserPresentation().reveal, std::optional<QString>("src/file10.txt"));
    EXPECT_EQ(model.backTrail.size(), trail + 1);

    model.back();  // back to the search
    EXPECT_EQ(model.query(), "FILE");
    EXPECT_TRUE(model.searching());

    model.updateSearchQuery("");  // clearing keeps only selected members of the folder shown
    EXPECT_EQ(sorted(model.selected()), QStringList{"src/file9.txt"});
    model.navigate("", true);
    // Only alpha.txt lies directly in the root. A selection may hold members of other folders as
    // long as the search shows them, which is what the next two steps separate.
    model.setSelected({"src/file9.txt", "alpha.txt"});
    model.updateSearchQuery(".txt");  // both match
    EXPECT_EQ(sorted(model.selected()), (QStringList{"alpha.txt", "src/file9.txt"}));
    model.updateSearchQuery("");  // only the member of the root folder stays
    EXPECT_EQ(sorted(model.selected()), QStringList{"alpha.txt"});
    model.updateSearchQuery("nothing-matches");
    EXPECT_TRUE(model.selected().isEmpty());
}

TEST_F(WorkspaceModelTest, ReopenPositionComesBack) {
    const QString zip = tree();
    ASSERT_TRUE(loadAndWait(zip));
    model.navigate("src", true);
    model.setSelected({"src/file9.txt"});
    const ReopenPosition position = model.positionForReopening();
    EXPECT_EQ(position.directory, "src");
    EXPECT_EQ(position.layout, "list");

    WorkspaceModel reopened;
    reopened.load(zip);
    ASSERT_TRUE(fixtures::waitFor([&] { return !reopened.busy(); }));
    // The position is checked against the loaded listing, so restoring has to wait until the load
    // has finished.
    reopened.restoreAfterReopening(position);
    EXPECT_EQ(reopened.directory(), "src");
    EXPECT_EQ(sorted(reopened.selected()), QStringList{"src/file9.txt"});

    // A folder that no longer exists restores nothing, not even the layout.
    ReopenPosition gone = position;
    gone.directory = "missing";
    // A layout other than the default is put in, so that a partly applied position would show.
    gone.layout = "grid";
    WorkspaceModel other;
    other.load(zip);
    ASSERT_TRUE(fixtures::waitFor([&] { return !other.busy(); }));
    other.restoreAfterReopening(gone);
    EXPECT_EQ(other.directory(), "");
    EXPECT_EQ(other.mainLayout(), "list");

    // 500 selected paths survive, 501 do not.
    QSet<QString> many;
    // The numbers 0 to 500 make 501 paths. Above the limit the whole selection is dropped rather
    // than cut to 500; removing one path brings all the others back. None of them is in the
    // archive, so existence is not checked when the position is taken.
    for (int i = 0; i < 501; ++i) many.insert(QStringLiteral("src/x%1").arg(i));
    model.setSelected(many);
    EXPECT_TRUE(model.positionForReopening().selected.isEmpty());
    many.remove("src/x0");
    model.setSelected(many);
    EXPECT_EQ(model.positionForReopening().selected.size(), 500);
}

TEST_F(WorkspaceModelTest, WrongThenRightPasswordThroughThePrompt) {
    const QString archive =
        fixtures::makeZip(dir.path(), "locked.7z", {{"a.txt", "hi"}, {"d/b.txt", "x"}}, "secret");
    // The first attempt runs without a password and leads to the first prompt. "wrong" fails and
    // leads to the second prompt, marked as a retry, and "secret" succeeds.
    services.answers = {halvern::PasswordAnswer{"wrong", false}, halvern::PasswordAnswer{"secret", true}};
    ASSERT_TRUE(loadAndWait(archive));
    EXPECT_TRUE(services.errors.empty());
    EXPECT_EQ(model.archive(), archive);
    EXPECT_EQ(model.password, std::optional<QString>("secret"));
    EXPECT_EQ(services.promptRetries, (std::vector<bool>{false, true}));
    // Only the password that opened the archive is reported as used, together with the flag from
    // its answer; the wrong one leaves no trace.
    ASSERT_EQ(services.used.size(), 1u);
    EXPECT_EQ(services.used[0], std::make_pair(QString("secret"), true));
    EXPECT_NE(model.index().node(u"d/b.txt"), nullptr);
    EXPECT_EQ(controller.scheduled.size(), 3);  // one operation per attempt
}

TEST_F(WorkspaceModelTest, PasswordBookCandidateOpensTheArchive) {
    const QString archive = fixtures::makeZip(dir.path(), "book.7z", {{"a.txt", "hi"}}, "secret");
    // Candidates are tried in order, before any prompt, and the first that fits ends the search,
    // so "third" is never used.
    services.candidates = {"first", "secret", "third"};
    ASSERT_TRUE(loadAndWait(archive));
    EXPECT_TRUE(services.errors.empty());
    EXPECT_TRUE(services.promptRetries.empty());
    EXPECT_EQ(model.password, std::optional<QString>("secret"));
    ASSERT_EQ(services.used.size(), 1u);
    // The flag is false for a password that came from the candidates and was not typed in at a
    // prompt.
    EXPECT_EQ(services.used[0], std::make_pair(QString("secret"), false));
    EXPECT_EQ(controller.scheduled.size(), 3);  // none, "first", "secret"
}

TEST_F(WorkspaceModelTest, CancelledPromptEndsSilently) {
    const QString archive = fixtures::makeZip(dir.path(), "quiet.7z", {{"a.txt", "hi"}}, "secret");
    services.answers = {halvern::PasswordAnswer{"", false}};
    ASSERT_TRUE(loadAndWait(archive));
    EXPECT_TRUE(model.archive().isEmpty());
    EXPECT_TRUE(services.errors.empty());
    // One prompt and no error: the answer ends the load instead of leading to another attempt, and
    // since nothing was committed, archive() stays empty.
    EXPECT_EQ(services.promptRetries.size(), 1u);
}

TEST_F(WorkspaceModelTest, CancelDuringALongListingCommitsNothing) {
    // So many entries keep the listing running long enough for the cancel to arrive while it is
    // still at work.
    const QString big = fixtures::writeSyntheticZip(dir.path(), "big.zip", 60000);
    // A small archive is loaded first, so the test can show that a cancelled load leaves the
    // earlier listing in place.
    ASSERT_TRUE(loadAndWait(tree()));
    const QString shown = model.archive();
    model.load(big);
    ASSERT_TRUE(model.busy().has_value());
    // Waits for the first progress detail, so the listing is known to be under way. The second
    // condition ends the wait if the load finishes before any detail is seen.
    ASSERT_TRUE(fixtures::waitFor([&] { return !controller.details.isEmpty() || !model.busy(); }));
    model.cancelOperation();
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }, 20000));
    EXPECT_EQ(model.archive(), shown);
    EXPECT_TRUE(services.errors.empty());
    EXPECT_FALSE(model.operationID.has_value());
    EXPECT_FALSE(model.cancellation);
}

TEST_F(WorkspaceModelTest, StaleListingIsDroppedAfterANewerLoad) {
    const QString big = fixtures::writeSyntheticZip(dir.path(), "stale.zip", 60000);
    const QString small = tree();
    model.load(big);
    ASSERT_TRUE(model.busy().has_value());
    // What clean-up and batch processing do: the running operation stops being current.
    model.operationID.reset();
    // busy is cleared as well, so that the next wait follows the small load alone.
    model.setBusy(std::nullopt);
    ASSERT_TRUE(loadAndWait(small));
    EXPECT_EQ(model.archive(), small);
    const QUuid generation = model.generation();
    // The big listing finishes later; its outcome must not land.
    QElapsedTimer timer;
    timer.start();
    // The condition is never true, so this just lets the time pass in which the late listing may
    // arrive. The result is false by design and is not looked at.
    fixtures::waitFor([] { return false; }, 3000);
    EXPECT_EQ(model.archive(), small);
    EXPECT_EQ(model.generation(), generation);
    EXPECT_EQ(model.index().node(u"dir000"), nullptr);
    EXPECT_TRUE(services.errors.empty());
}

TEST_F(WorkspaceModelTest, ReloadKeepsThePlaceAndDropsWhatIsGone) {
    ASSERT_TRUE(loadAndWait(tree()));
    model.navigate("docs/guide", true);
    // gone.txt is not in the archive. setSelected takes it as it is; it is the reload that
    // compares the selection with the new listing and drops it.
    model.setSelected({"docs/guide/intro.txt", "docs/guide/gone.txt"});
    model.reload();
    ASSERT_TRUE(fixtures::waitFor([&] { return !model.busy(); }));
    EXPECT_EQ(model.directory(), "docs/guide");
    EXPECT_EQ(sorted(model.selected()), QStringList{"docs/guide/intro.txt"});
    // The folder survives the reload but the trail does not, although navigate() had added an
    // entry to it.
    EXPECT_TRUE(model.backTrail.empty());
    EXPECT_EQ(controller.loaded, 2);
}

TEST_F(WorkspaceModelTest, RevealingSelectsAndExpandsThePath) {
    const QString zip = tree();
    WorkspaceModel::LoadOptions options;
    // Both a member to reveal and a selection are given. The reveal wins, so alpha.txt does not
    // end up selected.
    options.revealing = {"docs/guide/intro.txt"};
    options.selection = {"alpha.txt"};
    // loadAndWait takes its options by value and moves from its own copy, so the same object can
    // be changed and used again below.
    ASSERT_TRUE(loadAndWait(zip, options));
    EXPECT_EQ(model.directory(), "");  // the list layout keeps the root
    EXPECT_EQ(sorted(model.selected()), QStringList{"docs/guide/intro.txt"});
    EXPECT_EQ(sorted(model.browserPresentation().expanded), (QStringList{"docs", "docs/guide"}));
    EXPECT_EQ(model.browserPresentation().reveal, std::optional<QString>("docs/guide/intro.txt"));

    model.setMainLayout("grid");
    options.revealing = {"nowhere"};  // nothing to reveal: the selection, filtered
    // The selection is now the fallback, and it is filtered against the listing: alpha.txt stays,
    // while "gone" has no node and is left out.
    options.selection = {"alpha.txt", "gone"};
    ASSERT_TRUE(loadAndWait(zip, options));
    EXPECT_EQ(sorted(model.selected()), QStringList{"alpha.txt"});
    options.revealing = {"docs/guide/intro.txt"};
    ASSERT_TRUE(loadAndWait(zip, options));
    EXPECT_EQ(model.directory(), "docs/guide");  // other layouts show the parent
}
