// The listing reader on archives the tests make with Python, 7zz and bsdtar:
// the tree, sizes, summary and whether the listing was cached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "preview-extension/PreviewCache.h"
#include "preview-extension/PreviewReader.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern::preview;
using testsupport::TempFolder;

namespace {

// Put in front of each script, which then calls z for a zip or t for a tar. ZipInfo is built from
// the bare name, so odd names such as "/abs" or "./p" are stored as written. In t the size must be
// set before addfile, which copies just that many bytes.
const char* prelude = R"PY(
import sys, zipfile, tarfile, io
out = sys.argv[1]
def z(entries):
    with zipfile.ZipFile(out, 'w') as f:
        for name, data in entries:
            f.writestr(zipfile.ZipInfo(name), data)
def t(entries):
    with tarfile.open(out, 'w', format=tarfile.PAX_FORMAT if False else tarfile.GNU_FORMAT) as f:
        for name, data in entries:
            i = tarfile.TarInfo(name); i.size = len(data); f.addfile(i, io.BytesIO(data))
)PY";

void makeArchive(const std::string& path, const std::string& script) {
    // The archive's path is the script's only argument; the prelude reads it into out.
    testsupport::python(std::string(prelude) + script, {path});
}

// "name/{...}" for folders, "name:size" for files, siblings joined by ", ".
std::string render(const HalvernPreviewNode& node) {
    // Children are written in the order the tree holds them, so comparing the text also checks the
    // sorting. A five-byte a/b/c.txt gives "a/{b/{c.txt:5}}".
    std::string out;
    for (const NodePtr& child : node.children) {
        if (!out.empty()) out += ", ";
        out += child->name.toStdString();
        if (child->directory)
            out += "/{" + render(*child) + "}";
        else
            out += ":" + std::to_string(child->fileSize);
    }
    return out;
}

struct ReadResult {
    NodePtr root;
    QString summary;
    PreviewError error;
    bool cached = false;  // a second read opened no reader
};

// Everything but the cached flag comes from the first read. The second read goes into throwaway
// variables and serves only to see whether the reader counter moves.
ReadResult readTwice(const std::string& path) {
    ReadResult result;
    result.root = HalvernReadPreview(QString::fromStdString(path), {}, &result.summary, &result.error);
    // Taken after the first read, so that only a reader opened by the second one makes a
    // difference.
    const int readers = readerCounters().readers;
    QString again;
    PreviewError ignored;
    HalvernReadPreview(QString::fromStdString(path), {}, &again, &ignored);
    result.cached = readerCounters().readers == readers;
    return result;
}

// The label becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique.
struct ListingCase {
    const char* label;
    const char* script;
    const char* tree;
    const char* summary;
    bool cached;
};

class ListingTable : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTable, TreeSummaryAndCache) {
    const ListingCase& c = GetParam();
    TempFolder dir("preview");
    // The tar row is written under this .zip name too, so it passes only if the format is found
    // from the contents.
    const std::string path = (dir / "a.zip").string();
    makeArchive(path, c.script);
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root) << result.error.message.toStdString();
    EXPECT_EQ(render(*result.root), c.tree);
    EXPECT_EQ(result.summary.toStdString(), c.summary);
    EXPECT_EQ(result.cached, c.cached);
}

