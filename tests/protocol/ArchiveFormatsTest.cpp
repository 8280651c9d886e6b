// The one format table: how names find their row, which archives can be changed in place, the
// volume extensions, the MIME types desktop entries list, and the table's own consistency.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "protocol/ArchiveFormats.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

// A lookup ignores letter case and prefers the compound ending: logs.tar.gz could match the gz row
// too but must give tar.gz, while notes.gz gives gz. A leading dot does not count as the start of
// an extension for .zip, yet .tar.gz is still expected to find its row. An unknown outer extension
// gives no row, even with tar in front of it, as a.tar.zst shows.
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
        // Both sides turn a null pointer into the text "none", so a missing row fails as a
        // readable mismatch and no null pointer reaches std::string.
        EXPECT_EQ(format ? std::string(format->name) : "none", c.format ? c.format : "none") << c.file;
    }
}

// The answer depends on the name and on what lies beside the file, which is why real files are
// made here. Several names share one kind: a.jar is written as zip, and a.tar.gz and a.tgz both as
// tgz.
TEST(ArchiveFormats, EditableArchivesAndTheKindTheyAreWrittenAs) {
    TempFolder root("formats");
    writeFile(root / "split.zip", "");
    writeFile(root / "split.z01", "");
    // A check that follows links would see nothing here, as the target does not exist. The entry
    // itself has to count as a volume, so dangling.zip is refused like split.zip, although
    // dangling.zip is not on disk.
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
        // For "a.zip/" the joined path ends in a slash, so its last component is empty. The name
        // before the slash still has to decide.
        const ArchiveFormat* format = editableFormat(root / c.file);
        EXPECT_EQ(format ? std::string(format->kind) : "none", c.kind ? c.kind : "none") << c.file;
    }
}

TEST(ArchiveFormats, VolumeExtensions) {
    for (const char* yes : {"001", "000", "999", "r00", "z01", "r99"})
        EXPECT_TRUE(isVolumeExtension(yes)) << yes;
    // Exactly three characters are needed, with the letter r or z in lower case. The last entry
    // holds three Arabic-Indic digits, six bytes in UTF-8, so just ASCII digits pass. R00 and Z01
    // are refused here although isVolumeName takes a.Z01, so a caller with a raw extension has to
    // lower it first.
    for (const char* no : {"01", "0001", "R00", "Z01", "x01", "r0a", "zip", "", "٠٠١"})
        EXPECT_FALSE(isVolumeExtension(no)) << no;
}

TEST(ArchiveFormats, TheTableIsConsistent) {
    std::set<std::string_view> names;
    size_t opened = 0, writable = 0;
    for (const ArchiveFormat& format : archiveFormats()) {
        SCOPED_TRACE(std::string(format.name));
        // The second member is false when the name was already in the set, which exposes a
        // duplicate row.
        EXPECT_TRUE(names.insert(format.name).second) << "a name stands once";
        for (char c : format.name) EXPECT_FALSE(c >= 'A' && c <= 'Z');
        // Addresses are compared, not contents: the lookup has to return the very row that
        // archiveFormats() hands out, not a copy or an earlier row that also fits.
        EXPECT_EQ(archiveFormat(format.name), &format);
        // Here and below, "not A, or B" reads as "A requires B".
        EXPECT_TRUE(!format.creatable() || format.editable()) << "what is created can be edited";
        // The row named by a format's kind must use the same filter. That kind has to name a row
        // of the table, as the result is dereferenced; rows without a filter stop at the first
        // half.
        EXPECT_TRUE(format.filter.empty() || archiveFormat(format.kind)->filter == format.filter);
        EXPECT_TRUE(!format.compound() || format.reading == ArchiveReading::library);
        // Each bool adds 0 or 1, so the two sums count rows.
        opened += format.opens();
        writable += format.opens() && format.editable();
    }
    // These totals pin the table's size. Adding or removing a row that opens changes the first,
    // and one that can also be edited changes both.
    EXPECT_EQ(opened, 34u);
    EXPECT_EQ(writable, 11u);
    EXPECT_EQ(archiveFormat("7z")->creator, ArchiveTool::sevenZip);
    EXPECT_EQ(archiveFormat("tar.xz")->creator, ArchiveTool::bsdtar);
    EXPECT_EQ(archiveFormat("tbz")->creator, ArchiveTool::none);
}

