// Member activation, nested archives and materialisation on real archives
// through the real worker: folders, nested archives three formats deep, the
// depth limit, members that could run code, the materialisation cache and
// the JAR reader's members.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "LayoutFixtures.h"
#include "MemberFixtures.h"
#include "foundation/Defaults.h"
#include "workspace/extraction/ExtractionLayout.h"
#include "workspace/model/WorkspaceModel.h"

using namespace halvern;
using layout::file;
using members::FakeJavaSession;
using members::MemberModelTest;

namespace {

// lstat describes the entry at the path itself and does not follow a symbolic link, so the bits
// are those of the file that was written there. Callers mask them with 0100 for the owner's
// execute bit or 0111 for all three.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

// Encodes a small image in memory, so photo.png gets content that fits its name without an image
// file on disk.
QByteArray pngBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds on the model, recorders and temporary folder of the base fixture. Archives are made in
// subfolders, so a test can look at what an extraction wrote in one place without finding the
// parts it was built from.
class WorkspaceMembersTest : public MemberModelTest {
protected:
    // Activates a member by path and waits until the window is idle again.
    void activateAndWait(const QString& path) {
        ArchiveNode* target = node(path);
        // An ASSERT in here leaves only this helper; the calling test records the failure and goes
        // on. Tests therefore assert again themselves where later lines depend on the outcome.
        ASSERT_NE(target, nullptr) << path.toStdString();
        model.activate(target);
        ASSERT_TRUE(idle());
    }
    QString folder(const QString& name) {
        const QString path = QDir(dir.path()).filePath(name);
        // mkpath creates missing parents and also succeeds when the folder is already there, so
        // the same name may be asked for repeatedly.
        QDir().mkpath(path);
        return path;
    }
};

}  // namespace

TEST_F(WorkspaceMembersTest, AFolderIsEnteredWithoutExtracting) {
    const QString zip = layout::makeArchive(folder("src"), "f.zip", {file("docs/a.txt"), file("b.txt")});
    ASSERT_TRUE(loadAndWait(zip));
    activateAndWait("docs");
    EXPECT_EQ(model.directory(), "docs");
    EXPECT_EQ(model.backTrail.size(), 1u);
    // operations counts the operations started under the given title, so 0 means that entering the
    // folder never went to an extraction.
    EXPECT_EQ(operations("提取文件"), 0);
}

