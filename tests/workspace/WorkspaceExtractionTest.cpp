// Extraction from the window: what is extracted, where to, what happens to
// the original archive and to the window afterwards. Real archives, the real
// worker, a scripted presenter for the questions and panels.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdlib>

#include "LayoutFixtures.h"
#include "MemberFixtures.h"
#include "foundation/Defaults.h"
#include "foundation/SystemErrors.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using layout::file;
using layout::listing;
using members::MemberModelTest;

namespace {

// Real archives are extracted from source to destination, two separate folders, so a result beside
// the archive cannot be taken for one in the chosen folder. The data home is redirected, which
// keeps trashed files inside the test's own directory.
class WorkspaceExtractionTest : public MemberModelTest {
protected:
    void SetUp() override {
        MemberModelTest::SetUp();
        // The Trash of this test: a private data home.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        // qgetenv gives an empty value both for an unset and for an empty variable, so the
        // difference is recorded separately for TearDown.
        hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QDir(dir.path()).filePath("data").toUtf8());
        QDir().mkpath(QDir(dir.path()).filePath("data"));
        source = QDir(dir.path()).filePath("src");
        destination = QDir(dir.path()).filePath("dest");
        QDir().mkpath(source);
        QDir().mkpath(destination);
        // The archive holds two files called x.txt in different folders, which clash as soon as
        // both are selected and placed side by side, and several items at its root, which need a
        // wrapping folder.
        zip = layout::makeArchive(source, "photos.zip",
                                  {file("a/x.txt", "from a"), file("b/x.txt", "from b"),
                                   file("docs/readme.txt", "r"), file("top.txt", "top")});
    }
    // The environment belongs to the whole process, so the variable is restored, or unset if it
    // did not exist, before the next test.
    void TearDown() override {
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
        MemberModelTest::TearDown();
    }

    // Extracts and waits; returns the published paths given to the completion
    // (or, without one, what was revealed).
    void extractAndWait(bool selectionOnly, std::optional<QString> to = std::nullopt, bool ask = false,
                        std::function<void(std::vector<QString>)> completion = {}) {
        model.extract(selectionOnly, std::move(to), ask, std::move(completion));
        // ASSERT_TRUE needs a function returning void, which is why results are read from the
        // fixture's records and not from a return value.
        ASSERT_TRUE(idle());
    }
    QString in(const QString& relative) const { return QDir(destination).filePath(relative); }
    // The freedesktop trash keeps the files under Trash/files and a matching .trashinfo record
    // under Trash/info, both below the data home.
    QString trashFiles() const { return QDir(dir.path()).filePath("data/Trash/files"); }

    QByteArray savedDataHome;
    bool hadDataHome = false;
    QString source;
    QString destination;
    QString zip;
};

}  // namespace

// Four extractions in a row meet names that are already taken. Nothing on disk may be overwritten,
// so each result gets the next free number.
TEST_F(WorkspaceExtractionTest, SelectionFolderAndAllIntoADestinationWithClashingNames) {
    ASSERT_TRUE(loadAndWait(zip));
    // This file and the two folders below occupy the names the results would otherwise take:
    // x.txt, docs and photos.
    layout::writeFile(in("x.txt"), "mine");
    QDir().mkpath(in("docs"));
    QDir().mkpath(in("photos"));

    // A single member is extracted under its own name without the folder a. x.txt is taken, so it
    // becomes "x 2.txt", with the number before the extension.
    model.setSelected({"a/x.txt"});
    extractAndWait(true, destination);
    model.setSelected({"docs"});
    extractAndWait(true, destination);
    // Several items get a wrapping folder named after the archive. photos is taken, so it is
    // "photos 2", and the second x.txt inside it becomes "x 2.txt".
    model.setSelected({"a/x.txt", "b/x.txt"});
    extractAndWait(true, destination);
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();
    EXPECT_EQ(controller.closed, 0) << "a selection never closes the window";

    // The whole archive keeps its folder structure. photos and "photos 2" both exist by now, which
    // leads to "photos 3".
    extractAndWait(false, destination);
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();

    EXPECT_EQ(controller.scheduled.count("解压 photos.zip"), 4);
    ASSERT_EQ(revealed.size(), 4u);
    EXPECT_EQ(revealed[0], QStringList{in("x 2.txt")});
    EXPECT_EQ(revealed[1], QStringList{in("docs 2")});
    EXPECT_EQ(revealed[2], QStringList{in("photos 2")});
    EXPECT_EQ(revealed[3], QStringList{in("photos 3")});
    EXPECT_EQ(layout::contentOf(in("x.txt")), "mine");
    EXPECT_EQ(layout::contentOf(in("x 2.txt")), "from a");
    EXPECT_EQ(listing(in("docs 2")), QStringList{"readme.txt"});
    EXPECT_EQ(listing(in("photos 2")), (QStringList{"x 2.txt", "x.txt"}));
    EXPECT_EQ(listing(in("photos 3")),
              (QStringList{"a/", "a/x.txt", "b/", "b/x.txt", "docs/", "docs/readme.txt", "top.txt"}));
    EXPECT_EQ(controller.closed, 1) << "a whole extraction closes the window";
    // Nothing of the stages is left.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"docs", "docs 2", "photos", "photos 2", "photos 3", "x 2.txt", "x.txt"}));
}

