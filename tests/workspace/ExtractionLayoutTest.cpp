// The extraction layout on real archives made by 7zz and bsdtar, extracted
// by the real worker: what reaches the destination, under which names, and
// that a failure leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "LayoutFixtures.h"
#include "WorkspaceFixtures.h"
#include "foundation/Defaults.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/TemporaryDirectory.h"
#include "protocol/Uuid.h"
#include "workspace/client/ArchiveClient.h"
#include "workspace/extraction/ExtractionLayout.h"

using namespace halvern;
using layout::failureOf;
using layout::file;
using layout::folder;
using layout::linkEntry;
using layout::listing;

namespace {

// The stage prefix is what marks a folder as a stage, and the fresh UUID keeps two stages from
// sharing a name. Receipts are filed under that name in one per-user folder, so a fixed name would
// let tests meet each other's receipts.
QString stageName() {
    return QString::fromLatin1(ExtractionLayout::stagePrefix) + QString::fromStdString(tessiva::newUuid());
}

// Builds the path where the receipt of a stage is expected: the receipts folder plus the last
// component of the stage's path. The folder that holds the stage plays no part, which is why a
// receipt can still be looked for after its stage is gone.
QString receiptOf(const QString& stage) {
    const auto receipts =
        tessiva::userTemporaryDirectory() / std::string(tessiva::ArchiveStageReceipt::folder);
    return QString::fromStdString((receipts / QFileInfo(stage).fileName().toStdString()).string());
}

// Each test gets its own temporary folder, with the archives directly in it and the results in
// "out" below. Keeping the two apart lets a test compare the whole listing of the destination
// without seeing the archive itself.
class ExtractionLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The worker program is set for the whole process, not for this fixture, so TearDown sets
        // it back to empty. Without that, later tests would run with a worker they did not ask
        // for.
        ArchiveClient::setWorkerProgram(fixtures::realWorker());
        // Both filter settings outlive a single test. They are removed rather than set, so that
        // every test starts from the behaviour of absent settings, whatever an earlier run stored.
        Defaults::standard().remove("extractFilterAuxiliary");
        Defaults::standard().remove("extractFilterDMG");
        destination = QDir(dir.path()).filePath("out");
        QDir().mkpath(destination);
    }
    void TearDown() override { ArchiveClient::setWorkerProgram({}); }

    QString archive(const QString& name, const std::vector<layout::Entry>& entries,
                    const QString& password = {}) {
        return layout::makeArchive(dir.path(), name, entries, password);
    }
    // Turns a name relative to the destination into a full path, the form in which extract()
    // returns its results.
    QString path(const QString& relative) const { return QDir(destination).filePath(relative); }

    QTemporaryDir dir;
    QString destination;
};

}  // namespace

// ---- names ----

TEST(ExtractionNamesTest, WrappingFolderIsNamedAfterTheArchive) {
    // Compound endings go as a whole: "backup.7z.001" loses the volume number and then ".7z", and
    // "data.TAR.GZ" shows that case does not matter. An ending that belongs to no archive stays,
    // as in ".hidden". When nothing usable is left, as with ".tar.gz", a fixed fallback name is
    // used, so the wrapping folder always has a valid name.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/photos.zip", "photos"},     {"/a/backup.7z", "backup"},       {"/a/backup.7z.001", "backup"},
        {"/a/movie.part1.rar", "movie"}, {"/a/movie.PART12.RAR", "movie"}, {"/a/data.TAR.GZ", "data"},
        {"/a/logs.tar.zst", "logs"},     {"/a/logs.tar.bzip2", "logs"},    {"/a/.tar.gz", "解压结果"},
        {"/a/noext", "noext"},           {"/a/.hidden", ".hidden"},        {"/a/x.tar", "x"},
        {"/a/set.001", "set"},           {"/a/..zip", "解压结果"},  // "." is no folder name
    };
    for (const auto& [archive, name] : cases)
        EXPECT_EQ(ExtractionLayout::archiveName(QString::fromUtf8(archive)), QString::fromUtf8(name))
            << archive;
}

TEST(ExtractionNamesTest, NormalisedPaths) {
    // Empty and "." components are dropped, so "./docs//a.txt" becomes "docs/a.txt". Only exactly
    // one or two dots are special: "..." is an ordinary name and stays.
    const std::pair<const char*, const char*> valid[] = {
        {"./docs//a.txt", "docs/a.txt"}, {"a/./b/", "a/b"},          {"x", "x"},
        {"a/.../b", "a/.../b"},          {"中文/名字", "中文/名字"},
    };
    for (const auto& [given, normal] : valid)
        EXPECT_EQ(ExtractionLayout::normalizedPath(QString::fromUtf8(given)), QString::fromUtf8(normal))
            << given;
    // ".." is refused even where it would stay inside, as in "a/../b", instead of being resolved.
    // "." and "./" are refused because no component is left after normalising. The NUL is added as
    // a QChar, since a C string literal would end at it.
    const QString invalid[] = {
        "/etc/hosts", "a/../b", ".", "", "a\\b", "..", QStringLiteral("a") + QChar(u'\0') + "b", "./", "//"};
    for (const QString& given : invalid)
        EXPECT_EQ(failureOf([&] { ExtractionLayout::normalizedPath(given); }), "选中项目的归档路径无效。")
            << given.toStdString();
}

