// The 7z header reader against libarchive's reader on archives the real tools make: the rows
// it gives where it answers, and the archives it leaves to the library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ListingSupport.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenZipDirectory.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/tools/ArchiveEngineRunner.h"

using namespace tessiva;
using namespace listing_test;

namespace {

std::vector<ArchiveEntry> libraryRows(const fs::path& archive) {
    SystemArchiveReader reader(archive, std::nullopt);
    std::vector<ArchiveEntry> rows;
    reader.visit([&](EngineMember& member) { rows.push_back(member.row); });
    return rows;
}

bool overclaims(const fs::path& archive) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool claims = ArchiveEngine::sevenZipHeaderOverclaims(fd);
    ::close(fd);
    return claims;
}

class SevenZipDirectoryTest : public TemporaryFolderTest {
protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        root_ = dir_ / "tree";
        writeText(root_ / "文件夹" / "说明.txt", "说明\n");
        writeText(root_ / "文件夹" / "é ß 😀.txt", "x");  // two-, three- and four-byte characters
        writeText(root_ / "文件夹" / "deep" / "inner.txt", std::string(70000, 'x'));
        writeText(root_ / "文件夹" / "deep" / "other.bin", std::string(3000, 'y'));
        writeText(root_ / "empty.txt", "");
        fs::create_directories(root_ / "empty-folder");
        for (int i = 0; i < 40; ++i) writeText(root_ / "many" / ("f" + std::to_string(i)), std::to_string(i));
        stampTree(root_);
    }

    fs::path seven(const std::string& name, std::vector<std::string> switches) {
        const fs::path archive = dir_ / name;
        std::vector<std::string> argv = {ArchiveEngine::seven().string(), "a", "-t7z", "-bd"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        argv.insert(argv.end(), {archive.string(), "文件夹", "empty.txt", "empty-folder", "many"});
        must(argv, root_);
        return archive;
    }

    fs::path root_;
};

}  // namespace

TEST_F(SevenZipDirectoryTest, AnswersAsTheLibraryDoes) {
    const std::vector<fs::path> archives = {
        seven("solid.7z", {}),
        seven("plain-header.7z", {"-mhc=off"}),
        seven("not-solid.7z", {"-ms=off"}),
        seven("stored.7z", {"-mx=0"}),
        seven("blocks.7z", {"-ms=2f"}),
        seven("filters.7z", {"-m0=BCJ", "-m1=LZMA", "-mhc=on"}),
        seven("no-times.7z", {"-mtm-"}),
        seven("data-encrypted.7z", {"-psecret"}),
    };
    for (const fs::path& archive : archives) {
        SCOPED_TRACE(archive.filename().string());
        const auto rows = ArchiveEngine::sevenZipDirectoryRows(archive);
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->size(), 49u);
        EXPECT_EQ(*rows, libraryRows(archive));
        EXPECT_EQ(ArchiveEngine::list(archive, std::nullopt), ArchiveEngine::unique(*rows));
        EXPECT_FALSE(overclaims(archive)) << "a header 7zz wrote holds what it claims";
    }
}

TEST_F(SevenZipDirectoryTest, LeavesEverythingElseToTheLibrary) {
    fs::create_symlink("empty.txt", root_ / "link");
    const fs::path linked = dir_ / "linked.7z";
    must({ArchiveEngine::seven().string(), "a", "-t7z", "-snl", "-bd", linked.string(), "link", "empty.txt"},
         root_);
    const fs::path hidden = seven("header-encrypted.7z", {"-psecret", "-mhe=on"});
    const fs::path zip = dir_ / "a.zip";
    must({ArchiveEngine::seven().string(), "a", "-tzip", "-bd", zip.string(), "empty.txt"}, root_);
    const fs::path cut = dir_ / "cut.7z";
    const std::string whole = readFile(seven("whole.7z", {}));
    writeText(cut, whole.substr(0, whole.size() - 10));
    for (const fs::path& archive : {linked, hidden, zip, cut}) {
        SCOPED_TRACE(archive.filename().string());
        EXPECT_FALSE(ArchiveEngine::sevenZipDirectoryRows(archive).has_value());
        EXPECT_FALSE(overclaims(archive));
    }
    EXPECT_EQ(ArchiveEngine::list(linked, std::nullopt), ArchiveEngine::unique(libraryRows(linked)));
}

