// The one format table: how names find their row, which archives can be changed in place, the
// volume extensions, and the table's own consistency.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/ArchiveFormats.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

TEST(ArchiveFormats, FileNamesFindTheirRow) {
    struct Case {
        const char* file;
        const char* format;  // nullptr: none
    };
    const Case cases[] = {
        {"a.zip", "zip"},       {"A.ZIP", "zip"},      {"logs.tar.gz", "tar.gz"}, {"logs.TAR.BZ2", "tar.bz2"},
        {"x.tar.xz", "tar.xz"}, {".tar.gz", "tar.gz"}, {"notes.gz", "gz"},        {"x.tgz", "tgz"},
        {"x.tbz", "tbz"},       {"image.dmg", "dmg"},  {"movie.swf", "swf"},      {"a.b.7z", "7z"},
        {".zip", nullptr},      {"zip", nullptr},      {"a.", nullptr},           {"a.tar.zst", nullptr},
        {"a.001", nullptr},     {"a.txt", nullptr},
    };
    for (const Case& c : cases) {
        const ArchiveFormat* format = archiveFormatOfFile(c.file);
        EXPECT_EQ(format ? std::string(format->name) : "none", c.format ? c.format : "none") << c.file;
    }
}

TEST(ArchiveFormats, EditableArchivesAndTheKindTheyAreWrittenAs) {
    TempFolder root("formats");
    writeFile(root / "split.zip", "");
    writeFile(root / "split.z01", "");
    fs::create_symlink("/nonexistent", root / "dangling.z01");
    struct Case {
        const char* file;
        const char* kind;  // nullptr: not editable in place
    };
    const Case cases[] = {
        {"a.zip", "zip"},          {"a.jar", "zip"},      {"a.apk", "zip"},       {"a.7z", "7z"},
        {"a.tar", "tar"},          {"a.tgz", "tgz"},      {"a.tar.gz", "tgz"},    {"a.tbz", "tbz2"},
        {"a.tbz2", "tbz2"},        {"a.tar.bz2", "tbz2"}, {"a.txz", "txz"},       {"a.tar.xz", "txz"},
        {"a.rar", nullptr},        {"a.gz", nullptr},     {"a.dmg", nullptr},     {"split.zip", nullptr},
        {"dangling.zip", nullptr}, {"a.zip/", "zip"},     {"a.tar.zst", nullptr},
    };
    for (const Case& c : cases) {
        const ArchiveFormat* format = editableFormat(root / c.file);
        EXPECT_EQ(format ? std::string(format->kind) : "none", c.kind ? c.kind : "none") << c.file;
    }
}

TEST(ArchiveFormats, VolumeExtensions) {
    for (const char* yes : {"001", "000", "999", "r00", "z01", "r99"})
        EXPECT_TRUE(isVolumeExtension(yes)) << yes;
    for (const char* no : {"01", "0001", "R00", "Z01", "x01", "r0a", "zip", "", "٠٠١"})
        EXPECT_FALSE(isVolumeExtension(no)) << no;
}

TEST(ArchiveFormats, TheTableIsConsistent) {
    std::set<std::string_view> names;
    size_t opened = 0, writable = 0;
    for (const ArchiveFormat& format : archiveFormats()) {
        SCOPED_TRACE(std::string(format.name));
        EXPECT_TRUE(names.insert(format.name).second) << "a name stands once";
        for (char c : format.name) EXPECT_FALSE(c >= 'A' && c <= 'Z');
        EXPECT_EQ(archiveFormat(format.name), &format);
        EXPECT_TRUE(!format.creatable() || format.editable()) << "what is created can be edited";
        EXPECT_TRUE(format.filter.empty() || archiveFormat(format.kind)->filter == format.filter);
        EXPECT_TRUE(!format.compound() || format.reading == ArchiveReading::library);
        opened += format.opens();
        writable += format.opens() && format.editable();
    }
    EXPECT_EQ(opened, 34u);
    EXPECT_EQ(writable, 11u);
    EXPECT_EQ(archiveFormat("7z")->creator, ArchiveTool::sevenZip);
    EXPECT_EQ(archiveFormat("tar.xz")->creator, ArchiveTool::bsdtar);
    EXPECT_EQ(archiveFormat("tbz")->creator, ArchiveTool::none);
}