// ---- publishing ----

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = QDir(dir.path()).filePath("target");
        source = QDir(dir.path()).filePath("source");
        QDir().mkpath(target);
        QDir().mkpath(source);
    }
    // Publishes a new file (or folder, or link to a folder) named `name`
    // into the target after making `taken` there; returns the published name.
    QString publishInto(const QStringList& taken, const QString& name, const char* kind = "file") {
        // The taken names are plain files in every case, also when a folder is published: a name
        // is taken whatever kind of item holds it.
        for (const QString& existing : taken) layout::writeFile(QDir(target).filePath(existing), "old");
        // The source has a random name, so the published name can only come from the `name`
        // argument.
        const QString item = QDir(source).filePath(QString::fromStdString(tessiva::newUuid()));
        // The link made below leads to `source`, an existing folder. A check that follows links
        // would therefore see a folder and put the counter at the wrong end.
        if (std::string(kind) == "folder") {
            QDir().mkpath(item);
            layout::writeFile(item + "/inside.txt", "in");
        } else if (std::string(kind) == "link") {
            ::symlink(QFile::encodeName(source).constData(), QFile::encodeName(item).constData());
        } else {
            layout::writeFile(item, "new");
        }
        const QString published = ExtractionLayout::publish(item, target, name);
        EXPECT_EQ(QFileInfo(published).path(), target);
        // Publishing moves the item. exists() follows links, and since `source` is still there, a
        // link left behind would be noticed as well.
        EXPECT_FALSE(QFileInfo::exists(item));
        return QFileInfo(published).fileName();
    }

    QTemporaryDir dir;
    QString target;
    QString source;
};

TEST_F(PublishTest, TakenNamesGetACounterBeforeTheExtensionOfAFileAndAfterAFolder) {
    struct Case {
        QStringList taken;
        QString name;
        const char* kind;
        QString expected;
    };
    // The counter starts at 2 and rises until a name is free: with "report.pdf" and "report 2.pdf"
    // taken, the result is "report 3.pdf". Only the last extension counts, hence "logs.tar 2.gz".
    // A leading dot, as in ".profile", or a dot at the end, as in "name.", starts no extension, so
    // the counter goes to the very end.
    const Case cases[] = {
        {{}, "report.pdf", "file", "report.pdf"},
        {{"report.pdf", "report 2.pdf"}, "report.pdf", "file", "report 3.pdf"},
        {{"Tool.app"}, "Tool.app", "folder", "Tool.app 2"},
        {{"archive.tar"}, "archive.tar", "folder", "archive.tar 2"},
        {{"archive.tar"}, "archive.tar", "file", "archive 2.tar"},
        {{".profile"}, ".profile", "file", ".profile 2"},
        {{"name."}, "name.", "file", "name. 2"},
        {{"logs.tar.gz"}, "logs.tar.gz", "file", "logs.tar 2.gz"},
        // A link to a folder counts as no folder.
        {{"shortcut.d"}, "shortcut.d", "link", "shortcut 2.d"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, as names published by the case before would otherwise count as
        // taken.
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        EXPECT_EQ(publishInto(c.taken, c.name, c.kind), c.expected) << c.name.toStdString() << " " << c.kind;
        for (const QString& existing : c.taken)  // nothing was replaced
            EXPECT_EQ(layout::contentOf(QDir(target).filePath(existing)), "old");
    }
}

TEST_F(PublishTest, LongNamesAreCutOnCharacterBoundariesBelow256Bytes) {
    // 100 three-byte characters and an accented letter made of two code points.
    QString base;
    // The whole name has 100 * 3 + 3 + 4 = 307 bytes in UTF-8, the accented letter taking one byte
    // for "e" and two for the accent. That is above the limit of 255 bytes for one name on common
    // Linux file systems.
    for (int i = 0; i < 100; ++i) base += QStringLiteral("汉");
    base += QStringLiteral("e\u0301");
    const QString name = base + QStringLiteral(".txt");
    const QString first = publishInto({}, name);
    EXPECT_LE(first.toUtf8().size(), 255);
    EXPECT_TRUE(first.endsWith(QStringLiteral(".txt")));
    // chopped() counts UTF-16 units, and ".txt" is four of them as well as four bytes. What is
    // left must be an unaltered beginning of the base, so the cut may only drop characters at the
    // end.
    EXPECT_TRUE(base.startsWith(first.chopped(4)));
    // 255 - 4 leaves 251 bytes, and 251 / 3 gives 83 characters with 2 bytes over. Those two stay
    // unused, since filling them would split a character; the name has 253 bytes.
    EXPECT_EQ(first.toUtf8().size(), 4 + 3 * 83);  // 83 whole characters fit before ".txt"

    // The target is not emptied in between, so the shortened first name is now the taken one. The
    // counter needs room too, so the name has to be cut with the counter already counted in.
    const QString second = publishInto({}, name);
    EXPECT_LE(second.toUtf8().size(), 255);
    EXPECT_TRUE(second.endsWith(QStringLiteral(" 2.txt")));
    EXPECT_TRUE(base.startsWith(second.chopped(6)));
    // " 2.txt" takes 6 bytes and leaves 249, exactly 83 characters, so this name fills the limit
    // of 255 bytes to the last one.
    EXPECT_EQ(second.toUtf8().size(), 6 + 3 * 83);
    // The combining accent never stands alone at the cut.
    EXPECT_FALSE(first.contains(QChar(0x0301)));
}

TEST_F(PublishTest, FailuresLeaveTheSourceWhereItWas) {
    EXPECT_EQ(failureOf([&] { ExtractionLayout::publish(source + "/missing", target, "x"); }),
              "导出项目在发布前已消失。");
    const QString item = source + "/item.txt";
    layout::writeFile(item, "kept");
    // Here the source exists and the target folder does not. The message names the target folder
    // and gives the system's reason, and the source has to stay as it was because it may be the
    // only copy of the result.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::publish(item, dir.path() + "/no-such-folder", "x"); }),
              "无法在“" + (dir.path() + "/no-such-folder").toStdString() + "”中完成解压：没有那个文件或目录");
    EXPECT_EQ(layout::contentOf(item), "kept");
}

