// The path cleaner, the directory budget, the tree check, de-duplication and the volume
// naming rules: the safety rules every member path passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"

using namespace tessiva;
using namespace listing_test;

namespace {

// Checks type and text together: an exception of another type gets a prefix, so it can never equal
// the expected message. Naming EngineFailure or ArchiveSafetyError in a test therefore fixes which
// of the two must be thrown.
template <typename Error, typename Body>
std::string messageOf(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        // The C string becomes a std::string here, which ends at the first NUL.
        return error.what();
    } catch (const std::exception& error) {
        return std::string("unexpected error type: ") + error.what();
    }
    return "no error";
}

}  // namespace

// Empty and "." components disappear, and an empty result stands for the archive root. Dots are
// special only when they make up the whole component: "..." and "b.." stay as they are.
TEST(Clean, AcceptsAndNormalises) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b/c", "a/b/c"},
        {"./a//b/./c", "a/b/c"},
        {"a/b/", "a/b"},
        {"./", ""},
        {".", ""},
        {"", ""},
        {"中文/名字.txt", "中文/名字.txt"},
        {"ab:/c", "ab:/c"},  // a drive prefix is one letter and a colon at the start
        {"x/C:/y", "x/C:/y"},
        {"...", "..."},  // not a parent reference
        {"..a/b..", "..a/b.."},
        {"a/./.", "a"},
    };
    for (const auto& [input, expected] : cases) {
        // Both forms are run on each input, because callers may use either and the rules must not
        // drift apart.
        EXPECT_EQ(ArchiveEngine::clean(input), expected) << input;
        EXPECT_EQ(ArchiveEngine::cleaned(input), expected) << input;  // the form that keeps the string
    }
}

// There are two groups of refusals: absolute paths, backslashes, drive prefixes and NULs get one
// message, and ".." components get the other. The message quotes the path as it was given, so
// "./../" appears uncleaned. "a/../b" is refused even though it would resolve to a place inside
// the target.
TEST(Clean, RefusesUnsafePaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/etc/passwd", "归档包含不安全的路径：/etc/passwd"},
        {"//x", "归档包含不安全的路径：//x"},
        {"a\\b", "归档包含不安全的路径：a\\b"},
        {"C:/x", "归档包含不安全的路径：C:/x"},
        {"c:x", "归档包含不安全的路径：c:x"},
        {"a:b", "归档包含不安全的路径：a:b"},
        {std::string("a\0b", 3), "归档包含不安全的路径：a"},  // the message text ends at the NUL
        {"../x", "归档路径超出目标目录：../x"},
        {"a/../b", "归档路径超出目标目录：a/../b"},
        {"a/..", "归档路径超出目标目录：a/.."},
        {"./../", "归档路径超出目标目录：./../"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::clean(input); }), expected) << input;
        EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::cleaned(input); }), expected) << input;
    }
    // A path that needs no other change is still refused for a parent reference anywhere.
    EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::cleaned("a/b/.."); }),
              "归档路径超出目标目录：a/b/..");
    EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::cleaned("a//../b"); }),
              "归档路径超出目标目录：a//../b");
}

// A path may have up to 4096 bytes and 255 separators, and each accepted path uses up one entry
// and its length in bytes. Both limits are tested at the last accepted value and one step beyond.
TEST(DirectoryBudget, LimitsEachPathAndTheTotal) {
    const std::string limit = "归档的条目数、路径长度或目录层数超出安全范围。";
    ArchiveDirectoryBudget budget;
    EXPECT_NO_THROW(budget.add(std::string(4096, 'a')));
    EXPECT_EQ(messageOf<ArchiveSafetyError>([&] { budget.add(std::string(4097, 'a')); }), limit);

    // 255 times "a/" plus a final "a" gives 511 bytes, far below the length limit, so only the
    // depth can cause the refusal that follows.
    std::string deep;
    for (int i = 0; i < 255; ++i) deep += "a/";
    deep += "a";  // 255 separators
    EXPECT_NO_THROW(budget.add(deep));
    EXPECT_EQ(messageOf<ArchiveSafetyError>([&] { budget.add(deep + "/b"); }), limit);

    // Four paths were offered but only two accepted, so exactly two entries are gone. The bytes
    // used are 4096 + 511.
    EXPECT_EQ(budget.remaining, ArchiveDirectoryBudget::maxEntries - 2);
    EXPECT_EQ(budget.nameBytes,
              ArchiveDirectoryBudget::maxNameBytes - 4096 - static_cast<int64_t>(deep.size()));

    // A refused path changes nothing.
    ArchiveDirectoryBudget small;
    small.remaining = 1;
    small.nameBytes = 3;
    // Four bytes do not fit into the three that are left, although one entry is still free.
    EXPECT_EQ(messageOf<ArchiveSafetyError>([&] { small.add("abcd"); }), limit);
    EXPECT_EQ(small.remaining, 1);
    EXPECT_EQ(small.nameBytes, 3);
    EXPECT_NO_THROW(small.add("abc"));
    EXPECT_EQ(small.remaining, 0);
    EXPECT_EQ(small.nameBytes, 0);
    // An empty path needs no bytes but still costs an entry, so it is refused once none remain.
    EXPECT_EQ(messageOf<ArchiveSafetyError>([&] { small.add(""); }), limit);  // no entries left
}

