// Source volumes: the naming schemes on recorded (and, for RAR, which this build's 7zz
// cannot read, hand-written) property listings, and live on sets the real tools make.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/SevenList.h"
#include "engine/listing/SourceVolumes.h"

using namespace tessiva;
using namespace listing_test;

namespace {

fs::path dataFile(const std::string& name) { return fs::path(LISTING_DATA_DIR) / name; }

// The bytes are filler, since these tests look at names, sizes and file kinds. Calling it again
// for the same path leaves the file at the new size, which the split test uses to move one part a
// byte either side of the right length.
void sizedFile(const fs::path& path, size_t size) { writeText(path, std::string(size, 'v')); }

// A property listing as 7zz prints it for a RAR set.
std::string rarProperties(const std::string& type, int64_t volumes, int64_t total,
                          const std::string& multivolume) {
    // The fields lie between the "--" line and the row of ten dashes. Physical Size and Volume
    // Index are fixed, so a test varies just the type, the multivolume flag, the volume count and
    // the total.
    return "\n7-Zip (z) 26.02 (x64)\n\nListing archive: x\n\n--\nPath = x\nType = " + type +
           "\nPhysical Size = 100\nMultivolume = " + multivolume +
           "\nVolume Index = 0\nVolumes = " + std::to_string(volumes) +
           "\nTotal Physical Size = " + std::to_string(total) + "\n\n----------\n";
}

// Keeps the order of the paths, so comparing the result checks the order of the volumes as well as
// their names.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) result.push_back(path.filename().string());
    return result;
}

}  // namespace

class SourceVolumesTest : public TemporaryFolderTest {};

TEST_F(SourceVolumesTest, RecordedSplitSevenZip) {
    // The recording fixes the sizes below: 102400 + 102400 + 95396 = 300196 bytes, the total the
    // parts must add up to.
    const std::string listing = readFile(dataFile("volumes-split-7z.txt"));
    sizedFile(dir_ / "split.7z.001", 102400);
    sizedFile(dir_ / "split.7z.002", 102400);
    sizedFile(dir_ / "split.7z.003", 95396);
    EXPECT_EQ(names(ArchiveEngine::volumesFromProperties(dir_ / "split.7z.001", listing)),
              (std::vector<std::string>{"split.7z.001", "split.7z.002", "split.7z.003"}));

    // A part shorter or longer than 7-Zip's total: not a verified set.
    sizedFile(dir_ / "split.7z.003", 95395);
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "split.7z.001", listing).empty());
    sizedFile(dir_ / "split.7z.003", 95397);
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "split.7z.001", listing).empty());

    // A part that is a link is not a regular file.
    fs::rename(dir_ / "split.7z.003", dir_ / "real.003");
    // The renamed file still has the 95397 bytes of the check before. Putting it back to 95396
    // makes the sum right again, so the link is the one thing left to refuse.
    sizedFile(dir_ / "real.003", 95396);
    fs::create_symlink(dir_ / "real.003", dir_ / "split.7z.003");
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "split.7z.001", listing).empty());

    // A missing part is the file system's error.
    fs::remove(dir_ / "split.7z.003");
    // The remove above took away the link and not real.003, so the name itself is gone. That
    // throws, where a part of the wrong size or kind gives an empty list.
    EXPECT_THROW(ArchiveEngine::volumesFromProperties(dir_ / "split.7z.001", listing), EngineFailure);

    // An inner archive with a tail is not trusted.
    std::string tailed = listing;
    // Replacing zero characters inserts the line before "Headers Size". If the recording lacked
    // that text, replace would throw out_of_range instead of testing an unchanged listing.
    tailed.replace(tailed.find("Headers Size"), 0, "Tail Size = 10\n");
    // The third part is still missing here, yet the answer is empty and not a throw: the tail is
    // judged from the listing before the files are looked up.
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "split.7z.001", tailed).empty());
}

// In a ZIP set the file that is opened is the last volume, so the listing gives it index 2 of 3
// and the numbered parts are worked out backwards from it.
TEST_F(SourceVolumesTest, RecordedZipSetEndsWithTheZipItself) {
    const std::string listing = readFile(dataFile("volumes-zip.txt"));
    sizedFile(dir_ / "zsplit.z01", 102400);
    sizedFile(dir_ / "zsplit.z02", 102400);
    sizedFile(dir_ / "zsplit.zip", 95719);
    EXPECT_EQ(names(ArchiveEngine::volumesFromProperties(dir_ / "zsplit.zip", listing)),
              (std::vector<std::string>{"zsplit.z01", "zsplit.z02", "zsplit.zip"}));

    std::string wrongIndex = listing;
    // The 16 is the length of "Volume Index = 2". Indexes count from 0, so the .zip of a
    // three-volume set must have index 3 - 1 = 2; with 1 it would not be the last volume.
    wrongIndex.replace(wrongIndex.find("Volume Index = 2"), 16, "Volume Index = 1");
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "zsplit.zip", wrongIndex).empty());

    std::string tooMany = listing;
    // Index and count still agree here, 100 = 101 - 1, so the index rule cannot be what refuses
    // them. A set of 101 would need a part named .z100, beyond the two-digit names.
    tooMany.replace(tooMany.find("Volume Index = 2"), 16, "Volume Index = 100");
    tooMany.replace(tooMany.find("Volumes = 3"), 11, "Volumes = 101");
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "zsplit.zip", tooMany).empty());
}

