// The open rules and the dispatcher as tables, with a scripted Shift key and
// recorded exits.
#include <gtest/gtest.h>

#include "ShellFixtures.h"
#include "window/WorkspaceController.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using namespace shelltest;
using Source = HalvernApp::OpenSource;

namespace {

// Writes to the process-wide defaults, so the value lasts until the next call or until TearDown
// removes it.
void setOpenAction(const QString& value) { Defaults::standard().setString("defaultOpenAction", value); }

class OpenRulesTest : public ::testing::Test {
protected:
    Shell shell;
    // Bound to the app that shell owns, so it must stay declared after shell: members are
    // initialized in order of declaration.
    RecordingApp& app = *shell.app;
    void SetUp() override {
        Defaults::standard().setBool("defaultMini", false);
        // The files really exist on disk in each test; a name left out here, such as gone.zip,
        // plays the missing file.
        for (const char* name : {"a.zip", "disk.dmg", "disc.ISO", "b.7z", "c.tar.gz", "notes.txt",
                                 "set.7z.001", "set.7z.002", "a.mp3"})
            shell.touch(name);
    }
    void TearDown() override { Defaults::standard().remove("defaultOpenAction"); }
};

}  // namespace

// An archive is extracted on opening only when it comes from the system source, the setting and
// Shift together ask for it, and it is not a disk image. Everything else is shown.
TEST_F(OpenRulesTest, BrowseOrExtractBySettingShiftSourceAndDiskImage) {
    struct Case {
        const char* action;
        bool shift;
        Source source;
        const char* file;
        bool extracts;
    };
    // The full product is 3 actions x 2 Shift states x 4 sources x 3 files, 72 cases, so no
    // combination is left to chance.
    std::vector<Case> cases;
    for (const char* action : {"browse", "extract", "unknown"})
        for (bool shift : {false, true})
            for (Source source : {Source::system, Source::home, Source::menu, Source::service})
                for (const char* file : {"a.zip", "disk.dmg", "disc.ISO"}) {
                    // Of the three files only a.zip is not a disk image; disc.ISO also checks that
                    // the upper-case extension is recognized.
                    const bool image = QString(file) != "a.zip";
                    // Shift inverts the setting: "extract" without Shift and "browse" with Shift
                    // both give true. "unknown" counts as "browse", so it too extracts only with
                    // Shift.
                    const bool wanted = (QString(action) == "extract") != shift;
                    cases.push_back(
                        {action, shift, source, file, source == Source::system && wanted && !image});
                }
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 shift=%2 %3 %4")
                         .arg(c.action)
                         .arg(c.shift)
                         .arg(sourceName(c.source), c.file)
                         .toStdString());
        setOpenAction(c.action);
        app.shift = c.shift;
        app.calls.clear();
        app.openFiles({shell.url(c.file)}, c.source);
        // Compares the whole list, so a second call would fail as well. Extraction shows as a
        // suffix: "show a.zip system extract" against "show a.zip system".
        EXPECT_EQ(app.calls, QStringList{QStringLiteral("show %1 %2%3")
                                             .arg(c.file, sourceName(c.source),
                                                  c.extracts ? QStringLiteral(" extract") : QString())});
    }
}