// One-byte names leave the entry count as the limit that is reached. An early throw inside the
// loop would also fail the test.
TEST(DirectoryBudget, ExactlyTheEntryLimitPasses) {
    ArchiveDirectoryBudget budget;
    for (int64_t i = 0; i < ArchiveDirectoryBudget::maxEntries; ++i) budget.add("x");
    EXPECT_THROW(budget.add("x"), ArchiveSafetyError);
}

// Two messages tell the clashes apart. One is for a path already known as the other kind, such as
// "a" as a file and then as a folder. The other is for a path that needs a folder where a file is,
// such as "a" and then "a/b". Insertion order decides which of them applies.
TEST(Layout, RefusesFileFolderClashes) {
    struct Case {
        std::vector<std::pair<std::string, bool>> inserts;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"a", false}, {"a", true}}, "文件与文件夹同名：a。请保留两者或更改名称。"},
        {{{"a/b", false}, {"a", false}},
         "文件与文件夹同名：a。请保留两者或更改名称。"},  // a is implied a folder
        {{{"a", false}, {"a/b", false}}, "目标路径中有同名文件：a"},
        {{{"x/a", false}, {"x/a/b/c", true}}, "目标路径中有同名文件：x/a"},
        {{{"a", true}, {"a/b", false}, {"a/b", false}}, "no error"},  // repeats are unique()'s business
        // Siblings whose parent was just seen as a folder still meet every clash.
        {{{"a/x", false}, {"a/y", false}, {"a", false}}, "文件与文件夹同名：a。请保留两者或更改名称。"},
        {{{"a/x", false}, {"a/y", false}, {"a/y/z", false}}, "目标路径中有同名文件：a/y"},
        {{{"a/b/x", false}, {"a/c", false}, {"a/b/y", true}, {"a/b", false}},
         "文件与文件夹同名：a/b。请保留两者或更改名称。"},
    };
    for (const Case& c : cases) {
        // A new layout for each case, since paths stay recorded after an insert.
        ArchiveEngine::Layout layout;
        EXPECT_EQ(messageOf<EngineFailure>([&] {
                      for (const auto& [path, directory] : c.inserts) layout.insert(path, directory);
                  }),
                  c.message);
    }
}

// One insert records the file and each parent not yet known. kind() gives true for a folder, false
// for a file and nullopt for an unknown path.
TEST(Layout, RecordsImpliedFoldersAndCountsBytes) {
    ArchiveEngine::Layout layout;
    layout.insert("a/b/c.txt", false);
    EXPECT_EQ(layout.kind("a"), std::optional<bool>(true));
    EXPECT_EQ(layout.kind("a/b"), std::optional<bool>(true));
    EXPECT_EQ(layout.kind("a/b/c.txt"), std::optional<bool>(false));
    EXPECT_EQ(layout.kind("b"), std::nullopt);
    EXPECT_EQ(layout.size(), 3u);
    // "a/b/c.txt" takes 9 bytes, "a/b" takes 3 and "a" takes 1, so 13 bytes are used in total.
    EXPECT_EQ(layout.pathsRemaining(), ArchiveEngine::Layout::maxPathBytes - 9 - 3 - 1);
    layout.insert("a/b/d.txt", false);  // parents known: only the new path counts
    EXPECT_EQ(layout.size(), 4u);
    EXPECT_EQ(layout.pathsRemaining(), ArchiveEngine::Layout::maxPathBytes - 9 - 3 - 1 - 9);
}