TEST_F(PublishTest, CancellationBeforeTheFirstRenameMovesNothing) {
    const QString item = source + "/item.txt";
    layout::writeFile(item, "kept");
    // The token is cancelled before the call and withValue() makes it current only while the
    // lambda runs. publish() therefore has to look at it before its rename; a look afterwards
    // would throw with the item already moved.
    tessiva::CancellationToken token;
    token.cancel();
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(
                     token, [&] { return ExtractionLayout::publish(item, target, "item.txt"); }),
                 tessiva::CancellationError);
    EXPECT_TRUE(QFileInfo::exists(item));
    EXPECT_TRUE(listing(target).isEmpty());
}

// ---- checks of extracted trees ----

TEST(ExtractionChecksTest, LocatingAMemberNeverPassesThroughALink) {
    QTemporaryDir dir;
    // "a" links to "real", so "a/b" would lead to an existing file if links were followed. That
    // makes the refusal below a matter of the link and not of a missing file.
    layout::makeTree(dir.path(), {file("real/b", "b"), linkEntry("a", "real"), file("plain", "p")});
    EXPECT_EQ(ExtractionLayout::item("real/b", dir.path()), dir.path() + "/real/b");
    EXPECT_EQ(failureOf([&] { ExtractionLayout::item("a/b", dir.path()); }),
              "所选路径经过链接或不存在的文件夹。");
    // A plain file used as a folder gets the same message as a link or a missing folder: each
    // component before the last must be a real folder.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::item("plain/x", dir.path()); }),
              "所选路径经过链接或不存在的文件夹。");
    EXPECT_EQ(failureOf([&] { ExtractionLayout::item("none/x", dir.path()); }),
              "所选路径经过链接或不存在的文件夹。");
    // The folder is fine and only the last component is missing, which is reported differently:
    // the item was not extracted, the path to it is not at fault.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::item("real/missing", dir.path()); }),
              "所选项目没有成功解压。");
    // The member itself may be a link; the link check judges it later.
    EXPECT_EQ(ExtractionLayout::item("a", dir.path()), dir.path() + "/a");
}