TEST(ArchiveFormats, MimeTypesInTableOrderEachOnce) {
    const std::vector<std::string_view> types = archiveMimeTypes();
    // A set drops duplicates, so equal sizes mean that no type is listed twice.
    EXPECT_EQ(std::set<std::string_view>(types.begin(), types.end()).size(), types.size());
    for (const ArchiveFormat& format : archiveFormats()) {
        SCOPED_TRACE(std::string(format.name));
        // A row without a type of its own has no other names either.
        if (format.mimeType.empty()) {
            for (std::string_view other : format.otherMimeTypes) EXPECT_TRUE(other.empty());
        }
        // A row has one main type and two slots for others; an empty slot is skipped.
        for (std::string_view type : {format.mimeType, format.otherMimeTypes[0], format.otherMimeTypes[1]})
            EXPECT_TRUE(type.empty() || std::find(types.begin(), types.end(), type) != types.end()) << type;
    }
    EXPECT_EQ(types.front(), "application/zip");
    EXPECT_EQ(types[1], "application/x-zip-compressed");
}

TEST(ArchiveFormats, DesktopEntryTemplatesGetTheTypes) {
    std::string list;
    // The last type gets its semicolon too, so a template can put its next entry straight after
    // the placeholder, as the first case does.
    for (std::string_view type : archiveMimeTypes()) (list += type) += ';';
    const std::pair<std::string, std::string> cases[] = {
        {"MimeType=@ARCHIVE_MIME_TYPES@x-scheme-handler/a;\n", "MimeType=" + list + "x-scheme-handler/a;\n"},
        {"@ARCHIVE_MIME_TYPES@@ARCHIVE_MIME_TYPES@", list + list},
        {"no placeholder", "no placeholder"},
        {"@ARCHIVE_MIME_TYPES", "@ARCHIVE_MIME_TYPES"},
        {"", ""},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(withArchiveMimeTypes(given), expected) << given;
}

TEST(ArchiveFormats, VolumeNamesAndTheFirstVolumeOfTheirSet) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        bool volume;
        Names first;  // empty: no other first volume
    };
    // The number's width is kept: a.part3.rar leads to part1, a.part10.rar to part01. A name with
    // capitals gives two candidates, its own spelling first and then the lower-case one. Old-style
    // sets begin with a file that is not itself a volume name, so a.r00 leads to a.rar and a.z02
    // to a.zip. Numbers 000 and 001 have no other first volume.
    const Case cases[] = {
        {"a.7z.003", true, {"a.7z.001"}},
        {"a.7z.001", true, {}},
        {"a.7z.000", true, {}},
        {"a.7z.010", true, {"a.7z.001"}},
        {"a.z02", true, {"a.zip"}},
        {"a.Z01", true, {"a.zip"}},
        {"a.r00", true, {"a.rar"}},
        {"a.part3.rar", true, {"a.part1.rar"}},
        {"a.Part03.RAR", true, {"a.Part01.RAR", "a.part01.rar"}},
        {"a.part10.rar", true, {"a.part01.rar"}},
        {"a.part1.rar", true, {}},
        {"a.part.rar", false, {}},
        {"apart2.rar", false, {}},
        {"a.zip", false, {}},
        {"a.rar", false, {}},
        {".001", false, {}},
        {"a.0001", false, {}},
        {"notes", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVolumeName(c.name), c.volume) << c.name;
        // The order of the candidates is compared as well, not just their presence.
        EXPECT_EQ(firstVolumeNames(c.name), c.first) << c.name;
    }
}