TEST_F(SourceVolumesTest, SingleArchiveAndOddListingsAreNoSet) {
    sizedFile(dir_ / "t.7z", 233);
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "t.7z", readFile(dataFile("volumes-single.txt")))
                    .empty());
    // An empty listing and one without the marker line both mean no set; neither is an error.
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "t.7z", "").empty());
    EXPECT_TRUE(ArchiveEngine::volumesFromProperties(dir_ / "t.7z", "no marker at all\n").empty());
    // A repeated key makes the whole block unreadable.
    EXPECT_TRUE(ArchiveEngine::propertyFields("Type = zip\nType = 7z\n").empty());
    // A line without " = " is skipped, a value keeps any later " = " because the split is at the
    // first one, and reading stops at the dashes, so C is absent.
    EXPECT_EQ(ArchiveEngine::propertyFields("A = 1\nnoise\nB = x = y\n----\nC = 3\n"),
              (std::map<std::string, std::string>{{"A", "1"}, {"B", "x = y"}}));
    // Volume counts outside 2 ... 999.
    for (int64_t count : {1, 1000}) {
        // The counts lie one step outside each bound. No part exists on disk, and a missing part
        // would throw, so an empty answer shows that the count was refused first.
        EXPECT_TRUE(ArchiveEngine::volumesFromProperties(
                        dir_ / "a.7z.001", "\n--\nType = Split\nVolumes = " + std::to_string(count) +
                                               "\nTotal Physical Size = 10\n----------")
                        .empty());
    }
}

TEST_F(SourceVolumesTest, RarNamingSchemes) {
    // name.partNN.rar: the digits of the given name are the minimum width.
    for (int i = 1; i <= 12; ++i)
        sizedFile(dir_ / ("movie.part" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".rar"), 100);
    // The total is 12 files of 100 bytes each. The "01" of the given name sets a width of two, so
    // volume 9 is part09 and volume 12 needs no padding.
    auto volumes =
        ArchiveEngine::volumesFromProperties(dir_ / "movie.part01.rar", rarProperties("Rar5", 12, 1200, "+"));
    // An assertion that stops the test, because the lines after it index into the vector.
    ASSERT_EQ(volumes.size(), 12u);
    EXPECT_EQ(volumes.front().filename(), "movie.part01.rar");
    EXPECT_EQ(volumes[8].filename(), "movie.part09.rar");
    EXPECT_EQ(volumes.back().filename(), "movie.part12.rar");

    // With "1" in the given name the minimum width is one digit, and the number simply grows from
    // part9 to part10.
    for (int i = 1; i <= 12; ++i) sizedFile(dir_ / ("film.part" + std::to_string(i) + ".rar"), 100);
    volumes =
        ArchiveEngine::volumesFromProperties(dir_ / "film.part1.rar", rarProperties("Rar", 12, 1200, "+"));
    ASSERT_EQ(volumes.size(), 12u);
    EXPECT_EQ(volumes[9].filename(), "film.part10.rar");

    // The old scheme: name.rar, name.r00, name.r01, ...
    for (const char* name : {"old.rar", "old.r00", "old.r01"}) sizedFile(dir_ / name, 100);
    // The numbering starts at the second volume: volume 1 is old.rar, volume 2 is old.r00 and
    // volume 3 is old.r01.
    EXPECT_EQ(
        names(ArchiveEngine::volumesFromProperties(dir_ / "old.rar", rarProperties("Rar", 3, 300, "+"))),
        (std::vector<std::string>{"old.rar", "old.r00", "old.r01"}));
    // Files, count and total are those of the accepted case above, so the "-" flag alone turns the
    // set down.
    EXPECT_TRUE(
        ArchiveEngine::volumesFromProperties(dir_ / "old.rar", rarProperties("Rar", 3, 300, "-")).empty());
    // The old names hold at most 101 volumes, the .rar and .r00 to .r99, so 102 is the first count
    // that cannot be named.
    EXPECT_TRUE(
        ArchiveEngine::volumesFromProperties(dir_ / "old.rar", rarProperties("Rar", 102, 300, "+")).empty());
    // Another type under a .rar name is no set.
    EXPECT_TRUE(
        ArchiveEngine::volumesFromProperties(dir_ / "old.rar", rarProperties("7z", 3, 300, "+")).empty());
}