TEST(ExtractionChecksTest, LinksMustStayInsideAndLeadSomewhere) {
    struct Case {
        const char* what;
        std::vector<layout::Entry> tree;
        std::string message;  // empty: passes
    };
    // Targets have to be followed component by component, through links on the way. In "out
    // through a linked folder", "sub/up" leads to the root, so the next ".." of "up/../../x"
    // already leaves it. Shortening "sub/up/../../x" as text would give "x", which looks as if it
    // were inside. In the deep case, three ".." lead from "a/b/c" to the root and the fourth goes
    // above it.
    const Case cases[] = {
        {"no links", {file("a.txt"), folder("d/e"), file("d/e/f")}, ""},
        {"sibling", {file("x"), linkEntry("l", "x")}, ""},
        {"up one from a folder", {file("x"), linkEntry("sub/l", "../x")}, ""},
        {"through a linked folder",
         {file("real/t"), linkEntry("alias", "real"), linkEntry("l", "alias/t")},
         ""},
        {"dotted", {file("x"), linkEntry("sub/l", "./../sub/../x")}, ""},
        {"up out of the root", {file("x"), linkEntry("l", "../x")}, "重新整理后的链接指向结果目录以外：l"},
        {"out through a linked folder",
         {linkEntry("sub/up", ".."), linkEntry("sub/l", "up/../../x")},
         "重新整理后的链接指向结果目录以外：sub/l"},
        {"absolute", {file("x"), linkEntry("deep/abs", "/usr/bin")}, "导出结果含有绝对符号链接：deep/abs"},
        {"loop",
         {linkEntry("a", "b"), linkEntry("b", "a")},
         ""},  // message depends on which is resolved first
        {"missing target", {linkEntry("l", "nothing")}, "链接在导出后没有可验证的目标：l"},
        // A link is found however deep it lies among plain files, each folder walked in turn.
        {"out from deep among files",
         {file("a/1"), file("a/b/2"), file("a/b/c/3"), linkEntry("a/b/c/l", "../../../../x"), file("z")},
         "重新整理后的链接指向结果目录以外：a/b/c/l"},
        {"inside from deep among files",
         {file("a/1"), file("a/b/2"), file("a/b/c/3"), linkEntry("a/b/c/l", "../../1"), file("z")},
         ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        layout::makeTree(dir.path(), c.tree);
        // The listing shows link targets too, so comparing it before and after also catches a link
        // that was rewritten and not just an entry added or removed.
        const QStringList before = listing(dir.path());
        const std::string failure = failureOf([&] { ExtractionLayout::checkLinks(dir.path()); });
        if (std::string(c.what) == "loop")
            EXPECT_TRUE(failure == "导出结果中含有循环链接：a" || failure == "导出结果中含有循环链接：b")
                << failure;
        else
            EXPECT_EQ(failure, c.message) << c.what;
        EXPECT_EQ(listing(dir.path()), before) << c.what << ": the check changed the tree";
    }
}

TEST(ExtractionChecksTest, AbsoluteLinksAreRefusedDuringTheWalkBeforeAnyResolution) {
    QTemporaryDir dir;
    // "l" alone would fail as leaving the root; the absolute link is found first.
    layout::makeTree(dir.path(), {linkEntry("z/abs", "/etc"), linkEntry("l", "../x")});
    // The absolute link lies in a subfolder and "l" directly in the root, yet the absolute one is
    // reported. The walk has to cover the whole tree before the first link is resolved.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::checkLinks(dir.path()); }),
              "导出结果含有绝对符号链接：z/abs");
}

TEST(ExtractionChecksTest, RootsThatAreAFileALinkOrNothing) {
    QTemporaryDir dir;
    layout::makeTree(dir.path(), {file("f"), linkEntry("l", "f")});
    // A single extracted file can be a root as well. It holds no links, so it passes.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::checkLinks(dir.path() + "/f"); }), "");
    // The target "f" exists right beside the link, but it is not part of what is checked. A link
    // that is itself the root has nothing inside its own tree to lead to.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::checkLinks(dir.path() + "/l"); }),
              "单独导出的符号链接缺少可验证的目标。");
    EXPECT_EQ(failureOf([&] { ExtractionLayout::checkLinks(dir.path() + "/gone"); }), "解压结果已不存在。");
}

TEST(ExtractionChecksTest, CancellationStopsTheWalk) {
    QTemporaryDir dir;
    layout::makeTree(dir.path(), {file("a"), file("b")});
    tessiva::CancellationToken token;
    // Cancelled ahead of the call, so the walk has to check for cancellation even in a tree that
    // is small and has no links.
    token.cancel();
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(
                     token, [&] { ExtractionLayout::checkLinks(dir.path()); }),
                 tessiva::CancellationError);
}

// ---- extraction through the worker ----

TEST_F(ExtractionLayoutTest, OneChosenFileTakesTheNextFreeNameAndNoFolderAroundIt) {
    const QString zip = archive("docs.zip", {file("docs/a.txt", "new"), file("other.txt")});
    layout::writeFile(path("a.txt"), "one");
    layout::writeFile(path("a 2.txt"), "two");
    // A selection of one item is published directly under its own name, without "docs" around it
    // and without a folder named after the archive. "a.txt" and "a 2.txt" are taken, so it becomes
    // "a 3.txt"; "other.txt" was not chosen and must not appear.
    const auto result = ExtractionLayout::extract(zip, {"docs/a.txt"}, destination, std::nullopt);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.front(), path("a 3.txt"));
    EXPECT_EQ(layout::contentOf(path("a 3.txt")), "new");
    EXPECT_EQ(listing(destination), (QStringList{"a 2.txt", "a 3.txt", "a.txt"}));
    EXPECT_EQ(layout::contentOf(path("a.txt")), "one");
}

TEST_F(ExtractionLayoutTest, SeveralItemsAreWrappedInAFolderNamedAfterTheArchive) {
    const QString zip =
        archive("photos.zip", {file("a/x.txt", "from a"), file("b/x.txt", "from b"), file("c.txt")});
    QDir().mkpath(path("photos"));  // taken: the wrapping folder becomes "photos 2"
    // The items are passed with "b" first, yet the file from "a" gets the plain name "x.txt" and
    // the one from "b" becomes "x 2.txt". At equal depth the order of the paths decides, not the
    // order of the selection.
    const auto result = ExtractionLayout::extract(zip, {"b/x.txt", "a/x.txt"}, destination, std::nullopt);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.front(), path("photos 2"));
    EXPECT_EQ(listing(path("photos 2")), (QStringList{"x 2.txt", "x.txt"}));
    EXPECT_EQ(layout::contentOf(path("photos 2/x.txt")), "from a");
    EXPECT_EQ(layout::contentOf(path("photos 2/x 2.txt")), "from b");
    EXPECT_EQ(listing(destination),
              (QStringList{"photos 2/", "photos 2/x 2.txt", "photos 2/x.txt", "photos/"}));
}