TEST_F(WorkspaceMembersTest, NestedZipInsideATarGzAndA7zInsideThat) {
    const QString work = folder("build");
    // The archives are built from the inside out, because each layer stores the finished bytes of
    // the one below it as a member.
    const QString inner = layout::makeArchive(
        work, "inner.7z", {file("deep/deep.txt", "innermost"), file("notes.md", "# notes")});
    const QString middle = layout::makeArchive(
        work, "middle.zip", {file("m.txt", "middle"), file("inner.7z", layout::contentOf(inner))});
    // The outer archive gets a folder of its own. What is extracted beside it can then be checked
    // there, apart from the copies of middle.zip and inner.7z in build.
    const QString home = folder("home");
    const QString outer = layout::makeArchive(
        home, "outer.tar.gz", {file("pack/middle.zip", layout::contentOf(middle)), file("o.txt")});
    ASSERT_TRUE(loadAndWait(outer));

    activateAndWait("pack/middle.zip");
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();
    // Each layer entered adds one record to parents: the archive that was left, the member path
    // through which the next one was entered, and a stamp of the file's state, here its size on
    // disk.
    ASSERT_EQ(model.parents.size(), 1u);
    EXPECT_EQ(model.parents[0].url, outer);
    EXPECT_EQ(model.parents[0].childPath, "pack/middle.zip");
    EXPECT_EQ(model.parents[0].stamp.size, std::optional<int64_t>(QFileInfo(outer).size()));
    EXPECT_TRUE(model.archive().endsWith("/pack/middle.zip"));
    EXPECT_EQ(model.currentTitle(), "middle.zip");
    EXPECT_NE(node("inner.7z"), nullptr);

    activateAndWait("inner.7z");
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();
    ASSERT_EQ(model.parents.size(), 2u);
    EXPECT_EQ(model.parents[1].childPath, "inner.7z");
    // The second record points at the extracted copy of middle.zip and not at outer.tar.gz, while
    // outermostURL still gives the file that was loaded first. That distinction decides where
    // "beside" is.
    EXPECT_TRUE(model.parents[1].url.endsWith("/pack/middle.zip"));
    EXPECT_EQ(model.outermostURL(), outer);
    EXPECT_EQ(model.currentTitle(), "inner.7z");

    // Browse the innermost archive and extract from it: "beside" is next to
    // the archive file on disk, and no question about originals is asked.
    activateAndWait("deep");
    EXPECT_EQ(model.directory(), "deep");
    Defaults::standard().setString("extractTarget", "beside");
    Defaults::standard().setString("afterExtract", "ask");
    model.setSelected({"deep/deep.txt"});
    // With true the selected member is extracted: deep/deep.txt arrives as home/deep.txt, without
    // its parent folder.
    model.extract(true);
    ASSERT_TRUE(idle());
    EXPECT_EQ(layout::contentOf(QDir(home).filePath("deep.txt")), "innermost");
    // With false the selection does not matter: the whole innermost archive goes into a folder
    // named after inner.7z without its extension, with its own folders kept.
    model.extract(false);
    ASSERT_TRUE(idle());
    Defaults::standard().remove("afterExtract");
    ASSERT_TRUE(services.errors.empty()) << errorsText().toStdString();
    EXPECT_EQ(layout::listing(QDir(home).filePath("inner")),
              (QStringList{"deep/", "deep/deep.txt", "notes.md"}));
    EXPECT_TRUE(presenter->alerts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outer));
}

TEST_F(WorkspaceMembersTest, AThirtyThirdNestedLayerIsRefused) {
    // chain00.zip holds chain01.zip, which holds chain02.zip, ... chain33.zip.
    const QString work = folder("build");
    QByteArray content = "bottom";
    QString name = "bottom.txt";
    // The loop counts down since chain33.zip must exist before chain32.zip can hold it. The first
    // pass wraps bottom.txt, and the last one, level 0, leaves chain00.zip as the outermost file.
    // Numbers are padded to two digits, so level 7 is chain07.zip.
    for (int level = 33; level >= 0; --level) {
        const QString archive = QStringLiteral("chain%1.zip").arg(level, 2, 10, QLatin1Char('0'));
        const QString made = layout::makeArchive(work, archive, {file(name, content)});
        content = layout::contentOf(made);
        name = archive;
    }
    const QString outer = QDir(work).filePath("chain00.zip");
    ASSERT_TRUE(loadAndWait(outer));
    // parents grows in step with the level: after chain32.zip it holds 32 records, which is the
    // deepest nesting accepted. Entering chain33.zip would need a 33rd.
    for (int level = 1; level <= 32; ++level) {
        activateAndWait(QStringLiteral("chain%1.zip").arg(level, 2, 10, QLatin1Char('0')));
        ASSERT_EQ(model.parents.size(), size_t(level)) << errorsText().toStdString();
    }
    // The archive shown and the number of extractions are noted just before the refused step. Both
    // must stay the same, which shows that the limit is checked before chain33.zip is extracted.
    const QString before = model.archive();
    const int extractions = operations("提取文件");
    activateAndWait("chain33.zip");
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0].first, "嵌套压缩包层数过多，请先单独解压当前文件。");
    EXPECT_EQ(services.errors[0].second, "chain33.zip");
    EXPECT_EQ(model.parents.size(), 32u);
    EXPECT_EQ(model.archive(), before);
    EXPECT_EQ(operations("提取文件"), extractions);
}

