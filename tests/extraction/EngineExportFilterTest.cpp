/*
 * Fixes, with tables of path strings, which archive entries an export leaves out and which names
 * count as special; no file is touched. The filter is built from two choices, auxiliary files
 * first and disk layout second, and excludes answers for a path under them. installationItem and
 * isPartitionFolder are static and need no choices. A leading partition folder matters to both the
 * layout rule and installationItem, because the level below it counts as the top of a disk.
 */
#include <gtest/gtest.h>

#include "engine/extraction/EngineExportFilter.h"

using tessiva::EngineExportFilter;

TEST(EngineExportFilter, AuxiliaryFilesAreLeftOutIgnoringCase) {
    const EngineExportFilter filter{true, false};
    struct Case {
        const char* path;
        bool excluded;
    };
    // Whole path components are compared at any depth, so "thumbs.db.txt" stays. The prefix "._"
    // needs at least one more character. Components are judged from the left: an application
    // bundle ends the search and keeps its contents, while "__MACOSX/App.app" is dropped before
    // the bundle is reached.
    const Case cases[] = {
        {"__MACOSX/a.txt", true},
        {"x/.DS_Store", true},
        {"x/._y", true},
        {"Thumbs.db", true},
        {"deep/er/EHTHUMBS.DB", true},
        {"Desktop.ini", true},
        {"vol/.Spotlight-V100/store", true},
        {".Trashes", true},
        {".fseventsd/x", true},
        {".DocumentRevisions-V100", true},
        {".TemporaryItems/a", true},
        {".apdisk", true},
        {"$RECYCLE.BIN/S-1", true},
        {"System Volume Information/x", true},
        {".AppleDouble/f", true},
        {"._", false},
        {"x/._", false},
        {"._é", true},
        {"App.app/Contents/Resources/.DS_Store", false},
        {"x/App.APP/__MACOSX", false},
        {"__MACOSX/App.app", true},  // the helper folder comes first
        {"docs/readme.txt", false},
        {"thumbs.db.txt", false},
        {"a//.ds_store", true},
        {"", false},
        {".background/bg.png", false},  // layout is not auxiliary
    };
    for (const auto& c : cases) EXPECT_EQ(filter.excludes(c.path), c.excluded) << c.path;
}

TEST(EngineExportFilter, NothingIsLeftOutWithoutEitherChoice) {
    // With both choices off, even names that the other tests exclude must pass.
    const EngineExportFilter filter{};
    for (const char* path : {"__MACOSX/a.txt", "x/.DS_Store", "x/._y", "Thumbs.db", ".background/bg.png",
                             ".VolumeIcon.icns", "Icon\r", "分区 1/.background"})
        EXPECT_FALSE(filter.excludes(path)) << path;
}

TEST(EngineExportFilter, DiskLayoutItemsOnlyAtTheTopOfTheDiskOrAPartition) {
    const EngineExportFilter layout{false, true};
    const EngineExportFilter both{true, true};
    struct Case {
        const char* path;
        bool layoutOnly;
        bool withAuxiliary;
    };
    // "分区 12/.VolumeIcon.icns" sits at the top of a partition and is layout; "分区 x" has no number
    // and is an ordinary folder. ".DS_Store" belongs to both groups: at the top either choice
    // drops it, but in "docs" it takes the auxiliary one. "Icon" matches just with its trailing
    // carriage return.
    const Case cases[] = {
        {".background/bg.png", true, true},
        {".VolumeIcon.icns", true, true},
        {".BACKGROUND.PNG", true, true},
        {".background.tiff", true, true},
        {".background.jpg", true, true},
        {".background.jpeg", true, true},
        {".DS_Store", true, true},
        {"Icon\r", true, true},
        {".localized", true, true},
        {"分区 1/.background/x", true, true},
        {"分区 12/.VolumeIcon.icns", true, true},
        {"分区 x/.background", false, false},
        {"分区 /.background", false, false},
        {"docs/.background", false, false},
        {"docs/.DS_Store", false, true},
        {"Icon", false, false},
        {"App.app", false, false},
        {"x/._y", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout.excludes(c.path), c.layoutOnly) << c.path;
        EXPECT_EQ(both.excludes(c.path), c.withAuxiliary) << c.path;
    }
}

TEST(EngineExportFilter, InstallationItemIsATopLevelApplicationsName) {
    struct Case {
        const char* path;
        bool item;
    };
    // Slashes at either end are ignored and one partition folder may come first, so "分区 2/应用程序"
    // counts but "分区 1/分区 2/Applications" does not. Case matters here, unlike in the exclusion
    // rules, and the item's contents do not count.
    const Case cases[] = {
        {"Applications", true},
        {"Applications/", true},
        {"/Applications", true},
        {"分区 2/应用程序", true},
        {"應用程式", true},
        {"applications", false},
        {"Tools/Applications", false},
        {"分区 1/Tools/Applications", false},
        {"分区 1", false},
        {"分区 1/分区 2/Applications", false},
        {"Applications/x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineExportFilter::installationItem(c.path), c.item) << c.path;
}

// The whole name must be the prefix, one space and at least one ASCII digit, with nothing before
// or after.
TEST(EngineExportFilter, PartitionFolderNames) {
    EXPECT_TRUE(EngineExportFilter::isPartitionFolder("分区 0"));
    EXPECT_TRUE(EngineExportFilter::isPartitionFolder("分区 123"));
    EXPECT_FALSE(EngineExportFilter::isPartitionFolder("分区 "));
    EXPECT_FALSE(EngineExportFilter::isPartitionFolder("分区 1a"));
    EXPECT_FALSE(EngineExportFilter::isPartitionFolder("分区1"));
    EXPECT_FALSE(EngineExportFilter::isPartitionFolder(" 分区 1"));
    EXPECT_FALSE(EngineExportFilter::isPartitionFolder("分区 １"));  // full-width digit
}
