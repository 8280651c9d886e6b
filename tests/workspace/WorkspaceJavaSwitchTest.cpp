// The switch between the file browser and the JAR view, and revealing a
// member in the file browser, on a real JAR listing with a scripted session.
#include <gtest/gtest.h>

#include "LayoutFixtures.h"
#include "MemberFixtures.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using layout::file;
using members::FakeJavaSession;
using members::MemberModelTest;

namespace {

// The test and the model share one fake session object, so a field set on session in a test is
// what the model reads on its next call, and what the model does to the session can be read back
// from the same fields.
class WorkspaceJavaSwitchTest : public MemberModelTest {
protected:
    void SetUp() override {
        MemberModelTest::SetUp();
        session = std::make_shared<FakeJavaSession>();
        // The factory is replaced before the archive is loaded, because the session is made for
        // the listing; the last assertion of the set-up checks that the model really holds this
        // one.
        workspaceServices().makeJavaSession = [this](const QString&, const QStringList&,
                                                     std::optional<bool>) { return session; };
        const QString jar =
            layout::makeArchive(dir.path(), "app.jar",
                                {file("com/acme/App.class"), file("com/acme/util/Tool.class"),
                                 file("config/app.yml"), file("readme.txt"), file("lib/x.jar")});
        ASSERT_TRUE(loadAndWait(jar));
        ASSERT_EQ(model.java(), session);
    }
    std::shared_ptr<FakeJavaSession> session;
};

}  // namespace

TEST_F(WorkspaceJavaSwitchTest, NoChangeWhenAlreadyThereOrWhileTheReaderShowsAPage) {
    model.setSelected({"readme.txt"});
    model.switchJava(false);  // already the file browser
    // hoverDismissed is the witness for a real switch: it stays at 0 through the refused calls and
    // reaches 1 only when the view changes.
    EXPECT_EQ(controller.hoverDismissed, 0);
    session->readerPage = true;
    model.switchJava(true);
    EXPECT_FALSE(session->browsing_);
    EXPECT_EQ(controller.hoverDismissed, 0);
    // readerPage is put back before classes is cleared, so the second refusal can only come from
    // the missing classes.
    session->readerPage = false;
    session->classes = false;
    model.switchJava(true);
    EXPECT_FALSE(session->browsing_);
    session->classes = true;
    model.switchJava(true);
    EXPECT_TRUE(session->browsing_);
    EXPECT_EQ(controller.hoverDismissed, 1);
}

TEST_F(WorkspaceJavaSwitchTest, LeavingWithNothingSelectedGivesTheFileBrowserItsSelectionBack) {
    model.setSelected({"readme.txt", "config/app.yml"});
    model.switchJava(true);
    EXPECT_EQ(session->fileSelection_, (QSet<QString>{"readme.txt", "config/app.yml"}));
    EXPECT_EQ(model.selected(), (QSet<QString>{"readme.txt", "config/app.yml"}));
    // With an empty selection there is no member to carry over, so the two paths handed to the
    // session on entry are selected again.
    model.setSelected({});
    model.switchJava(false);
    EXPECT_FALSE(session->browsing_);
    EXPECT_TRUE(session->leftWithoutSelection_);
    EXPECT_EQ(model.selected(), (QSet<QString>{"readme.txt", "config/app.yml"}));

    // Back into the JAR view without any change in between: it starts empty.
    model.switchJava(true);
    EXPECT_TRUE(model.selected().isEmpty());
    // A changed file selection is kept instead.
    model.switchJava(false);
    model.setSelected({"lib/x.jar"});
    model.switchJava(true);
    EXPECT_EQ(model.selected(), QSet<QString>{"lib/x.jar"});
}

TEST_F(WorkspaceJavaSwitchTest, LeavingWithOneClassRevealsIt) {
    model.setMainLayout("list");
    // The list is rooted at config, so the class selected later lies outside its top folder and
    // cannot be shown without moving.
    model.navigate("config", true);
    model.switchJava(true);
    session->query_ = "App";
    model.updateSearchQuery("yml");  // a file-browser search that does not show the class
    model.setSelected({"com/acme/util/Tool.class"});
    // The id is taken just before leaving, so a different id afterwards shows that the browser was
    // given a new presentation.
    const QUuid before = model.browserPresentation().id;
    model.switchJava(false);
    EXPECT_FALSE(session->leftWithoutSelection_);
    EXPECT_EQ(model.query(), "");
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(model.selected(), QSet<QString>{"com/acme/util/Tool.class"});
    // Its folder lies outside the list's top folder: the list starts at the top.
    EXPECT_EQ(model.directory(), "");
    // Each folder above the class is expanded, from the top down: com, com/acme and com/acme/util,
    // but not the class itself.
    EXPECT_EQ(model.browserPresentation().expanded, (QSet<QString>{"com", "com/acme", "com/acme/util"}));
    EXPECT_EQ(model.browserPresentation().reveal, std::optional<QString>("com/acme/util/Tool.class"));
    EXPECT_NE(model.browserPresentation().id, before);
}