// The summary counts the nodes of the tree, implied folders included: a/b/c.txt alone gives 3.
// Names that cannot be shown are counted after the dot, while a bare "." counts as neither.
// Folders come before files, letter case matters only between otherwise equal names, and digits
// compare as numbers, so file2 precedes file10. In foldersReachedAgain, a with 4 files makes 5, b
// with y, c, d and e makes 5, and f with g makes 2, hence 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingTable,
    ::testing::Values(
        ListingCase{"implicit", "z([('a/b/c.txt', b'hello')])", "a/{b/{c.txt:5}}", "共 3 项", true},
        ListingCase{"dirEntry", "z([('dir/', b''), ('dir/x', b'12')])", "dir/{x:2}", "共 2 项", true},
        ListingCase{"dotsAndEmpty", "z([('./p', b'1'), ('q//r', b'22'), ('.', b'')])", "q/{r:2}, p:1",
                    "共 3 项", true},
        ListingCase{"refused", "z([('ok.txt', b'1'), ('/abs', b'2'), ('x/../y', b'3')])", "ok.txt:1",
                    "共 1 项 · 2 个名称无法显示", true},
        ListingCase{"components65", "z([('/'.join(['d']*64 + ['f']), b'1')])", "",
                    "共 0 项 · 1 个名称无法显示", true},
        ListingCase{"sorting",
                    "z([('file10.txt', b''), ('B.txt', b''), ('zdir/x', b''), ('a.txt', b''),"
                    " ('Adir/y', b''), ('file2.txt', b'')])",
                    "Adir/{y:0}, zdir/{x:0}, a.txt:0, B.txt:0, file2.txt:0, file10.txt:0", "共 8 项", true},
        // Stored in order already, and in order but for the last pair.
        ListingCase{"sortedAlready",
                    "z([('Adir/y', b''), ('zdir/x', b''), ('a.txt', b''), ('B.txt', b''), ('file2.txt', b''),"
                    " ('file10.txt', b'')])",
                    "Adir/{y:0}, zdir/{x:0}, a.txt:0, B.txt:0, file2.txt:0, file10.txt:0", "共 8 项", true},
        ListingCase{
            "lastPairOutOfOrder",
            "z([('a.txt', b''), ('B.txt', b''), ('file10.txt', b''), ('file2.txt', b''), ('d/x', b'')])",
            "d/{x:0}, a.txt:0, B.txt:0, file2.txt:0, file10.txt:0", "共 6 项", true},
        ListingCase{"namesEqualButForCase", "z([('b.txt', b''), ('a.txt', b''), ('A.txt', b'')])",
                    "A.txt:0, a.txt:0, b.txt:0", "共 3 项", true},
        // One folder reached through differently written paths, members of
        // folders interleaved, and a file made a folder through "x/.".
        ListingCase{"foldersReachedAgain",
                    "z([('a/x', b'1'), ('b/y', b'1'), ('a/z', b'1'), ('./a/w', b'1'), ('a//v', b'1'),"
                    " ('b/c/d', b'1'), ('b/c/e', b'1'), ('f', b'12'), ('f/.', b'1'), ('f/g', b'1')])",
                    "a/{v:1, w:1, x:1, z:1}, b/{c/{d:1, e:1}, y:1}, f/{g:1}", "共 12 项", true},
        ListingCase{"emptyZip", "z([])", "", "共 0 项", true},
        ListingCase{"fileThenFolder",
                    "z([('a.png', b'\\x89PNG'), ('a.png/x', b'1'), ('a.png', b'\\x89PNG')])", "a.png/{x:1}",
                    "共 2 项", true},
        ListingCase{"tar", "t([('t/one', b'abc'), ('t/two', b'')])", "t/{one:3, two:0}", "共 3 项", true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Reader, SixtyFourComponentsAreKept) {
    TempFolder dir("preview");
    const std::string path = (dir / "c.zip").string();
    // The first name has 63 + 1 = 64 components and is kept; the second has 65 and is refused
    // whole, leaving none of its folders behind.
    makeArchive(path, "z([('/'.join(['d']*63 + ['f']), b'1'), ('/'.join(['e']*64 + ['f']), b'1')])");
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    int depth = 0;
    const HalvernPreviewNode* node = result.root.get();
    // Each level has a single child, so following the first one reaches the file. The root is not
    // counted, which makes the depth equal to the number of components.
    while (!node->children.isEmpty()) {
        node = node->children[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(node->name, "f");
    EXPECT_EQ(result.summary.toStdString(), "共 64 项 · 1 个名称无法显示");
}

TEST(Reader, FileThatBecomesAFolderLosesItsSizeAndPicture) {
    TempFolder dir("preview");
    const std::string path = (dir / "p.zip").string();
    // The first a.png is a file of 104 bytes, the member below it turns it into a folder, and the
    // last a.png must not turn it back.
    makeArchive(path, "z([('a.png', b'\\x89PNG' + b'x'*100), ('a.png/x', b'1'), ('a.png', b'\\x89PNG')])");
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    ASSERT_EQ(result.root->children.size(), 1);
    const NodePtr& folder = result.root->children[0];
    EXPECT_TRUE(folder->directory);
    // A folder's size is -1, so the 104 bytes of the former file must be gone.
    EXPECT_EQ(folder->fileSize, -1);
    EXPECT_FALSE(folder->thumbnailPath);
}

TEST(Reader, LongNamesAtTheByteLimit) {
    TempFolder dir("preview");
    const std::string path = (dir / "n.zip").string();
    // The limit is inclusive: 4096 bytes pass and 4097 do not. The names are ASCII, so the
    // character count checked below equals the byte count.
    makeArchive(path, "z([('n'*4096, b'1'), ('m'*4097, b'2')])");
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    ASSERT_EQ(result.root->children.size(), 1);
    EXPECT_EQ(result.root->children[0]->name.size(), 4096);
    EXPECT_EQ(result.summary.toStdString(), "共 1 项 · 1 个名称无法显示");
}

TEST(Reader, InvalidUtf8TarNameIsRefused) {
    TempFolder dir("preview");
    const std::string path = (dir / "u.tar").string();
    // Latin-1 stores the two characters as the bytes E9 and FF, and FF never occurs in UTF-8. The
    // valid member comes second to show that a refused name does not end the listing.
    makeArchive(path,
                "f = tarfile.open(out, 'w', format=tarfile.GNU_FORMAT, encoding='latin-1')\n"
                "i = tarfile.TarInfo('caf\\xe9\\xff.txt'); f.addfile(i, io.BytesIO(b''))\n"
                "i = tarfile.TarInfo('good'); f.addfile(i, io.BytesIO(b''))\n"
                "f.close()\n");
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    EXPECT_EQ(render(*result.root), "good:0");
    EXPECT_EQ(result.summary.toStdString(), "共 1 项 · 1 个名称无法显示");
}

// Hostile names: one row each with a space in place of each hostile character,
// the raw stored path kept for the picture.
TEST(Reader, HostileNamesShownHarmlesslyWithRawPathsKept) {
    TempFolder dir("preview");
    const std::string path = (dir / "h.tar").string();
    makeArchive(path,
                "t([('\\u202egnp.exe.png', b'x'), ('tab\\there.png', b'x'), ('new\\nline', b'x'),"
                " ('iso\\u2066late', b'x'), ('same\\u202a', b'x'), ('same\\u202b', b'x'),"
                " ('mark\\u200f.txt', b'x'), ('soft\\u00adhy', b'x'), ('alm\\u061c', b'x')])");
    // A NUL inside a tar name ends the C string libarchive hands out.
    {
        std::string bytes = testsupport::readFile(path);
        ASSERT_FALSE(bytes.empty());
    }
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    QStringList names;
    for (const NodePtr& child : result.root->children) names << child->name;
    // Sorted here by plain code points, so the expected list does not depend on the reader's own
    // order.
    names.sort();
    // "same " appears twice: the two stored names differ only in their invisible last character,
    // and they must stay two rows although they look alike.
    EXPECT_EQ(names, QStringList({" gnp.exe.png", "alm ", "iso late", "mark .txt", "new line", "same ",
                                  "same ", "soft hy", "tab here.png"}));
    for (const NodePtr& child : result.root->children) {
        if (child->name == " gnp.exe.png") {
            // The picture is looked up in the archive by this path, so it must keep the stored
            // character that the shown name replaces.
            EXPECT_EQ(child->thumbnailPath.value_or(QString()), QString::fromUtf8("\u202egnp.exe.png"));
        }
        // Unlike thumbnailPath, entryPath must not carry the override character.
        EXPECT_FALSE(child->entryPath.contains(QChar(0x202E)));
    }
}

TEST(Reader, NulInsideTarNameEndsTheName) {
    TempFolder dir("preview");
    const std::string path = (dir / "nul.tar").string();
    makeArchive(path, "t([('abcdefgh', b'x')])");
    std::string bytes = testsupport::readFile(path);
    // The name field starts at offset 0 of the header, so "abcdefgh" becomes "abc", a NUL and
    // "efgh".
    bytes[3] = '\0';  // the header checksum does not cover a fix-up; recompute it
    unsigned sum = 0;
    // The tar checksum is the sum of the 512 header bytes with its own eight bytes, 148 to 155,
    // counted as spaces.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(bytes[i]);
    char field[8];
    // Six octal digits are enough: the sum is at most 512 * 255 = 130560, which is 377000 in
    // octal.
    snprintf(field, sizeof field, "%06o", sum);
    // Writes six digits and a NUL over seven bytes; the eighth keeps its value. The length stays
    // the same, so the later offsets do not move.
    bytes.replace(148, 7, std::string(field, 6) + '\0');
    testsupport::writeText(path, bytes);
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    EXPECT_EQ(render(*result.root), "abc:1");
}

TEST(Reader, MembersPastTheHeaderLimitArePartialAndNotCached) {
    TempFolder dir("preview");
    struct Count {
        int members;
        const char* summary;
        bool cached;
    };
    // The boundary lies at 10000 exactly: 9999 members are a complete, cached listing, while 10000
    // already count as partial even though no member was left out.
    for (const Count& c :
         {Count{9999, "共 9999 项", true}, Count{10000, "已显示 10000 项，可在主窗口中查看完整目录。", false},
          Count{10001, "已显示 10000 项，可在主窗口中查看完整目录。", false}}) {
        const std::string path = (dir / (std::to_string(c.members) + ".zip")).string();
        makeArchive(path, "z([('f%d' % i, b'') for i in range(" + std::to_string(c.members) + ")])");
        const ReadResult result = readTwice(path);
        ASSERT_TRUE(result.root) << c.members;
        EXPECT_EQ(result.summary.toStdString(), c.summary) << c.members;
        EXPECT_EQ(result.cached, c.cached) << c.members;
    }
}

TEST(Reader, DeepMembersStopAtTheNodeLimit) {
    TempFolder dir("preview");
    const std::string path = (dir / "deep.zip").string();
    // Each member has 51 new components: 393 headers reach 20,043 nodes.
    makeArchive(path, "z([('/'.join(['m%d_%d' % (i, k) for k in range(51)]), b'') for i in range(400)])");
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    // After 392 members the tree has 392 * 51 = 19992 nodes and reading goes on; member 393 is
    // added whole and brings it to 20043. Each member has a top folder of its own, so the root's
    // children count the members read.
    EXPECT_EQ(result.root->children.size(), 393);
    EXPECT_EQ(result.summary.toStdString(), "已显示 20043 项，可在主窗口中查看完整目录。");
    EXPECT_FALSE(result.cached);
}

TEST(Reader, FailuresGiveTheirErrors) {
    TempFolder dir("preview");
    testsupport::writeText(dir / "text.txt", "just some text\n");
    // A gzip stream around a single byte: it decompresses well but holds no tar, despite the name.
    testsupport::must({"sh", "-c",
                       "printf 'x' > '" + (dir / "f").string() + "' && gzip -c '" + (dir / "f").string() +
                           "' > '" + (dir / "t.tar.gz").string() + "'"});
    ::mkdir((dir / "folder").c_str(), 0700);
    ::mkfifo((dir / "fifo").c_str(), 0600);
    struct Failure {
        const char* name;
        const char* message;
    };
    // There are two kinds of failure: a regular file whose contents cannot be listed, and a path
    // that is missing or no regular file. Nothing ever writes to the fifo, so a reader that opened
    // it in the ordinary blocking way would hang here.
    for (const Failure& f : {Failure{"text.txt", "无法列出内容。文件可能已加密或不完整。"},
                             Failure{"t.tar.gz", "无法列出内容。文件可能已加密或不完整。"},
                             Failure{"folder", "无法读取此文件。"}, Failure{"fifo", "无法读取此文件。"},
                             Failure{"missing", "无法读取此文件。"}}) {
        // A marker value: a failed read must leave the caller's summary as it was.
        QString summary = "unchanged";
        PreviewError error;
        EXPECT_FALSE(
            HalvernReadPreview(QString::fromStdString((dir / f.name).string()), {}, &summary, &error));
        EXPECT_EQ(error.message.toStdString(), f.message) << f.name;
        EXPECT_EQ(error.domain.toStdString(), "local.halvern.Orvane.Preview");
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(summary.toStdString(), "unchanged");
    }
}

TEST(Reader, SevenZipOfTenMembers) {
    TempFolder dir("preview");
    for (int i = 0; i < 10; ++i) testsupport::writeText(dir / "src" / ("m" + std::to_string(i)), "abcd");
    // Run inside src with "." so that the members lie at the top of the archive and the root gets
    // ten children rather than one folder.
    testsupport::must({"7zz", "a", "-bso0", (dir / "s.7z").string(), "."}, dir / "src");
    const ReadResult result = readTwice((dir / "s.7z").string());
    ASSERT_TRUE(result.root) << result.error.message.toStdString();
    EXPECT_EQ(result.root->children.size(), 10);
    EXPECT_EQ(result.root->children[0]->fileSize, 4);
    EXPECT_EQ(result.summary.toStdString(), "共 10 项");
    EXPECT_TRUE(result.cached);
}

TEST(Reader, BsdtarTarAndCacheHitReadsNothing) {
    TempFolder dir("preview");
    testsupport::writeText(dir / "src" / "x" / "y.txt", "12345");
    const std::string path = (dir / "b.tar").string();
    testsupport::must({"bsdtar", "-cf", path, "-C", (dir / "src").string(), "x"});
    const QString qpath = QString::fromStdString(path);
    QString summary;
    PreviewError error;
    ASSERT_TRUE(HalvernReadPreview(qpath, {}, &summary, &error));
    // opens counts opened files and readers counts archive readers, so together they tell a cache
    // hit from a real read.
    const int opens = readerCounters().opens, readers = readerCounters().readers;
    NodePtr again = HalvernReadPreview(qpath, {}, &summary, &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(render(*again), "x/{y.txt:5}");
    EXPECT_EQ(readerCounters().opens, opens + 1);  // the one open of a cache hit
    EXPECT_EQ(readerCounters().readers, readers);
    // A new modification time makes a new fingerprint: read again.
    struct timespec times[2] = {{0, UTIME_NOW}, {12345, 678}};
    // Only the times change, not the contents, so the new reader below can come only from the
    // changed modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(HalvernReadPreview(qpath, {}, &summary, &error));
    EXPECT_EQ(readerCounters().readers, readers + 1);
}

TEST(Reader, FileReplacedDuringTheReadIsNotCached) {
    TempFolder dir("preview");
    const std::string path = (dir / "r.zip").string();
    makeArchive(path, "z([('f%d' % i, b'') for i in range(50)])");
    const QString qpath = QString::fromStdString(path);
    int polls = 0;
    // The cancelled callback is polled before each header: replace the file mid-walk.
    auto replaceOnce = [&] {
        // The tenth poll falls inside the walk over 50 members, and the equality makes the change
        // happen once. Only the modification time is altered, so the walk itself can still finish.
        if (++polls == 10) {
            struct timespec times[2] = {{0, UTIME_NOW}, {1000, 1}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        return false;
    };
    QString summary;
    PreviewError error;
    // The read still succeeds with all 50 items; the change must only keep the result out of the
    // cache.
    ASSERT_TRUE(HalvernReadPreview(qpath, replaceOnce, &summary, &error));
    EXPECT_EQ(summary.toStdString(), "共 50 项");
    const int readers = readerCounters().readers;
    ASSERT_TRUE(HalvernReadPreview(qpath, {}, &summary, &error));
    // A cached first result would have left the counter where it was.
    EXPECT_EQ(readerCounters().readers, readers + 1);
}

TEST(Reader, CancellingMidWalkGivesTheCancelErrorAndCachesNothing) {
    TempFolder dir("preview");
    const std::string path = (dir / "c.zip").string();
    makeArchive(path, "z([('d%d/f' % i, b'') for i in range(100)])");
    const QString qpath = QString::fromStdString(path);
    // With 100 members, poll 150 comes after the headers have been walked, so this value reaches
    // the later stage.
    for (int stopAt : {1, 20, 150}) {  // before, during the walk, and during the sort
        int polls = 0;
        QString summary = "unchanged";
        PreviewError error;
        EXPECT_FALSE(HalvernReadPreview(
            qpath, [&] { return ++polls >= stopAt; }, &summary, &error));
        // Cancelling has its own code and an empty message, unlike the failures above with code 1
        // and a text to show.
        EXPECT_EQ(error.code, 3072) << stopAt;
        EXPECT_TRUE(error.message.isEmpty());
        EXPECT_EQ(summary.toStdString(), "unchanged");
    }
    const int readers = readerCounters().readers;
    QString summary;
    PreviewError error;
    ASSERT_TRUE(HalvernReadPreview(qpath, {}, &summary, &error));
    // Three cancelled reads came before this one; had any of them stored its partial tree, no new
    // reader would be needed.
    EXPECT_EQ(readerCounters().readers, readers + 1);
}

TEST(Reader, ThumbnailCandidates) {
    TempFolder dir("preview");
    const std::string path = (dir / "t.tar").string();
    // 4194304 bytes is 4 MiB, the largest size accepted, and one byte more is refused. The empty
    // picture, the text file and the symbolic link drop out as well. The contents are only filler,
    // so candidates are chosen by name, size and type, and "JPG" shows that the extension's case
    // does not matter.
    makeArchive(path,
                "t([('photo.JPG', b'x'*4194304), ('big.jpg', b'x'*4194305), ('x.png', b''),"
                " ('notes.txt', b'x'), ('doc.pdf', b'x')])\n"
                "f = tarfile.open(out, 'a')\n"
                "i = tarfile.TarInfo('link.png'); i.type = tarfile.SYMTYPE; i.linkname = 'photo.JPG';"
                " f.addfile(i)\nf.close()\n");
    const ReadResult result = readTwice(path);
    ASSERT_TRUE(result.root);
    QStringList candidates;
    for (const NodePtr& child : result.root->children)
        if (child->thumbnailPath) candidates << *child->thumbnailPath;
    candidates.sort();
    EXPECT_EQ(candidates, QStringList({"doc.pdf", "photo.JPG"}));
}

TEST(Reader, FingerprintFollowsLinksAndRefusesNonFiles) {
    TempFolder dir("preview");
    testsupport::writeText(dir / "f", "x");
    ::symlink((dir / "f").c_str(), (dir / "l").c_str());
    // The link leads to a regular file and so has a fingerprint, while the folder in the next
    // check has none.
    EXPECT_TRUE(HalvernPreviewFingerprint(QString::fromStdString((dir / "l").string())));
    EXPECT_FALSE(HalvernPreviewFingerprint(QString::fromStdString(dir.path().string())));
    const QString text = *HalvernPreviewFingerprint(QString::fromStdString((dir / "f").string()));
    EXPECT_TRUE(text.startsWith(QString::fromStdString((dir / "f").string()) + "|"));
    // Behind the path and the first bar come seven values separated by colons; a field added to or
    // dropped from the fingerprint must be reflected here.
    EXPECT_EQ(text.section('|', 1).split(':').size(), 7);
}

TEST(Cache, EvictsByCountAndCost) {
    // Holds at most 3 entries and a total cost of 10, and either limit alone can push entries out.
    LruCache<int> cache(3, 10);
    cache.insert("a", 1, 2);
    cache.insert("b", 2, 2);
    cache.insert("c", 3, 2);
    // Looking an entry up also renews it: the order from oldest to newest becomes b, c, a, so b
    // and not a is the next to go.
    EXPECT_TRUE(cache.object("a"));  // a is now the most recent
    cache.insert("d", 4, 2);         // count: b goes
    EXPECT_FALSE(cache.object("b"));
    // The three entries held cost 6, and 6 more make 12. Dropping c brings the total to exactly
    // 10, which is allowed, so a and d stay.
    cache.insert("e", 5, 6);  // cost 12 > 10: the least recent (c) goes
    EXPECT_TRUE(cache.object("e"));
    EXPECT_FALSE(cache.object("c"));
    EXPECT_TRUE(cache.object("a"));
    EXPECT_TRUE(cache.object("d"));
    EXPECT_EQ(cache.count(), 3);
}

}  // namespace