TEST_F(ExtractionLayoutTest, DeeperItemsAreArrangedFirst) {
    const QString zip = archive("notes.zip", {file("docs/readme.txt", "deep"), file("readme.txt", "top")});
    // The shallow item is passed first, but "docs/readme.txt" lies deeper and is placed first, so
    // it keeps the plain name and the top one gets the counter.
    const auto result =
        ExtractionLayout::extract(zip, {"readme.txt", "docs/readme.txt"}, destination, std::nullopt);
    ASSERT_EQ(result, std::vector<QString>{path("notes")});
    EXPECT_EQ(layout::contentOf(path("notes/readme.txt")), "deep");
    EXPECT_EQ(layout::contentOf(path("notes/readme 2.txt")), "top");
}

TEST_F(ExtractionLayoutTest, AChosenItemInsideAChosenFolderIsCopiedBesideIt) {
    const QString zip = archive("tree.zip", {file("a/b", "bee"), file("a/c", "sea"), linkEntry("a/l", "c")});
    // "a/b" is chosen twice, on its own and as part of "a". It has to be copied: moving it out
    // would leave the published folder "a" without its "b". The link "a/l" stays valid because its
    // target "c" comes along in the same folder.
    const auto result = ExtractionLayout::extract(zip, {"a", "a/b"}, destination, std::nullopt);
    ASSERT_EQ(result, std::vector<QString>{path("tree")});
    EXPECT_EQ(listing(path("tree")), (QStringList{"a/", "a/b", "a/c", "a/l -> c", "b"}));
    EXPECT_EQ(layout::contentOf(path("tree/b")), "bee");
    EXPECT_EQ(layout::contentOf(path("tree/a/b")), "bee");
}

TEST_F(ExtractionLayoutTest, EquivalentSpellingsOfOnePathAreOneItem) {
    const QString zip = archive("one.zip", {file("a/b", "bee"), file("c")});
    // All three spellings normalise to "a/b", so this counts as a single item: no wrapping folder
    // "one" and no second copy "b 2".
    const auto result = ExtractionLayout::extract(zip, {"a/./b", "a/b", "./a//b"}, destination, std::nullopt);
    ASSERT_EQ(result, std::vector<QString>{path("b")});
    EXPECT_EQ(listing(destination), QStringList{"b"});
}

TEST_F(ExtractionLayoutTest, AChosenFolderIsPublishedWhole) {
    const QString zip =
        archive("site.zip", {file("www/index.html", "<p>"), file("www/css/s.css", "b{}"), file("x")});
    // An empty folder of the same name still counts as taken. The chosen folder becomes "www 2"
    // and is not merged into the existing one.
    QDir().mkpath(path("www"));
    const auto result = ExtractionLayout::extract(zip, {"www"}, destination, std::nullopt);
    ASSERT_EQ(result, std::vector<QString>{path("www 2")});
    EXPECT_EQ(listing(path("www 2")), (QStringList{"css/", "css/s.css", "index.html"}));
}

TEST_F(ExtractionLayoutTest, WholeExportOfOneTopFolderIsThatFolder) {
    const QString tgz = archive("release-1.0.tar.gz", {folder("project"), file("project/main.c", "int main;"),
                                                       file("project/doc/notes.md", "#")});
    QDir().mkpath(path("project"));
    // An empty selection means the whole archive. It has one top folder, which is published
    // itself, so the archive's name "release-1.0" appears nowhere in the result.
    const auto result = ExtractionLayout::extract(tgz, {}, destination, std::nullopt);
    ASSERT_EQ(result, std::vector<QString>{path("project 2")});
    EXPECT_EQ(layout::contentOf(path("project 2/main.c")), "int main;");
    // The folder that was there before must still be empty, which rules out a merge.
    EXPECT_EQ(listing(path("project")), QStringList{});
}

TEST_F(ExtractionLayoutTest, WholeExportOfSeveralTopItemsIsWrapped) {
    const QString tgz = archive("data.tar.gz", {file("one.txt", "1"), file("two/2.txt", "2")});
    // A plain file blocks the name of the wrapping folder just as a folder would, so the result
    // goes to "data 2".
    layout::writeFile(path("data"), "a file of that name");
    const auto result = ExtractionLayout::extract(tgz, {}, destination, std::nullopt);
    ASSERT_EQ(result, std::vector<QString>{path("data 2")});
    EXPECT_EQ(listing(path("data 2")), (QStringList{"one.txt", "two/", "two/2.txt"}));
}