TEST_F(WorkspaceMembersTest, PendingEditsAreSettledBeforeANestedArchiveIsEntered) {
    const QString src = folder("src");
    const QString inner = layout::makeArchive(src, "in.zip", {file("i.txt")});
    const QString zip = layout::makeArchive(src, "outer.zip", {file("in.zip", layout::contentOf(inner))});
    ASSERT_TRUE(loadAndWait(zip));
    // A draft set for the loaded archive is enough to bring up the question, even though its last
    // field is empty.
    model.setDraft(ArchiveDraft{zip, zip, {}});
    int asked = 0;
    workspaceServices().askPendingChanges = [&](const QString&) {
        ++asked;
        return 1001;  // "取消"
    };
    activateAndWait("in.zip");
    EXPECT_EQ(asked, 1);
    // The question comes before any work: after the cancel no parent has been recorded and no
    // extraction was started, so the outer archive and its draft stay in place.
    EXPECT_TRUE(model.parents.empty());
    EXPECT_EQ(operations("提取文件"), 0);
    model.setDraft(std::nullopt);
}

TEST_F(WorkspaceMembersTest, MembersThatCouldRunCodeAreNotHandedOnWithoutAsking) {
    // Both run.sh and launcher.desktop would create this file when executed, so its absence at the
    // end shows that neither ran during any of the activations.
    const QString marker = QDir(dir.path()).filePath("ran");
    std::vector<layout::Entry> entries = {
        file("run.sh", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"),
        file("launcher.desktop",
             "[Desktop Entry]\nType=Application\nName=x\nExec=touch " + marker.toUtf8() + "\n"),
        file("tool", layout::contentOf("/bin/true")),
        file("notes.txt", "plain words"),
        file("photo.png", pngBytes()),
    };
    // The first three members carry execute bits in the archive, so there is something for an
    // extraction to keep or to drop. The third has no extension, so its name gives no hint that it
    // is a program.
    entries[0].mode = 0755;
    entries[1].mode = 0755;
    entries[2].mode = 0755;
    const QString zip = layout::makeArchive(folder("src"), "tools.zip", entries);
    ASSERT_TRUE(loadAndWait(zip));
    // This value makes activation hand a member to its application; with other values it is
    // previewed and the question below never comes up.
    Defaults::standard().setString("doubleAction", "open");
    // Extracted as such, the script keeps its execute bits ...
    const auto plain = ExtractionLayout::extract(zip, {"run.sh"}, folder("plain"), std::nullopt);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_NE(modeOf(plain[0]) & 0100, 0u);

    for (const QString& path :
         {QStringLiteral("run.sh"), QStringLiteral("launcher.desktop"), QStringLiteral("tool")}) {
        presenter->alerts.clear();
        // The answer is set before the activation, because the alert comes up and is answered
        // while activateAndWait runs. The first button is the cancelling one, the next number the
        // one that opens.
        presenter->answerAlert(kFirstButtonResponse);  // "取消"
        activateAndWait(path);
        ASSERT_EQ(presenter->alerts.size(), 1) << path.toStdString();
        EXPECT_EQ(presenter->alerts[0].messageText, "“" + path + "”是可以运行的程序或脚本");
        EXPECT_EQ(presenter->alerts[0].buttons[0].role, ButtonRole::cancel);
        EXPECT_TRUE(opener->opened.isEmpty()) << path.toStdString();
        // The member is materialised even though the answer was to cancel, and the copy stays in
        // the cache. That is why the second activation can open it without another extraction.
        ASSERT_TRUE(model.cache.contains(path));
        const QString copy = model.cache[path].file;
        // ... but no materialised copy does.
        EXPECT_EQ(modeOf(copy) & 0111, 0u) << path.toStdString() << " keeps execute bits";

        // Only an explicit yes hands it on, and the cached copy is reused.
        presenter->answerAlert(kFirstButtonResponse + 1);  // "仍然打开"
        const int extractions = operations("提取文件");
        activateAndWait(path);
        EXPECT_EQ(opener->opened, QStringList{copy});
        EXPECT_EQ(operations("提取文件"), extractions);
        // opened is emptied after each member, so the next pass can check that a cancelled alert
        // hands on nothing, and the count for the ordinary members starts at zero.
        opener->opened.clear();
    }
    EXPECT_FALSE(QFileInfo::exists(marker));

    // Ordinary members go straight to their default application.
    presenter->alerts.clear();
    activateAndWait("notes.txt");
    activateAndWait("photo.png");
    EXPECT_TRUE(presenter->alerts.isEmpty());
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_TRUE(opener->opened[0].endsWith("/notes.txt"));
    EXPECT_TRUE(opener->opened[1].endsWith("/photo.png"));
    EXPECT_EQ(layout::contentOf(opener->opened[0]), "plain words");

    // An opener that fails is reported with the file's name.
    opener->succeed = false;
    activateAndWait("notes.txt");
    ASSERT_EQ(services.errors.size(), 1u);
    EXPECT_EQ(services.errors[0], (std::pair<QString, QString>{"无法打开文件", "notes.txt"}));
    Defaults::standard().remove("doubleAction");
}

TEST_F(WorkspaceMembersTest, WithoutTheOpenSettingActivationPreviews) {
    const QString zip = layout::makeArchive(folder("src"), "s.zip", {file("run.sh", "#!/bin/sh\nexit 0\n")});
    ASSERT_TRUE(loadAndWait(zip));
    // The last value differs from the opening one only by its capital letter, so it also shows
    // that the setting is compared exactly and that an unknown value falls back to the preview.
    for (const char* value : {"", "preview", "Open"}) {
        // An entry without characters stands for a missing setting: the key is removed instead of
        // being stored empty.
        if (*value)
            Defaults::standard().setString("doubleAction", value);
        else
            Defaults::standard().remove("doubleAction");
        controller.previewed.clear();
        activateAndWait("run.sh");
        ASSERT_EQ(controller.previewed.size(), 1) << value;
        EXPECT_TRUE(controller.previewed[0].endsWith("/run.sh"));
    }
    Defaults::standard().remove("doubleAction");
    EXPECT_TRUE(opener->opened.isEmpty());
    // A script is previewed without a question; the alert belongs to opening only.
    EXPECT_TRUE(presenter->alerts.isEmpty());
}

TEST_F(WorkspaceMembersTest, AnEditableArchiveOpensMembersAsEditCopiesOnceEditingIsThere) {
    const QString zip =
        layout::makeArchive(folder("src"), "e.zip", {file("a.txt"), file("b.zip", "not really")});
    ASSERT_TRUE(loadAndWait(zip));
    // A watcher that records what it is asked to start.
    struct RecordingWatch : WorkspaceEditWatch {
        // Points to a list owned by the test, and must be set before start is called; the factory
        // below does so right after making the watcher.
        QStringList* started = nullptr;
        void stop() override {}
        void start(const QString& file, const QString& entry, bool chooseEditor) override {
            EXPECT_FALSE(chooseEditor);
            EXPECT_TRUE(file.endsWith("/" + entry));
            *started << entry;
        }
    };
    QStringList edited;
    // The earlier factory is kept and put back at the end, because the new one refers to edited,
    // which is gone once the test body has ended.
    const auto previous = workspaceServices().makeEditWatch;
    workspaceServices().makeEditWatch = [&](WorkspaceModel&) {
        auto watch = std::make_shared<RecordingWatch>();
        watch->started = &edited;
        return watch;
    };
    model.openItem(node("a.txt"));
    ASSERT_TRUE(idle());
    // The content of b.zip is plain words and no archive, so it can only be the name that keeps it
    // away from the edit watch.
    model.openItem(node("b.zip"));  // an archive name: extracted and opened instead
    ASSERT_TRUE(idle());
    EXPECT_EQ(edited, QStringList{"a.txt"});
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(opener->opened[0].endsWith("/b.zip"));
    workspaceServices().makeEditWatch = previous;
}

TEST_F(WorkspaceMembersTest, MaterialisedMembersAreCachedPerListing) {
    const QString zip = layout::makeArchive(folder("src"), "c.zip", {file("a.txt", "A"), file("b.txt", "B")});
    ASSERT_TRUE(loadAndWait(zip));

    model.preview(node("a.txt"));
    ASSERT_TRUE(idle());
    // No wait is needed after the second preview: a cached member is handed to the controller
    // within the call itself.
    model.preview(node("a.txt"));
    EXPECT_EQ(operations("提取文件"), 1);
    ASSERT_EQ(controller.previewed.size(), 2);
    EXPECT_EQ(controller.previewed[0], controller.previewed[1]);
    EXPECT_EQ(shown.size(), 2);  // the extraction, then the cache hit marks it visible again
    EXPECT_TRUE(model.cache["a.txt"].previewOnly);

    // Opening it takes the preview copy over.
    model.openItem(node("a.txt"));
    EXPECT_EQ(operations("提取文件"), 1);
    // Opening does not extract again. The existing preview copy is claimed under its path, and
    // with previewOnly cleared it no longer counts as a mere preview.
    EXPECT_EQ(claimed, QStringList{controller.previewed[0]});
    EXPECT_FALSE(model.cache["a.txt"].previewOnly);
    EXPECT_EQ(opener->opened, QStringList{controller.previewed[0]});
    model.preview(node("a.txt"));
    // Previewing a copy that has been taken over is reported through hidden, unlike the cache hit
    // above, which was reported through shown.
    EXPECT_EQ(hidden, 1);

    // A cached member is handed on even while another operation runs.
    model.setSelected({"b.txt"});
    // This extraction is started but deliberately not waited for, as the next lines need a busy
    // model. An idle() placed before them would remove the case they test.
    model.extract(true, folder("dest"));
    ASSERT_TRUE(model.busy());
    const int before = int(controller.previewed.size());
    model.preview(node("a.txt"));
    EXPECT_EQ(int(controller.previewed.size()), before + 1);
    model.preview(node("b.txt"));  // needs an extraction: dropped while busy
    ASSERT_TRUE(idle());
    // The preview of b.txt was dropped and not queued: even after the model is idle again, only
    // the one for a.txt has been added.
    EXPECT_EQ(int(controller.previewed.size()), before + 1);

    // Once its file is gone (the preview cache trimmed it), it is extracted again.
    ASSERT_TRUE(QDir(model.cache["a.txt"].directory).removeRecursively());
    model.preview(node("a.txt"));
    ASSERT_TRUE(idle());
    // Two in all: the first preview of a.txt and this one. The extract() of b.txt runs under
    // another title and is not counted.
    EXPECT_EQ(operations("提取文件"), 2);
    EXPECT_EQ(layout::contentOf(controller.previewed.back()), "A");

    // A new listing starts an empty cache.
    model.reload();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model.cache.isEmpty());
}