TEST_F(WorkspaceJavaSwitchTest, LeavingWithSeveralSelectedRevealsNothing) {
    model.switchJava(true);
    model.setSelected({"com/acme/App.class", "com/acme/util/Tool.class"});
    // Two classes give no single target to scroll to, so the selection is carried over while the
    // presentation keeps its id and has no reveal.
    const auto before = model.browserPresentation();
    model.switchJava(false);
    EXPECT_EQ(model.selected(), (QSet<QString>{"com/acme/App.class", "com/acme/util/Tool.class"}));
    EXPECT_EQ(model.browserPresentation().id, before.id);
    EXPECT_FALSE(model.browserPresentation().reveal.has_value());
}

TEST_F(WorkspaceJavaSwitchTest, LeavingWithTheSelectionTheFileBrowserHadMovesNothing) {
    // One member is selected on leaving, as in the test that reveals a class, but it is the same
    // one the file browser had on entry, so there is nothing to reveal.
    model.setSelected({"readme.txt"});
    model.switchJava(true);
    const auto before = model.browserPresentation();
    model.switchJava(false);
    EXPECT_EQ(model.browserPresentation().id, before.id);
    EXPECT_EQ(model.selected(), QSet<QString>{"readme.txt"});
}

TEST_F(WorkspaceJavaSwitchTest, EnteringClearsAJarSearchThatHidesTheSelectedMember) {
    session->query_ = "Tool";
    // matched lists the members the JAR search shows. Tool.class is in it, so the search may stay;
    // App.class, selected further down, is not.
    session->matched = {"com/acme/util/Tool.class"};
    model.setSelected({"com/acme/util/Tool.class"});
    model.switchJava(true);
    EXPECT_TRUE(session->filters.isEmpty());
    model.switchJava(false);
    model.setSelected({"com/acme/App.class"});
    model.switchJava(true);
    // filters records the search texts handed to the session: the single entry comes from the
    // second entry into the view, the first one added none.
    EXPECT_EQ(session->filters, QStringList{""});
}

TEST_F(WorkspaceJavaSwitchTest, AnExplicitRevealAlwaysClearsTheSearch) {
    model.switchJava(true);
    model.updateSearchQuery("App");
    // Without results here the cleared query below would prove nothing.
    ASSERT_TRUE(model.hasSearchResults());
    model.switchJava(false, QStringLiteral("com/acme/App.class"));  // the member is among the results
    EXPECT_EQ(model.query(), "");
    EXPECT_EQ(model.selected(), QSet<QString>{"com/acme/App.class"});

    // A reveal that is not explicit keeps a search that shows the member.
    model.updateSearchQuery("App");
    model.revealJavaItemInFiles(node("com/acme/App.class"), false);
    EXPECT_EQ(model.query(), "App");
    // Keeping the search does not suppress the reveal: the member is still asked for, within the
    // results.
    EXPECT_EQ(model.browserPresentation().reveal, std::optional<QString>("com/acme/App.class"));
}

TEST_F(WorkspaceJavaSwitchTest, RevealInTheGridAndColumnLayouts) {
    model.setMainLayout("columns");
    model.revealJavaItemInFiles(node("com/acme/util"), true);
    EXPECT_EQ(model.directory(), "com/acme/util");  // a folder opens itself
    model.revealJavaItemInFiles(node("com/acme/App.class"), true);
    EXPECT_EQ(model.directory(), "com/acme");  // a file opens its parent
    model.setMainLayout("grid");
    // In the grid a folder is not opened but selected inside its parent, so com/acme/util leads to
    // com/acme, where the columns layout went into the folder.
    model.revealJavaItemInFiles(node("com/acme/util"), true);
    EXPECT_EQ(model.directory(), "com/acme");
    EXPECT_EQ(model.selected(), QSet<QString>{"com/acme/util"});
}

TEST_F(WorkspaceJavaSwitchTest, RevealInTheListKeepsATopFolderThatHoldsTheMember) {
    model.setMainLayout("list");
    model.navigate("com", true);
    model.revealJavaItemInFiles(node("com/acme/util/Tool.class"), false);
    EXPECT_EQ(model.directory(), "com");
    // com is the top folder of the list and needs no expanding, so the set starts one level below
    // it, at com/acme.
    EXPECT_EQ(model.browserPresentation().expanded, (QSet<QString>{"com/acme", "com/acme/util"}));
}