// Several files may shrink to one archive before the choice between a single window and a batch is
// made, so the number of URLs alone does not decide it.
TEST_F(OpenRulesTest, ReductionsBatchesAndMissingFiles) {
    struct Case {
        const char* name;
        const char* action;
        Source source;
        QStringList files;
        QStringList calls;
    };
    // In a batch line each archive is followed by its destination, and "-" means it is listed
    // without extraction. "gone.zip" alone is reported as missing, but inside a batch it is passed
    // on like the others.
    const std::vector<Case> cases = {
        {"two volumes of one set are one archive",
         "browse",
         Source::system,
         {"set.7z.002", "set.7z.001"},
         {"show set.7z.001 system"}},
        {"the same file twice", "browse", Source::system, {"a.zip", "./a.zip"}, {"show a.zip system"}},
        {"three archives extract into their own folders",
         "extract",
         Source::system,
         {"a.zip", "b.7z", "c.tar.gz"},
         {"batch a.zip->BASE b.7z->BASE c.tar.gz->BASE system"}},
        {"a disk image in a batch is only listed",
         "extract",
         Source::system,
         {"a.zip", "disk.dmg"},
         {"batch a.zip->BASE disk.dmg->- system"}},
        {"three archives from the home page are only listed",
         "extract",
         Source::home,
         {"a.zip", "b.7z", "c.tar.gz"},
         {"batch a.zip->- b.7z->- c.tar.gz->- home"}},
        {"a missing single archive", "browse", Source::system, {"gone.zip"}, {"missing gone.zip"}},
        {"a missing one in a batch is the batch's to report",
         "browse",
         Source::system,
         {"a.zip", "gone.zip"},
         {"batch a.zip->- gone.zip->- system"}},
        {"no type test: any file is opened", "browse", Source::menu, {"notes.txt"}, {"show notes.txt menu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setOpenAction(c.action);
        app.calls.clear();
        QList<QUrl> urls;
        // Joined by hand so that "./a.zip" reaches the app spelled differently from "a.zip" though
        // both name one file.
        for (const QString& f : c.files) urls << QUrl::fromLocalFile(shell.app->base + "/" + f);
        app.openFiles(urls, c.source);
        QStringList expected = c.calls;
        // An archive extracted in a batch goes into the folder that holds it.
        for (QString& line : expected) line.replace("BASE", shell.app->base);
        // The base folder is known only at run time, which is why the table holds BASE and the
        // rows are filled in just before the comparison.
        EXPECT_EQ(app.calls, expected);
    }
}

TEST_F(OpenRulesTest, ActionsDispatchAsTheTableSays) {
    // The quick and per-file compress rows depend on this format: it gives both the "zip" word and
    // the extension in "notes.zip".
    Defaults::standard().setString("defaultFormat", "zip");
    struct Case {
        const char* action;
        QStringList files;
        // The scripted answer of the folder chooser. Empty stands for no choice, and then
        // extractTo ends after "choose in BASE" with nothing extracted.
        std::optional<QString> chosen;
        QStringList calls;
    };
    const QString out = "OUT";
    // An explicit extractHere extracts a disk image too, unlike plain opening. Two volumes of one
    // set again count as one archive. For quick compression one input lends its name (notes.txt
    // gives notes.zip), while several share a fixed name; compressEach is handed the folder
    // instead of a file name.
    const std::vector<Case> cases = {
        {"browse", {"a.zip"}, {}, {"show a.zip service"}},
        {"browse", {"a.zip", "b.7z"}, {}, {"batch a.zip->- b.7z->- service"}},
        {"extractHere", {"disk.dmg"}, {}, {"extract disk.dmg->BASE"}},
        {"extractHere", {"a.zip", "b.7z"}, {}, {"batch a.zip->BASE b.7z->BASE service"}},
        {"extractTo", {"a.zip", "b.7z"}, {}, {"choose in BASE"}},
        {"extractTo",
         {"a.zip", "b.7z"},
         QString("OUT"),
         {"choose in BASE", "batch a.zip->OUT b.7z->OUT service"}},
        {"extractTo", {"a.zip"}, QString("OUT"), {"choose in BASE", "extract a.zip->OUT"}},
        {"extractHere", {"set.7z.001", "set.7z.002"}, {}, {"extract set.7z.001->BASE"}},
        {"compressOptions", {"notes.txt", "a.zip"}, {}, {"create notes.txt a.zip"}},
        {"compressQuick", {"notes.txt"}, {}, {"creation notes.txt -> notes.zip zip"}},
        {"compressQuick", {"notes.txt", "a.mp3"}, {}, {"creation notes.txt a.mp3 -> 归档.zip zip"}},
        {"compressEach", {"notes.txt", "a.mp3"}, {}, {"creation notes.txt a.mp3 -> BASE zip each"}},
        {"sendToBox", {"notes.txt"}, {}, {"box notes.txt"}},
        {"noSuchAction", {"notes.txt"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.action, c.files.join(' ')).toStdString());
        app.calls.clear();
        // The chooser answers with a full path inside the test folder, while the expected lines
        // carry only the short name OUT.
        app.chosenFolder = c.chosen ? std::optional<QString>(shell.path(*c.chosen)) : std::nullopt;
        QList<QUrl> urls;
        for (const QString& f : c.files) urls << shell.url(f);
        app.receive(c.action, urls);
        QStringList expected = c.calls;
        for (QString& line : expected) line.replace("BASE", shell.app->base);
        EXPECT_EQ(app.calls, expected);
    }
    // Nothing that is a file: nothing, for every action.
    app.calls.clear();
    // A web address is not a local file even when it ends in .zip. With an empty list extractTo
    // must not even ask for a folder, or "choose in" would be recorded.
    app.receive("browse", {QUrl("https://example.org/a.zip")});
    app.receive("extractTo", {});
    EXPECT_TRUE(app.calls.isEmpty());
}

// The split setting is on for all three formats, yet the tgz archive must still be created in one
// piece.
TEST_F(OpenRulesTest, QuickCompressSplitsOnlyZipAnd7zWhenAsked) {
    Defaults::standard().setBool("defaultSplit", true);
    for (const auto& [format, split] :
         std::vector<std::pair<QString, bool>>{{"zip", true}, {"7z", true}, {"tgz", false}}) {
        SCOPED_TRACE(format.toStdString());
        Defaults::standard().setString("defaultFormat", format);
        app.calls.clear();
        app.receive("compressQuick", {shell.url("notes.txt")});
        // Stops here when nothing was recorded, because front() needs a non-empty list.
        ASSERT_EQ(app.calls.size(), 1);
        // Compared with the flag in both directions: zip and 7z must end in " split 100", and tgz
        // must not.
        EXPECT_EQ(app.calls.front().endsWith(" split 100"), split) << app.calls.front().toStdString();
    }
    // TearDown removes only defaultOpenAction, so the settings this test changed are reset here.
    Defaults::standard().remove("defaultSplit");
    Defaults::standard().setString("defaultFormat", "zip");
}

// A drop is opened only if every item is an archive file. One other item turns the whole drop into
// a new archive, with the archives among its inputs in the dropped order.
TEST_F(OpenRulesTest, DropsOpenArchivesAndPackEverythingElse) {
    // The folder has an archive's extension, so a check of the name alone would open it; the two
    // rows with x.zip expect it to be packed.
    QDir().mkpath(shell.path("x.zip"));  // a folder named like an archive
    struct Case {
        const char* name;
        QStringList files;
        QStringList calls;
    };
    // Opened drops carry the home source, so a batch is listed with "-" and not extracted. An
    // empty drop records nothing.
    const std::vector<Case> cases = {
        {"two archives and a text file", {"a.zip", "b.7z", "notes.txt"}, {"create a.zip b.7z notes.txt"}},
        {"only archives", {"a.zip", "b.7z"}, {"batch a.zip->- b.7z->- home"}},
        {"one archive", {"a.zip"}, {"show a.zip home"}},
        {"a folder named x.zip", {"x.zip"}, {"create x.zip"}},
        {"an archive and a folder named x.zip", {"a.zip", "x.zip"}, {"create a.zip x.zip"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.calls.clear();
        QList<QUrl> urls;
        for (const QString& f : c.files) urls << shell.url(f);
        app.receiveDrop(urls);
        EXPECT_EQ(app.calls, c.calls);
    }
}

TEST_F(OpenRulesTest, CustomUrlsAreNeverOpenedAsFiles) {
    app.calls.clear();
    // Of the four arguments only the file URL may be opened. The two with the app's own scheme,
    // one malformed and one with a bad id, and the web address must leave no call.
    app.application({"orvane-halvern://handoff?id=not-a-uuid", "orvane-halvern:garbage",
                     shell.url("a.zip").toString(), "https://example.org/b.zip"});
    EXPECT_EQ(app.calls, QStringList{"show a.zip system"});
    app.calls.clear();
    // With no file beside it, a handoff with an invalid id must not fall back to opening anything.
    app.application({"orvane-halvern://handoff?id=x"});
    EXPECT_TRUE(app.calls.isEmpty());
}

TEST_F(OpenRulesTest, WindowsAreReusedOnlyWhenIdleAndWiredToTheRecentList) {
    WorkspaceController& first = app.makeWorkspace(false, false);
    EXPECT_TRUE(app.hasCreatedWorkspace);
    // Addresses are compared: the idle first window is handed back and switched to mini, and no
    // second one is created.
    EXPECT_EQ(&app.makeWorkspace(true, true), &first);
    EXPECT_TRUE(first.model().mini());
    EXPECT_EQ(app.windows.size(), 1u);
    EXPECT_TRUE(first.isLastWorkspace());
    // A busy window must not be taken over, so the next request has to create another.
    first.model().setBusy(QStringLiteral("work"));
    WorkspaceController& second = app.makeWorkspace(false, true);
    EXPECT_NE(&second, &first);
    // While two windows are open neither counts as the last one; closing the second below makes
    // the first the last again.
    EXPECT_FALSE(first.isLastWorkspace());
    EXPECT_FALSE(second.isLastWorkspace());
    first.model().setBusy(std::nullopt);
    // Opening and renaming reach the recent list through the wired hooks.
    first.model().onOpened(shell.path("a.zip"));
    EXPECT_EQ(shell.history->entries().front().id(), shell.path("a.zip"));
    // Renaming an archive that is not in the recent list must not add it: the list keeps its one
    // entry.
    first.model().onRenamed(shell.path("other.zip"), shell.path("other2.zip"));
    EXPECT_EQ(shell.history->entries().size(), 1u);
    // Renaming a listed archive replaces its entry, so the count stays 1 and the front entry has
    // the new path.
    first.model().onRenamed(shell.path("a.zip"), shell.path("renamed.zip"));
    ASSERT_EQ(shell.history->entries().size(), 1u);
    EXPECT_EQ(shell.history->entries().front().id(), shell.path("renamed.zip"));
    // The rename must not be taken for the user removing an entry, so no removal may be on record.
    EXPECT_FALSE(shell.history->removal());
    // A closed window leaves the list.
    second.onClose();
    EXPECT_EQ(app.windows.size(), 1u);
    EXPECT_TRUE(first.isLastWorkspace());
}