TEST_F(ExtractionLayoutTest, WholeExportThatProducesNothingChangesNothing) {
    const QString zip = archive("meta.zip", {file("__MACOSX/._x", "fork"), file(".DS_Store", "ds")});
    // Both entries are auxiliary files, and the filter is on when the setting is absent. Nothing
    // remains to publish, which is no error: the result is empty and no empty wrapping folder is
    // made.
    const auto result = ExtractionLayout::extract(zip, {}, destination, std::nullopt);
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(listing(destination).isEmpty());
    // With the auxiliary filter off, the same archive gives its two entries.
    Defaults::standard().setBool("extractFilterAuxiliary", false);
    const auto unfiltered = ExtractionLayout::extract(zip, {}, destination, std::nullopt);
    // Removed before the next ASSERT, which returns from the test on failure and would otherwise
    // leave the filter switched off.
    Defaults::standard().remove("extractFilterAuxiliary");
    ASSERT_EQ(unfiltered, std::vector<QString>{path("meta")});
    EXPECT_EQ(listing(path("meta")), (QStringList{".DS_Store", "__MACOSX/", "__MACOSX/._x"}));
}

TEST_F(ExtractionLayoutTest, EncryptedArchiveExtractsWithItsPassword) {
    const QString zip = archive("secret.zip", {file("s.txt", "hidden")}, "pw");
    // The only chosen file is published as usual; its content shows that the password reached the
    // worker.
    const auto result = ExtractionLayout::extract(zip, {"s.txt"}, destination, QStringLiteral("pw"));
    ASSERT_EQ(result, std::vector<QString>{path("s.txt")});
    EXPECT_EQ(layout::contentOf(path("s.txt")), "hidden");
}

TEST_F(ExtractionLayoutTest, FailuresLeaveNothingInTheDestination) {
    const QString zip = archive("mixed.zip",
                                {file("keep.txt"), file("dir/file.txt"), linkEntry("dir/up", "../keep.txt"),
                                 linkEntry("alone", "keep.txt"), file("secret.txt", "s")},
                                "");
    const QString locked = archive("locked.zip", {file("s.txt", "hidden")}, "right");
    layout::writeFile(path("existing.txt"), "mine");
    struct Case {
        const char* what;
        QString archive;
        QStringList paths;
        std::optional<QString> password;
        std::string message;  // empty: any failure
    };
    // The message for the first case names the link as "up", not "dir/up": the check sees the
    // rearranged tree, where the link sits at the top of the wrapping folder and its target
    // "../keep.txt" lies above it. In the case with an invalid path, one bad entry refuses the
    // whole selection, although "keep.txt" alone would be fine.
    const Case cases[] = {
        // Rearranged into the wrapping folder, the link "dir/up" would point
        // above it: the worker delivered both, the check refuses the tree.
        {"link leaves the result",
         zip,
         {"dir/up", "keep.txt"},
         std::nullopt,
         "重新整理后的链接指向结果目录以外：up"},
        // Without its target the worker itself refuses the link.
        {"link without its target", zip, {"dir"}, std::nullopt, ""},
        {"invalid path", zip, {"keep.txt", "../secret.txt"}, std::nullopt, "选中项目的归档路径无效。"},
        {"not in the archive", zip, {"nothing.txt"}, std::nullopt, ""},
        {"wrong password", locked, {}, QStringLiteral("wrong"), ""},
    };
    // All cases share one destination, so something left by one of them would also fail the cases
    // after it.
    for (const Case& c : cases) {
        const std::string failure =
            failureOf([&] { ExtractionLayout::extract(c.archive, c.paths, destination, c.password); });
        if (c.message.empty())
            EXPECT_FALSE(failure.empty()) << c.what;
        else
            EXPECT_EQ(failure, c.message) << c.what;
        EXPECT_EQ(listing(destination), QStringList{"existing.txt"}) << c.what;
        EXPECT_EQ(layout::contentOf(path("existing.txt")), "mine");
    }
    // The same link passes when its folder and its target are published together.
    const auto together = ExtractionLayout::extract(zip, {"dir", "keep.txt"}, destination, std::nullopt);
    ASSERT_EQ(together, std::vector<QString>{path("mixed")});
    // Reading the link follows "../keep.txt" from "mixed/dir" to "mixed/keep.txt", so the content
    // is that of "keep.txt".
    EXPECT_EQ(layout::contentOf(path("mixed/dir/up")), "x");
    // No receipt is left for any of the stages.
    const auto receipts =
        tessiva::userTemporaryDirectory() / std::string(tessiva::ArchiveStageReceipt::folder);
    // Only names with the stage prefix are judged, as the folder belongs to the user and not to
    // this test. Names that start with a dot are listed only with QDir::Hidden.
    for (const QString& name :
         QDir(QString::fromStdString(receipts.string())).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(ExtractionLayout::stagePrefix)) << name.toStdString();
}