TEST_F(WorkspaceExtractionTest, AFailureLeavesNothingInTheDestinationAndIsReported) {
    const QString linked =
        layout::makeArchive(source, "linked.zip",
                            {file("top.txt", "t"), file("dir/f"), layout::linkEntry("dir/up", "../top.txt")});
    ASSERT_TRUE(loadAndWait(linked));
    layout::writeFile(in("existing"), "e");
    // Rearranged beside top.txt, the link would point above the wrapping folder.
    model.setSelected({"dir/up", "top.txt"});
    // The link ../top.txt is valid inside dir. Flattened, up and top.txt lie together in the
    // wrapping folder, and the same link would lead out of it.
    extractAndWait(true, destination);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, "解压 linked.zip失败");
    EXPECT_EQ(services.errors[0].second, "重新整理后的链接指向结果目录以外：up");
    // The file from before is still there and nothing was added, so neither finished items nor a
    // stage remain from the failed attempt.
    EXPECT_EQ(listing(destination), QStringList{"existing"});
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(controller.closed, 0);
}

TEST_F(WorkspaceExtractionTest, CompletionTakesTheResultInsteadOfRevealAndClose) {
    ASSERT_TRUE(loadAndWait(zip));
    std::vector<QString> delivered;
    int calls = 0;
    // A caller that passes a completion takes charge of what follows, so the window neither
    // reveals the result nor closes itself.
    extractAndWait(false, destination, false, [&](std::vector<QString> urls) {
        ++calls;
        delivered = std::move(urls);
    });
    EXPECT_EQ(calls, 1);
    // The destination is empty in this test, so the folder keeps its plain name without a number.
    EXPECT_EQ(delivered, std::vector<QString>{in("photos")});
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(controller.closed, 0);
}

TEST_F(WorkspaceExtractionTest, NothingPublishedRevealsNothingAndKeepsTheWindow) {
    // Both entries are macOS metadata, which the extraction leaves out, so it succeeds with an
    // empty result.
    const QString meta =
        layout::makeArchive(source, "meta.zip", {file("__MACOSX/._a", "m"), file(".DS_Store", "d")});
    ASSERT_TRUE(loadAndWait(meta));
    // Set to ask so that the missing question below means something: with nothing extracted, the
    // original must not be offered for removal.
    Defaults::standard().setString("afterExtract", "ask");
    extractAndWait(false, destination);
    Defaults::standard().remove("afterExtract");
    EXPECT_TRUE(services.errors.empty()) << errorsText().toStdString();
    EXPECT_TRUE(listing(destination).isEmpty());
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_EQ(controller.closed, 0);
}

TEST_F(WorkspaceExtractionTest, RevealAndAutoCloseFollowTheirSettings) {
    ASSERT_TRUE(loadAndWait(zip));
    Defaults::standard().setBool("revealExtracted", false);
    Defaults::standard().setBool("autoCloseAfterExtract", false);
    extractAndWait(false, destination);
    // Both settings are off, so an extraction that normally reveals and closes does neither, yet
    // the files are still written.
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(controller.closed, 0);
    EXPECT_TRUE(QFileInfo(in("photos")).isDir());
    Defaults::standard().remove("revealExtracted");
    Defaults::standard().remove("autoCloseAfterExtract");
}

TEST_F(WorkspaceExtractionTest, EmptySelectionOrNoArchiveDoesNothing) {
    // Called directly instead of through extractAndWait, because the check right after it has to
    // see that no operation was started at all.
    model.extract(false, destination);  // nothing open
    EXPECT_FALSE(model.busy());
    ASSERT_TRUE(loadAndWait(zip));
    model.setSelected({});
    model.extract(true, destination);
    EXPECT_FALSE(model.busy());
    // The one entry is the load, so neither of the two refused extractions reached the controller.
    EXPECT_EQ(controller.scheduled, QStringList{"读取压缩包"});
}

