// The name rules every route reads suffixes with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/FileNames.h"

using namespace tessiva::ArchiveEngine;
namespace fs = std::filesystem;

TEST(FileNames, LastExtensionOfANameAndTheNameWithoutIt) {
    struct Case {
        std::string name, extension, stem;
    };
    // Only the last dot counts, and not if it starts the name. In ".." the last dot is the second
    // character, so the extension is empty and "." remains. An empty extension therefore does not
    // mean that the stem equals the name: "a." gives "a".
    const std::vector<Case> cases = {
        {"a.zip", "zip", "a"},
        {"notes.txt.gz", "gz", "notes.txt"},
        {"set.7z.001", "001", "set.7z"},
        {"README", "", "README"},
        {".zip", "", ".zip"},  // a dot that starts the name is no extension
        {".hidden.tar", "tar", ".hidden"},
        {"a.", "", "a"},
        {"..", "", "."},
        {"", "", ""},
        {"中文.ZIP", "ZIP", "中文"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(nameWithoutExtension(c.name), c.stem) << c.name;
    }
}

TEST(FileNames, PathFormsKeepTheFolders) {
    // The folder has a dot of its own, which must not be taken for the start of an extension:
    // "/x.y/plain" has none.
    EXPECT_EQ(extensionOf(fs::path("/x.y/archive.Part1.RAR")), "RAR");
    EXPECT_EQ(lowerExtensionOf(fs::path("/x.y/archive.Part1.RAR")), "rar");
    EXPECT_EQ(extensionOf(fs::path("/x.y/plain")), "");
    EXPECT_EQ(withoutExtension(fs::path("/x.y/set.7z.003")), fs::path("/x.y/set.7z"));
    EXPECT_EQ(withoutExtension(fs::path("/x.y/.profile")), fs::path("/x.y/.profile"));
    // The extension is added, not exchanged as std::filesystem's replace_extension would do.
    // Together with withoutExtension this leads from one volume to another: set.7z.003, set.7z,
    // set.7z.001.
    EXPECT_EQ(withExtension(fs::path("/x.y/set.7z"), "001"), fs::path("/x.y/set.7z.001"));
    EXPECT_EQ(withExtension(fs::path("a"), "z01"), fs::path("a.z01"));
}

TEST(FileNames, OnlyAsciiLettersChangeCase) {
    EXPECT_EQ(asciiLowered("TAR.GZ Zip-7Z"), "tar.gz zip-7z");
    EXPECT_EQ(asciiLowered("ÄÖÜ 中文 É"), "ÄÖÜ 中文 É");
    // The text is handled byte by byte and need not be valid UTF-8: of these five bytes only A and
    // Z change, and those from 0x80 up stay as they are.
    EXPECT_EQ(asciiLowered(std::string("A\xC3\x80\xFFZ", 5)), std::string("a\xC3\x80\xFFz", 5));
    EXPECT_EQ(asciiLowered(""), "");
}