TEST_F(ExtractionLayoutTest, DestinationThatCannotHoldAStage) {
    const QString zip = archive("a.zip", {file("a.txt")});
    // The folder the user chose is named, with the system's reason in the project's words.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::extract(zip, {}, dir.path() + "/missing", std::nullopt); }),
              "无法在“" + (dir.path() + "/missing").toStdString() + "”中完成解压：没有那个文件或目录");
    // The destination exists but is a file, which has to give its own reason and not that of a
    // missing folder.
    layout::writeFile(path("plain"), "not a folder");
    EXPECT_EQ(failureOf([&] { ExtractionLayout::extract(zip, {}, path("plain"), std::nullopt); }),
              "无法在“" + path("plain").toStdString() + "”中完成解压：不是文件夹");
}

TEST_F(ExtractionLayoutTest, CancelledBeforeItStartsCreatesNothing) {
    const QString zip = archive("a.zip", {file("a.txt")});
    tessiva::CancellationToken token;
    token.cancel();
    EXPECT_THROW(tessiva::Task::cancellationContext().withValue(
                     token, [&] { return ExtractionLayout::extract(zip, {}, destination, std::nullopt); }),
                 tessiva::CancellationError);
    // The listing includes hidden entries, so a stage left in the destination would show up here
    // as well.
    EXPECT_TRUE(listing(destination).isEmpty());
}

// ---- stage removal ----

class StageRemovalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A registered stage (0700) inside the test folder.
    QString makeStage() {
        const QString stage = QDir(dir.path()).filePath(stageName());
        EXPECT_EQ(::mkdir(QFile::encodeName(stage).constData(), 0700), 0);
        // The folder is made first and registered second. The check after it matters to the tests
        // that later expect the receipt to be gone: without it they would also pass if none had
        // ever been written.
        tessiva::ArchiveStageReceipt::registerStage(
            std::filesystem::path(QFile::encodeName(stage).toStdString()));
        EXPECT_TRUE(QFileInfo::exists(receiptOf(stage)));
        return stage;
    }
    QTemporaryDir dir;
};

TEST_F(StageRemovalTest, RemovesOnlyWhatIsOursAndLetsTheReceiptGo) {
    const QString outside = QDir(dir.path()).filePath("outside");
    layout::makeTree(outside, {file("precious.txt", "keep me"), folder("sub")});
    const QString stage = makeStage();
    // Two links lead out of the stage, one to a folder and one to a file; removal must delete the
    // links and leave their targets. After this, "raw/locked" loses its write permission and
    // "raw/a" all permissions. An ordinary user can then neither delete in the first nor list the
    // second until the removal has given the permissions back.
    layout::makeTree(
        stage, {linkEntry("raw/to-outside", outside), linkEntry("raw/file-link", outside + "/precious.txt"),
                file("raw/locked/inner.txt", "i"), file("raw/a/b/c.txt", "c")});
    ::chmod(QFile::encodeName(stage + "/raw/locked").constData(), 0500);
    ::chmod(QFile::encodeName(stage + "/raw/a").constData(), 0);

    ExtractionLayout::removePrivateStage(stage);
    EXPECT_FALSE(QFileInfo::exists(stage));
    EXPECT_FALSE(QFileInfo::exists(receiptOf(stage)));
    EXPECT_EQ(listing(outside), (QStringList{"precious.txt", "sub/"}));
    EXPECT_EQ(layout::contentOf(outside + "/precious.txt"), "keep me");
}

TEST_F(StageRemovalTest, AMountBelowTheStageKeepsTheStageAndItsReceipt) {
    const QString outside = QDir(dir.path()).filePath("outside");
    layout::makeTree(outside, {file("precious.txt", "keep me")});
    const QString stage = makeStage();
    layout::makeTree(stage, {file("raw/ours.txt"), linkEntry("raw/to-outside", outside), folder("raw/mnt")});
    const QByteArray mountPoint = QFile::encodeName(stage + "/raw/mnt");
    // Mounting needs privileges that a test run often lacks, so failure skips the test. The stage
    // is removed before that, because its receipt lies outside the temporary folder and would stay
    // behind.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0) {
        // Saved at once, since the calls made by the removal may overwrite errno before the
        // message is built.
        const int error = errno;
        ExtractionLayout::removePrivateStage(stage);
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(error);
    }
    // Written after the mount, so the file lies on the mounted file system and not in the stage's
    // own folder below it.
    layout::writeFile(stage + "/raw/mnt/theirs.txt", "on the mount");

    ExtractionLayout::removePrivateStage(stage);
    const QStringList left = listing(stage);
    EXPECT_TRUE(QFileInfo::exists(receiptOf(stage)));
    EXPECT_EQ(layout::contentOf(stage + "/raw/mnt/theirs.txt"), "on the mount");
    EXPECT_EQ(layout::contentOf(outside + "/precious.txt"), "keep me");
    // Everything is still there, even "raw/ours.txt" and the link, which are not on the mount. A
    // mount anywhere below the stage has to be found before the first deletion, not when the
    // removal arrives at it.
    EXPECT_EQ(left, (QStringList{"raw/", "raw/mnt/", "raw/mnt/theirs.txt", "raw/ours.txt",
                                 "raw/to-outside -> " + outside}));

    // With the mount gone, the same call succeeds. This is what the kept receipt is for: the stage
    // stays on record until a later attempt can remove it. The unmount is asserted because the
    // second removal depends on it.
    ASSERT_EQ(::umount(mountPoint.constData()), 0);
    ExtractionLayout::removePrivateStage(stage);
    EXPECT_FALSE(QFileInfo::exists(stage));
    EXPECT_FALSE(QFileInfo::exists(receiptOf(stage)));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
}