// A header large enough to unpack in many steps while it is read: the same rows as the
// library, and nothing at all when a byte late in the packed header is damaged, though most of
// the header reads well before the damage shows.
TEST_F(SevenZipDirectoryTest, ReadsALargeHeaderAsItUnpacks) {
    const fs::path wide = dir_ / "wide";
    // Over 2 MiB of unpacked header: the reader catches up with the unpacking and waits for it
    // more than once.
    for (int i = 0; i < 6000; ++i)
        writeText(wide / ("目录-" + std::to_string(i / 500)) /
                      ("一个相当长的文件名-" + std::to_string(i) + "-" + std::string(150, 'n') + ".txt"),
                  std::to_string(i));
    stampTree(wide);
    const fs::path archive = dir_ / "wide.7z";
    must({ArchiveEngine::seven().string(), "a", "-t7z", "-bd", archive.string(), "."}, wide);
    const auto rows = ArchiveEngine::sevenZipDirectoryRows(archive);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 6012u);
    EXPECT_EQ(*rows, libraryRows(archive));

    // The start header names the outer header; the packed real header lies just before it.
    std::string bytes = readFile(archive);
    uint64_t outer = 0;
    for (int i = 7; i >= 0; --i) outer = (outer << 8) | static_cast<unsigned char>(bytes[12 + i]);
    const size_t damaged = static_cast<size_t>(32 + outer - 20);
    ASSERT_LT(damaged, bytes.size());
    bytes[damaged] = static_cast<char>(bytes[damaged] ^ 0x5A);
    const fs::path broken = dir_ / "broken.7z";
    writeText(broken, bytes);
    EXPECT_FALSE(ArchiveEngine::sevenZipDirectoryRows(broken).has_value());
}

// The path checks run as the names arrive, but a path that fails one counts only in a header
// that reads whole: a deep path refuses the listing as the library does, and the same archive
// with its packed header damaged after the names is the library's to answer.
TEST_F(SevenZipDirectoryTest, APathThatFailsCountsOnlyInAWholeHeader) {
    const fs::path tree = dir_ / "deep-tree";
    fs::path deep = tree;
    for (int i = 0; i < 260; ++i) deep /= "d";
    writeText(deep / "f.txt", "x");
    for (int i = 0; i < 3000; ++i)
        writeText(tree / ("z-" + std::to_string(i / 500)) / ("一个文件-" + std::to_string(i) + ".txt"),
                  std::to_string(i));
    stampTree(tree);
    const fs::path archive = dir_ / "deep.7z";
    must({ArchiveEngine::seven().string(), "a", "-t7z", "-bd", archive.string(), "d", "z-0", "z-1", "z-2",
          "z-3", "z-4", "z-5"},
         tree);
    EXPECT_THROW(ArchiveEngine::sevenZipDirectoryRows(archive), ArchiveSafetyError);
    EXPECT_THROW(libraryRows(archive), ArchiveSafetyError);

    std::string bytes = readFile(archive);
    uint64_t outer = 0;
    for (int i = 7; i >= 0; --i) outer = (outer << 8) | static_cast<unsigned char>(bytes[12 + i]);
    const size_t damaged = static_cast<size_t>(32 + outer - 20);
    ASSERT_LT(damaged, bytes.size());
    bytes[damaged] = static_cast<char>(bytes[damaged] ^ 0x5A);
    const fs::path broken = dir_ / "deep-broken.7z";
    writeText(broken, bytes);
    EXPECT_FALSE(ArchiveEngine::sevenZipDirectoryRows(broken).has_value());
}