// Walks through the ways a destination is chosen. The same member is extracted each time, so the
// numbers on top.txt show how often a folder was used.
TEST_F(WorkspaceExtractionTest, DestinationFromTheSettingOrAPrompt) {
    ASSERT_TRUE(loadAndWait(zip));
    model.setSelected({"top.txt"});

    // "beside": the archive's own folder.
    Defaults::standard().setString("extractTarget", "beside");
    extractAndWait(true);
    EXPECT_EQ(layout::contentOf(QDir(source).filePath("top.txt")), "top");

    // "custom" with a path: used as it is, even when it does not exist.
    Defaults::standard().setString("extractTarget", "custom");
    Defaults::standard().setString("extractCustomPath", in("custom"));
    QDir().mkpath(in("custom"));
    extractAndWait(true);
    EXPECT_TRUE(QFileInfo::exists(in("custom/top.txt")));
    // A custom folder that does not exist is reported as an error and not created, and no panel
    // opens to ask for another one.
    Defaults::standard().setString("extractCustomPath", in("missing"));
    extractAndWait(true);
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].second, "无法在“" + in("missing") + "”中完成解压：没有那个文件或目录");
    EXPECT_TRUE(presenter->openPanels.isEmpty());

    // "custom" without a path: a prompt with no starting folder.
    Defaults::standard().setString("extractCustomPath", "");
    presenter->answerOpenPanel({QUrl::fromLocalFile(in("custom"))});
    // The custom folder already holds top.txt from the setting above, so this copy becomes "top
    // 2.txt".
    extractAndWait(true);
    ASSERT_EQ(presenter->openPanels.size(), 1);
    EXPECT_FALSE(presenter->openPanels[0].directory.has_value());
    EXPECT_EQ(presenter->openPanels[0].prompt, "解压到此处");
    EXPECT_TRUE(QFileInfo::exists(in("custom/top 2.txt")));

    // Any other value asks, starting beside the archive; cancelling does nothing.
    Defaults::standard().setString("extractTarget", "somewhere");
    presenter->answerOpenPanel({});
    // The number of scheduled operations is noted, so a cancelled panel can be shown to have
    // started none.
    const int before = int(controller.scheduled.size());
    model.extract(true);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(int(controller.scheduled.size()), before);
    ASSERT_EQ(presenter->openPanels.size(), 2);
    // The panel starts in the archive's folder here, while the custom setting without a path gives
    // no starting folder.
    EXPECT_EQ(presenter->openPanels[1].directory, QUrl::fromLocalFile(source));

    // `ask` prompts whatever the setting says; `to` wins over both.
    Defaults::standard().setString("extractTarget", "beside");
    presenter->answerOpenPanel({QUrl::fromLocalFile(destination)});
    // The setting would go beside the archive without asking. The third panel shows that ask
    // overrides it.
    extractAndWait(true, std::nullopt, true);
    EXPECT_EQ(presenter->openPanels.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(in("top.txt")));
    // With an explicit folder the panel count stays at three although ask is set. The file is the
    // third in that folder, hence "top 3.txt".
    extractAndWait(true, in("custom"), true);
    EXPECT_EQ(presenter->openPanels.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(in("custom/top 3.txt")));
}

TEST_F(WorkspaceExtractionTest, DownloadsIsTheUsersDownloadsFolder) {
    ASSERT_TRUE(loadAndWait(zip));
    const QString downloads = QDir(dir.path()).filePath("Downloads here");
    QDir().mkpath(downloads);
    // user-dirs.dirs is the freedesktop file that names the user's folders. The folder name used
    // here contains a space, so the quoted value has to be read whole.
    const QString userDirs = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("user-dirs.dirs");
    layout::writeFile(userDirs, "XDG_DOWNLOAD_DIR=\"" + downloads.toUtf8() + "\"\n");
    Defaults::standard().setString("extractTarget", "downloads");
    model.setSelected({"top.txt"});
    extractAndWait(true);
    // Removed before the check, so the file does not linger for later tests even if the
    // expectation fails.
    QFile::remove(userDirs);
    EXPECT_TRUE(QFileInfo::exists(QDir(downloads).filePath("top.txt"))) << errorsText().toStdString();
}