TEST_F(StageRemovalTest, AStageThatIsGoneOnlyLosesItsReceipt) {
    const QString stage = makeStage();
    // The stage disappears without the removal function, so its receipt is left pointing at
    // nothing. Removal must treat the missing folder as done and still drop the receipt.
    ASSERT_TRUE(QDir(stage).removeRecursively());
    ExtractionLayout::removePrivateStage(stage);
    EXPECT_FALSE(QFileInfo::exists(receiptOf(stage)));
}

TEST_F(StageRemovalTest, AFolderWithoutAStageNameIsRemovedAndNoReceiptTouched) {
    const QString stage = makeStage();
    // "raw" does not begin with the stage prefix, so it has no receipt of its own. The registered
    // stage beside it is there to show that its receipt survives the removal of another folder.
    const QString plain = QDir(dir.path()).filePath("raw");
    layout::makeTree(plain, {file("x")});
    ExtractionLayout::removePrivateStage(plain);
    EXPECT_FALSE(QFileInfo::exists(plain));
    EXPECT_TRUE(QFileInfo::exists(receiptOf(stage)));
    // Cleans up the stage made above. The temporary folder would take the stage with it, but not
    // its receipt.
    ExtractionLayout::removePrivateStage(stage);
}

// ---- clipboard staging ----

class ClipboardStagingTest : public ExtractionLayoutTest {
protected:
    void SetUp() override {
        // This override hides the base version, which sets the worker program and clears the
        // filter settings, so it has to be called explicitly.
        ExtractionLayoutTest::SetUp();
        board = QDir(dir.path()).filePath("board");
        ASSERT_EQ(::mkdir(QFile::encodeName(board).constData(), 0700), 0);
    }
    QString board;
};

TEST_F(ClipboardStagingTest, MembersBecomeFilesUnderTheirChosenNames) {
    const QString zip =
        archive("c.zip", {file("a.txt", "A"), file("docs/b.txt", "B"), file("sub/c.txt", "C")});
    // Each pair gives a path in the archive and the name to use for it. The names are used as
    // given, so "sub" becomes "sub (2)" although "sub" is free, and the returned paths follow the
    // order of the pairs, unlike extract(), which orders by depth.
    const auto files = ExtractionLayout::clipboardFiles(
        zip, {{"docs/b.txt", "b.txt"}, {"a.txt", "a.txt"}, {"sub", "sub (2)"}}, board, std::nullopt);
    EXPECT_EQ(files, (std::vector<QString>{board + "/files/b.txt", board + "/files/a.txt",
                                           board + "/files/sub (2)"}));
    // Only "files" remains on the board, so whatever the extraction used as working space there
    // has been removed.
    EXPECT_EQ(listing(board),
              (QStringList{"files/", "files/a.txt", "files/b.txt", "files/sub (2)/", "files/sub (2)/c.txt"}));
    EXPECT_EQ(layout::contentOf(board + "/files/b.txt"), "B");
}

TEST_F(ClipboardStagingTest, FailuresRemoveRawAndKeepFiles) {
    const QString zip = archive("c.zip", {file("a.txt", "A"), linkEntry("l", "a.txt")});
    // An empty selection is an error here, while extract() takes it as the whole archive. It is
    // refused before anything is created, so the board stays empty.
    EXPECT_EQ(failureOf([&] { ExtractionLayout::clipboardFiles(zip, {}, board, std::nullopt); }),
              "没有选中项目。");
    EXPECT_TRUE(listing(board).isEmpty());

    EXPECT_EQ(failureOf([&] {
                  ExtractionLayout::clipboardFiles(zip, {{"../x", "x"}}, board, std::nullopt);
              }),
              "选中项目的归档路径无效。");
    // The invalid path is refused after "files" was created but before any item was placed in it.
    EXPECT_EQ(listing(board), QStringList{"files/"});

    // Clears what the failure before has kept, so that the listing at the end shows the work of
    // the last call alone.
    QDir(board + "/files").removeRecursively();
    // "a.txt" is placed before "l" is judged, and it stays. The link is refused even though its
    // target was chosen too: each item is checked on its own, as each one is handed out as a
    // separate file.
    EXPECT_EQ(
        failureOf([&] {
            ExtractionLayout::clipboardFiles(zip, {{"a.txt", "a.txt"}, {"l", "l"}}, board, std::nullopt);
        }),
        "单独导出的符号链接缺少可验证的目标。");
    EXPECT_EQ(listing(board), (QStringList{"files/", "files/a.txt"}));
}