TEST_F(WorkspaceMembersTest, JavaMembersGoToTheJarReader) {
    auto session = std::make_shared<FakeJavaSession>();
    workspaceServices().makeJavaSession = [&](const QString&, const QStringList&, std::optional<bool>) {
        return session;
    };
    const QString jar =
        layout::makeArchive(folder("src"), "app.jar",
                            {file("com/x/A.class", "\xca\xfe\xba\xbe"), file("config/app.yml", "a: 1"),
                             file("B.CLASS", "b"), file("readme.txt", "r")});
    ASSERT_TRUE(loadAndWait(jar));
    ASSERT_EQ(model.java(), session);
    // One member for each outcome: a class and a configuration file belong to the reader, while
    // the upper-case extension, a folder and a null node do not. Null is a valid argument here.
    EXPECT_TRUE(model.usesJavaReader(node("com/x/A.class")));
    EXPECT_TRUE(model.usesJavaReader(node("config/app.yml")));
    EXPECT_FALSE(model.usesJavaReader(node("B.CLASS")));
    EXPECT_FALSE(model.usesJavaReader(node("com")));
    EXPECT_FALSE(model.usesJavaReader(nullptr));

    activateAndWait("com/x/A.class");
    model.preview(node("config/app.yml"));
    EXPECT_EQ(session->openedPaths, (QStringList{"com/x/A.class", "config/app.yml"}));
    EXPECT_EQ(operations("提取文件"), 0);
    // Once for the activation and once for the preview; both lead to the reader and dismiss the
    // hover display.
    EXPECT_EQ(controller.hoverDismissed, 2);
    EXPECT_TRUE(controller.miniRequests.empty());

    // From the compact window: full first, and back to compact at the same
    // place when the reader returns to its list.
    model.setMini(true);
    // Folder and selection are set before the class is opened, because this is the place that the
    // return step has to bring back.
    model.navigate("com/x", true);
    model.setSelected({"com/x/A.class"});
    activateAndWait("com/x/A.class");
    ASSERT_EQ(controller.miniRequests.size(), 1u);
    EXPECT_EQ(controller.miniRequests[0], (std::pair<bool, bool>{false, true}));
    EXPECT_FALSE(model.mini());
    // Moving elsewhere in the meantime makes the check below meaningful: without it com/x would
    // still be the folder shown, whether or not the return step restores it.
    model.navigate("config", true);
    ASSERT_TRUE(session->returnStep);
    // returnStep is the callback the model left with the session when it opened the class. The
    // test calls it in the reader's place, which must put the compact window, the folder and the
    // selection back.
    session->returnStep();
    ASSERT_EQ(controller.miniRequests.size(), 2u);
    EXPECT_EQ(controller.miniRequests[1], (std::pair<bool, bool>{true, false}));
    EXPECT_TRUE(model.mini());
    EXPECT_EQ(model.directory(), "com/x");
    EXPECT_EQ(model.selected(), QSet<QString>{"com/x/A.class"});

    // Capital letters are no class file for the reader: previewed as a file.
    activateAndWait("B.CLASS");
    // A.class was opened twice and app.yml once. B.CLASS adds nothing to the three but causes the
    // only extraction of this test.
    EXPECT_EQ(session->openedPaths.size(), 3);
    EXPECT_EQ(operations("提取文件"), 1);
    ASSERT_FALSE(controller.previewed.isEmpty());
    EXPECT_TRUE(controller.previewed.back().endsWith("/B.CLASS"));
}