TEST_F(SourceVolumesTest, LiveSplitSevenZipFromAnyPart) {
    writeText(dir_ / "src" / "big.bin", std::string(250'000, 's'));
    // Stored without compression, because 250,000 equal bytes would otherwise shrink into one
    // part. Two parts of 102400 bytes leave 45200 bytes and the headers for the third.
    must({"7zz", "a", "-bd", "-mx=0", "-v100k", (dir_ / "set.7z").string(), "big.bin"}, dir_ / "src");
    const std::vector<std::string> expected = {"set.7z.001", "set.7z.002", "set.7z.003"};
    EXPECT_EQ(names(ArchiveEngine::sourceVolumes(dir_ / "set.7z.002", std::nullopt)), expected);
    EXPECT_EQ(ArchiveEngine::sourceVolumes(dir_ / "set.7z.003", std::nullopt).front(), dir_ / "set.7z.001");
    {
        // The inner scope closes the stream, so the extra byte is in the file before the set is
        // examined again.
        std::ofstream grow(dir_ / "set.7z.003", std::ios::app | std::ios::binary);
        grow << 'x';
    }
    EXPECT_TRUE(ArchiveEngine::sourceVolumes(dir_ / "set.7z.001", std::nullopt).empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SourceVolumesTest, LiveZipSetAndSingleArchives) {
    writeText(dir_ / "src" / "big.bin", std::string(250'000, 'z'));
    must({"zip", "-q", "-0", "-s", "100k", (dir_ / "set.zip").string(), "big.bin"}, dir_ / "src");
    // Starting from a numbered part must lead to set.zip, the volume that holds the set's
    // directory, and still give the parts in data order.
    EXPECT_EQ(names(ArchiveEngine::sourceVolumes(dir_ / "set.z01", std::nullopt)),
              (std::vector<std::string>{"set.z01", "set.z02", "set.zip"}));
    must({"7zz", "a", "-bd", (dir_ / "single.7z").string(), "big.bin"}, dir_ / "src");
    EXPECT_TRUE(ArchiveEngine::sourceVolumes(dir_ / "single.7z", std::nullopt).empty());
}

TEST_F(SourceVolumesTest, LineBreakInThePathIsNoSetAndRunsNothing) {
    sizedFile(dir_ / "odd\nname.7z", 10);
    const fs::path record = dir_ / "runs";
    writeText(dir_ / "fake7zz", "#!/bin/sh\necho run >> '" + record.string() + "'\nexit 2\n");
    ::chmod((dir_ / "fake7zz").c_str(), 0755);
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // below.
    std::optional<std::string> saved;
    if (const char* old = std::getenv("ORVANE_ENGINE_PATH")) saved = old;
    ::setenv("ORVANE_ENGINE_PATH", (dir_ / "fake7zz").c_str(), 1);
    // Line feed, carriage return, U+2028 and U+0085 all count as line breaks. Such a name could
    // split the "Path = " line of a property listing in two.
    for (const char* name : {"odd\nname.7z", "odd\rname.7z", "odd\u2028name.7z", "odd\u0085name.7z"}) {
        sizedFile(dir_ / name, 10);
        EXPECT_TRUE(ArchiveEngine::sourceVolumes(dir_ / name, std::nullopt).empty()) << name;
    }
    EXPECT_FALSE(fs::exists(record));
    // The variable belongs to the whole process, so later tests would start the fake engine if it
    // stayed. The loop uses EXPECT and not ASSERT, so a failed check still reaches this point.
    if (saved)
        ::setenv("ORVANE_ENGINE_PATH", saved->c_str(), 1);
    else
        ::unsetenv("ORVANE_ENGINE_PATH");
}

TEST_F(SourceVolumesTest, RarNeedsSevenZipAndSaysSo) {
    // The length 8 is given because the marker ends in a zero byte, where a plain C string would
    // stop after seven.
    writeText(dir_ / "x.rar", std::string("Rar!\x1a\x07\x01\x00", 8) + std::string(32, '\0'));
    // Caught by hand, and not with EXPECT_THROW, so that the wording can be compared too.
    try {
        ArchiveEngine::sourceVolumes(dir_ / "x.rar", std::nullopt);
        FAIL() << "no failure";
    } catch (const EngineFailure& error) {
        EXPECT_STREQ(error.what(), ArchiveEngine::rarUnsupportedMessage);
    }
}

TEST_F(SourceVolumesTest, MissingFirstVolumeIsThrown) {
    sizedFile(dir_ / "gone.7z.002", 10);
    try {
        ArchiveEngine::sourceVolumes(dir_ / "gone.7z.002", std::nullopt);
        FAIL() << "no failure";
    } catch (const EngineFailure& error) {
        // The message names the first volume, which was looked for, and not the .002 that was
        // passed in; it gives the file name without its folder.
        EXPECT_STREQ(error.what(), "缺少分卷入口文件：gone.7z.001");
    }
}