TEST_F(WorkspaceExtractionTest, MissingDownloadsFolderIsMadeOrItsFailureSaid) {
    ASSERT_TRUE(loadAndWait(zip));
    Defaults::standard().setString("extractTarget", "downloads");
    const QString userDirs = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("user-dirs.dirs");
    // folder goes into user-dirs.dirs as the download folder, and made says whether the extraction
    // is expected to create it.
    struct Case {
        const char* name;
        QString folder;   // the download folder user-dirs.dirs names
        QString blocker;  // a plain file made first, or none
        bool made;
    };
    const QString base = dir.path();
    // In the first case neither disk nor Fetched exists, so both levels have to be made. In the
    // second, plain is a regular file, so creating a folder below it fails with ENOTDIR.
    const Case cases[] = {
        {"missing, with a missing parent", base + "/disk/Fetched", {}, true},
        {"a file in the parent's place", base + "/plain/Fetched", base + "/plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors gather over the loop, so they are cleared to make the counts below apply to one
        // case at a time.
        services.errors.clear();
        if (!c.blocker.isEmpty()) layout::writeFile(c.blocker, "a file");
        layout::writeFile(userDirs, "XDG_DOWNLOAD_DIR=\"" + c.folder.toUtf8() + "\"\n");
        model.setSelected({"top.txt"});
        extractAndWait(true);
        if (c.made) {
            QFile extracted(QDir(c.folder).filePath("top.txt"));
            ASSERT_TRUE(extracted.open(QIODevice::ReadOnly)) << errorsText().toStdString();
            EXPECT_EQ(extracted.readAll(), "top");
            EXPECT_TRUE(services.errors.empty()) << errorsText().toStdString();
        } else {
            ASSERT_EQ(services.errors.size(), 1u);
            EXPECT_EQ(services.errors.front().first, "解压 photos.zip失败");
            // The message names the folder that could not be made and adds the system's reason, so
            // it differs from the error for a missing destination.
            EXPECT_EQ(services.errors.front().second,
                      "无法创建下载文件夹“" + c.folder + "”：" + halvern::systemErrorText(ENOTDIR));
            // The file in the way must not be replaced to make room for the folder.
            EXPECT_TRUE(QFileInfo(c.blocker).isFile());
        }
    }
    QFile::remove(userDirs);
}

// The archive on disk still lacks the pending edits, so offering to trash it or closing the window
// could lose them.
TEST_F(WorkspaceExtractionTest, PendingEditsExtractTheWorkingCopyWithoutQuestionOrClose) {
    ASSERT_TRUE(loadAndWait(zip));
    // The working copy keeps the archive's name.
    const QString copy = layout::makeArchive(QDir(dir.path()).filePath("work"), "photos.zip",
                                             {file("edited.txt", "new"), file("top.txt")});
    // The draft is set directly and its copy has other members than the archive, so the listing
    // shows which of the two files was extracted.
    model.setDraft(ArchiveDraft{zip, copy, {}});
    Defaults::standard().setString("afterExtract", "ask");
    // The folder is still called photos, because the working copy keeps the archive's file name.
    extractAndWait(false, destination);
    Defaults::standard().remove("afterExtract");
    EXPECT_EQ(listing(in("photos")), (QStringList{"edited.txt", "top.txt"}));
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_EQ(controller.closed, 0);
    EXPECT_TRUE(QFileInfo::exists(zip));
    model.setDraft(std::nullopt);
}

TEST_F(WorkspaceExtractionTest, AfterExtractTrashMovesTheOriginalToTheTrash) {
    ASSERT_TRUE(loadAndWait(zip));
    // With this value the original is moved without a question, after the extraction has
    // succeeded.
    Defaults::standard().setString("afterExtract", "trash");
    extractAndWait(false, destination);
    Defaults::standard().remove("afterExtract");
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_TRUE(QFileInfo::exists(QDir(trashFiles()).filePath("photos.zip")));
    // The record is what lets a file manager restore the file to its old place, so moving the file
    // alone would not be enough.
    EXPECT_TRUE(QFileInfo::exists(QDir(dir.path()).filePath("data/Trash/info/photos.zip.trashinfo")));
    EXPECT_TRUE(QFileInfo(in("photos")).isDir());
}

TEST_F(WorkspaceExtractionTest, AfterExtractAskOffersToKeepOrTrashOncePerWholeExtraction) {
    ASSERT_TRUE(loadAndWait(zip));
    Defaults::standard().setString("afterExtract", "ask");
    presenter->answerAlert(kFirstButtonResponse);  // "保留原包"
    extractAndWait(false, destination);
    ASSERT_EQ(presenter->alerts.size(), 1);
    // A reference into the list of alerts, used only up to the next extraction, which may add to
    // the list and move its storage.
    const AlertRequest& question = presenter->alerts[0];
    EXPECT_EQ(question.messageText, "解压完成");
    EXPECT_EQ(question.informativeText, "如何处理原压缩包“photos.zip”？");
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.buttons[0].title, "保留原包");
    EXPECT_EQ(question.buttons[1].title, "移到回收站");
    EXPECT_TRUE(QFileInfo::exists(zip));

    // A selection never asks.
    model.setSelected({"top.txt"});
    extractAndWait(true, destination);
    // The count is unchanged although the setting is still ask, because a selection leaves part of
    // the archive behind.
    EXPECT_EQ(presenter->alerts.size(), 1);

    // Button responses count up from the first, so adding one picks the second button.
    presenter->answerAlert(kFirstButtonResponse + 1);  // "移到回收站"
    extractAndWait(false, destination);
    Defaults::standard().remove("afterExtract");
    EXPECT_EQ(presenter->alerts.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(zip));
    EXPECT_TRUE(QFileInfo::exists(QDir(trashFiles()).filePath("photos.zip")));
}

