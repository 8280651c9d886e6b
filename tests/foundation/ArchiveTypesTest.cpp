/*
 * Pins down which suffixes count as archives, which can be written, how numbered volumes are
 * recognised and how a list of URLs is reduced to distinct archive files. The sets are written out
 * in full, so adding or dropping a suffix means editing them here too. The name checks work on the
 * text of a path, and the paths used are made up.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "foundation/ArchiveTypes.h"

using namespace halvern;

TEST(ArchiveTypesTest, TheTwoSetsAreExactly) {
    const QSet<QString> readable = {"zip", "zipx", "7z",   "rar", "cbr",   "tar", "tgz",  "tbz", "tbz2",
                                    "txz", "gz",   "gzip", "bz2", "bzip2", "xz",  "lzma", "lz",  "dmg",
                                    "iso", "cab",  "cpio", "arj", "lha",   "lzh", "xar",  "rpm", "msi",
                                    "pkg", "jar",  "war",  "apk", "spk",   "exe", "swf"};
    // A set silently folds duplicates, so the count catches a suffix typed twice in the list
    // above.
    EXPECT_EQ(readable.size(), 34);
    EXPECT_EQ(archiveTypes(), readable);
    const QSet<QString> writable = {"zip", "zipx", "7z",  "jar",  "war", "apk",
                                    "tar", "tgz",  "tbz", "tbz2", "txz"};
    EXPECT_EQ(writableTypes(), writable);
    for (const auto& w : writable) EXPECT_TRUE(archiveTypes().contains(w)) << w.toStdString();
    // These are listed apart from the set because the last extension of "x.tar.gz" is "gz", which
    // is not writable by itself. The comparison covers the order and the leading dots.
    EXPECT_EQ(writableCompoundSuffixes(), (QStringList{QStringLiteral(".tar.gz"), QStringLiteral(".tar.bz2"),
                                                       QStringLiteral(".tar.xz")}));
}

// A volume extension is three ASCII digits, or "r" or "z" followed by exactly two digits. So "r00"
// passes, while "r5", "r100" and "x01" do not.
TEST(ArchiveTypesTest, VolumePatternOnExtensions) {
    const struct {
        const char* extension;
        bool volume;
    } cases[] = {
        {"001", true},    {"002", true},   {"999", true},  {"r00", true},   {"r99", true},  {"z01", true},
        {"01", false},    {"0001", false}, {"r5", false},  {"r100", false}, {"z1a", false}, {"x01", false},
        {"part1", false}, {"", false},     {"R00", false},  // the pattern sees lower-cased extensions only
        {"١٢٣", false},                                     // other scripts' digits are not volume numbers
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isVolumeExtension(QString::fromUtf8(c.extension)), c.volume) << c.extension;
    }
}

TEST(ArchiveTypesTest, IsArchiveURLOnNames) {
    // The last extension decides, whatever its case: "x.part2.rar" counts through "rar", but
    // "x.part1" ends in "part1" and fails. A volume number is enough, so "movie.mkv.002" passes.
    const struct {
        const char* path;
        bool archive;
    } cases[] = {
        {"/a/photos.zip", true}, {"/a/PHOTOS.ZIP", true}, {"/a/Backup.7Z", true},
        {"/a/x.tar.gz", true},                                                       // the extension is "gz"
        {"/a/x.tar.bz2", true},  {"/a/x.tgz", true},      {"/a/x.part2.rar", true},  // the extension is "rar"
        {"/a/x.part1", false},   {"/a/x.7z.001", true},   {"/a/movie.mkv.002", true},
        {"/a/x.z01", true},      {"/a/x.Z01", true},      {"/a/x.r00", true},
        {"/a/x.r5", false},      {"/a/x.z1a", false},     {"/a/notes.txt", false},
        {"/a/README", false},    {"/a/.zip", false},  // a hidden file without extension
        {"/a/archive.", false},  {"/a/dir.zip/", true},   {"/a/setup.EXE", true},
        {"/a/pic.jpeg", false},  {"/a/中文名.RAR", true},
    };
    for (const auto& c : cases) {
        const QUrl url = QUrl::fromLocalFile(QString::fromUtf8(c.path));
        EXPECT_EQ(isArchiveURL(url), c.archive) << c.path;
        EXPECT_EQ(isArchivePath(QString::fromUtf8(c.path)), c.archive) << c.path;
    }
    // Only the name counts, not the scheme.
    EXPECT_TRUE(isArchiveURL(QUrl(QStringLiteral("https://example.org/files/a.zip"))));
}

TEST(ArchiveTypesTest, ArchivePathsKeepsTheFirstFileURLOfEachPath) {
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/data/a.zip"));
    const QUrl aDot = QUrl::fromLocalFile(QStringLiteral("/data/./a.zip"));
    const QUrl aUp = QUrl::fromLocalFile(QStringLiteral("/data/sub/../a.zip"));
    const QUrl web(QStringLiteral("https://example.org/a.zip"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/data/b.7z"));
    const QUrl bSlash = QUrl::fromLocalFile(QStringLiteral("/data//b.7z"));
    EXPECT_EQ(archivePaths({a, aDot, web}), QList<QUrl>{a});
    // Paths are compared after cleaning. Both a and aUp reduce to /data/a.zip, already taken by
    // aDot, and bSlash reduces to b's path. The web address is dropped here although isArchiveURL
    // accepts one.
    EXPECT_EQ(archivePaths({aDot, b, a, aUp, bSlash, web}), (QList<QUrl>{aDot, b}));  // kept as given
    EXPECT_EQ(archivePaths({web}), QList<QUrl>{});
    EXPECT_EQ(archivePaths({}), QList<QUrl>{});
}