TEST_F(WorkspaceMembersTest, TheSameClassWithoutAJarSessionIsAFile) {
    const QString zip = layout::makeArchive(folder("src"), "classes.zip", {file("A.class", "\xca\xfe")});
    ASSERT_TRUE(loadAndWait(zip));
    // The missing session is what matters here: the member has the same extension as in the JAR
    // test, yet without a session usesJavaReader is false and activation extracts and previews it
    // like other files.
    ASSERT_EQ(model.java(), nullptr);
    EXPECT_FALSE(model.usesJavaReader(node("A.class")));
    activateAndWait("A.class");
    ASSERT_EQ(controller.previewed.size(), 1);
    EXPECT_TRUE(controller.previewed[0].endsWith("/A.class"));
}

TEST_F(WorkspaceMembersTest, ANestedArchiveFromAJarKeepsTheJarViewState) {
    auto session = std::make_shared<FakeJavaSession>();
    // The view state is set before the JAR is entered, with values that can be recognised in the
    // parent record later.
    session->browsing_ = true;
    session->layout_ = JavaLayout::tree;
    session->query_ = "Service";
    workspaceServices().makeJavaSession = [&](const QString&, const QStringList&, std::optional<bool>) {
        return session;
    };
    const QString src = folder("src");
    const QString lib = layout::makeArchive(src, "lib.zip", {file("l.txt")});
    const QString jar = layout::makeArchive(
        src, "fat.jar", {file("A.class", "\xca\xfe"), file("BOOT-INF/lib.zip", layout::contentOf(lib))});
    ASSERT_TRUE(loadAndWait(jar));
    activateAndWait("BOOT-INF/lib.zip");
    ASSERT_EQ(model.parents.size(), 1u) << errorsText().toStdString();
    // The record of the archive that was left takes the mode, layout and search text from its
    // session at the moment the nested archive is entered. They are optional values, so a test for
    // true alone would not tell false from absent.
    EXPECT_EQ(model.parents[0].javaMode, std::optional<bool>(true));
    EXPECT_EQ(model.parents[0].javaLayout, std::optional<JavaLayout>(JavaLayout::tree));
    EXPECT_EQ(model.parents[0].javaQuery, std::optional<QString>("Service"));
}