TEST(Layout, RefusesMoreThanSixHundredThousandPaths) {
    ArchiveEngine::Layout layout;
    // The names are distinct and have no separator, so no folders are implied and each insert adds
    // exactly one path.
    for (int i = 0; i < 600'000; ++i) layout.insert(std::to_string(i), false);
    EXPECT_EQ(messageOf<ArchiveSafetyError>([&] { layout.insert("one more", false); }),
              "展开后的目录结构过大，无法安全载入。");
    EXPECT_NO_THROW(layout.insert("0", false));  // a known path is not counted again
}

// A repeated folder is harmless and its later row is dropped, even with another date. A repeated
// file is refused, because two members would claim the same path.
TEST(Unique, DropsRepeatedFoldersAndRefusesRepeatedFiles) {
    const std::vector<ArchiveEntry> rows = {
        {"a", true, 0, 1.0},
        {"a/b", false, 3, 2.0},
        {"a", true, 0, 5.0},
        {"c", true, 0, {}},
    };
    const auto kept = ArchiveEngine::unique(rows);
    // Stops the test here if the count is wrong, since the rows are then read by index.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], rows[0]);  // the first of the repeated folder stays
    EXPECT_EQ(kept[1], rows[1]);
    EXPECT_EQ(kept[2], rows[3]);

    // A folder implied first and listed later is still kept once.
    const auto implied = ArchiveEngine::unique({{"x/y", false, 1, {}}, {"x", true, 0, {}}});
    EXPECT_EQ(implied.size(), 2u);

    EXPECT_EQ(messageOf<EngineFailure>([] {
                  ArchiveEngine::unique({{"a.txt", false, 1, {}}, {"a.txt", false, 1, {}}});
              }),
              "归档有重名条目：a.txt");
    EXPECT_EQ(messageOf<EngineFailure>([] {
                  ArchiveEngine::unique({{"a", false, 1, {}}, {"a/b", false, 1, {}}});
              }),
              "目标路径中有同名文件：a");
}

// These tests need a real folder because firstVolume checks that the first volume exists on disk.
class VolumeNames : public TemporaryFolderTest {};

TEST_F(VolumeNames, FirstVolumeOfEachScheme) {
    for (const char* name : {"a.7z.001", "a.zip", "a.rar", "x.part1.rar", "x.part01.rar", "b.001", "c.Z01"})
        writeText(dir_ / name, "x");
    // The part number keeps its width: part3 leads to part1, while part04 and part10 lead to
    // part01. Upper-case suffixes are recognised and lead to the lower-case file that exists.
    // "plain.txt" and "a.000" are not on disk and come back unchanged, so a name outside the
    // schemes is not checked for existence.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.7z.003", "a.7z.001"},
        {"a.7z.001", "a.7z.001"},
        {"a.z02", "a.zip"},
        {"a.z01", "a.zip"},
        {"a.Z01", "a.zip"},
        {"a.r00", "a.rar"},
        {"a.R12", "a.rar"},
        {"x.part3.rar", "x.part1.rar"},
        {"x.PART3.RAR", "x.part1.rar"},
        {"x.part04.rar", "x.part01.rar"},
        {"x.part1.rar", "x.part1.rar"},
        {"x.part10.rar", "x.part01.rar"},
        {"b.002", "b.001"},
        {"a.zip", "a.zip"},
        {"a.rar", "a.rar"},
        {"plain.txt", "plain.txt"},
        {"a.000", "a.000"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(ArchiveEngine::firstVolume(dir_ / given), dir_ / expected) << given;
}

// None of these first volumes exists. The message gives the file name without its folder, in the
// width of the given part: part2 asks for part1.
TEST_F(VolumeNames, MissingFirstVolumeIsNamed) {
    EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::firstVolume(dir_ / "x.part2.rar"); }),
              "缺少分卷入口文件：x.part1.rar");
    EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::firstVolume(dir_ / "d.7z.002"); }),
              "缺少分卷入口文件：d.7z.001");
    EXPECT_EQ(messageOf<EngineFailure>([&] { ArchiveEngine::firstVolume(dir_ / "d.z05"); }),
              "缺少分卷入口文件：d.zip");
    // A dangling link still counts as present (lstat).
    fs::create_symlink(dir_ / "nowhere", dir_ / "e.001");
    EXPECT_EQ(ArchiveEngine::firstVolume(dir_ / "e.002"), dir_ / "e.001");
}

TEST(RouteChoice, SevenForNumberedVolumesLibraryAnswersForTheTarFamily) {
    // A numeric suffix counts only with exactly three digits, so ".01" and ".0001" are not
    // volumes. A z or r must be followed by two digits, in either case of the letter.
    for (const char* name : {"a.001", "a.7z.002", "a.z01", "a.R00", "x.999"})
        EXPECT_TRUE(ArchiveEngine::preferSeven(name)) << name;
    for (const char* name : {"a.zip", "a.7z", "a.rar", "a.01", "a.0001", "a.tar.gz", "a.zz1"})
        EXPECT_FALSE(ArchiveEngine::preferSeven(name)) << name;

    // Besides a fixed set of suffixes, a ".tar." inside the name is enough, whatever follows it,
    // as "backup.TAR.old" shows. "tar.zip" lacks the leading dot and "a.tarx" is a different
    // suffix, so neither matches.
    for (const char* name :
         {"a.tar", "a.TGZ", "a.tbz", "a.tbz2", "a.txz", "a.gz", "a.gzip", "a.bz2", "a.bzip2", "a.xz",
          "a.lzma", "a.lz", "a.cpio", "a.lha", "a.lzh", "a.xar", "a.tar.zst", "backup.TAR.old"})
        EXPECT_TRUE(ArchiveEngine::libraryAnswers(name)) << name;
    for (const char* name : {"a.zip", "a.7z", "a.rar", "a.iso", "tar.zip", "a.tarx"})
        EXPECT_FALSE(ArchiveEngine::libraryAnswers(name)) << name;
}