// Loading needs no password, since ZIP encryption leaves member names readable. The question comes
// with the extraction.
TEST_F(WorkspaceExtractionTest, EncryptedArchiveAsksForItsPasswordAndKeepsIt) {
    const QString locked = layout::makeArchive(source, "locked.zip", {file("s.txt", "secret")}, "pw");
    ASSERT_TRUE(loadAndWait(locked));
    // Answers are used in order. The wrong one leads to a second prompt marked as a retry, which
    // gives false and then true below.
    services.answers = {PasswordAnswer{"wrong", false}, PasswordAnswer{"pw", false}};
    model.setSelected({"s.txt"});
    extractAndWait(true, destination);
    EXPECT_TRUE(services.errors.empty()) << errorsText().toStdString();
    EXPECT_EQ(layout::contentOf(in("s.txt")), "secret");
    // The model keeps the answer that worked and not the first one, so later operations can use
    // it.
    EXPECT_EQ(model.password, std::optional<QString>("pw"));
    EXPECT_EQ(services.promptRetries, (std::vector<bool>{false, true}));
}

TEST_F(WorkspaceExtractionTest, QuickExtractTakesTheSelectionBesideTheArchive) {
    ASSERT_TRUE(loadAndWait(zip));
    Defaults::standard().setString("extractTarget", "beside");
    model.setSelected({"docs/readme.txt"});
    // Takes no destination, so the extractTarget setting decides. As with other selections, the
    // window stays open.
    model.quickExtractSelection();
    ASSERT_TRUE(idle());
    EXPECT_EQ(layout::contentOf(QDir(source).filePath("readme.txt")), "r");
    EXPECT_EQ(controller.closed, 0);
}

TEST_F(WorkspaceExtractionTest, AllVolumesOfASplitArchiveGoToTheTrashTogether) {
    // Random content so the volumes really split.
    QByteArray noise;
    // The bytes are computed, so they are the same in each run: i = 1 gives 7919 % 251 = 138.
    // Stored without compression, 6000 bytes need at least three volumes of 2 KiB.
    for (int i = 0; i < 6000; ++i) noise.append(char((i * 7919 + i / 13) % 251));
    const QString staging = QDir(dir.path()).filePath("split-src");
    layout::makeTree(staging, {file("one.bin", noise), file("two.txt", "two")});
    ASSERT_EQ(fixtures::runTool("7zz",
                                {"a", "-t7z", "-bd", "-mx=0", "-v2k", QDir(source).filePath("backup.7z"),
                                 "one.bin", "two.txt"},
                                staging),
              0);
    const QStringList volumes = QDir(source).entryList({"backup.7z.*"}, QDir::Files, QDir::Name);
    ASSERT_GE(volumes.size(), 2);
    // Opening the first volume stands for the whole set, and the other volumes are found from it.
    const QString first = QDir(source).filePath("backup.7z.001");
    ASSERT_TRUE(loadAndWait(first)) << errorsText().toStdString();
    Defaults::standard().setString("afterExtract", "trash");
    extractAndWait(false, destination);
    Defaults::standard().remove("afterExtract");
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();
    // The result folder is called backup, so both the volume number and the 7z extension are
    // dropped from backup.7z.001.
    EXPECT_EQ(listing(in("backup")), (QStringList{"one.bin", "two.txt"}));
    EXPECT_EQ(layout::contentOf(in("backup/one.bin")), noise);
    EXPECT_TRUE(QDir(source).entryList({"backup.7z.*"}, QDir::Files).isEmpty());
    // Sorted by name like the list taken before the extraction, so the two can be compared
    // directly. Leaving one volume behind would make the rest of the set useless.
    QStringList trashed = QDir(trashFiles()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(trashed, volumes);
}
