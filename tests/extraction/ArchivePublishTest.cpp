// Publishing finished items with exclusive renames: numbering, length limits and roll-back.
#include "ExtractionTestSupport.h"
#include "engine/extraction/ArchivePublish.h"

using namespace extracttest;
namespace engine = tessiva::ArchiveEngine;

namespace {

// Sources go under work_ and results under destination_. Both are plain folders of the same
// temporary root, so publishing can rename between them without crossing a file system.
class Publish : public ExtractionTest {
protected:
    fs::path staged(const std::string& name, const std::string& content) {
        const fs::path path = work_ / name;
        writeFile(path, content, 0644);
        return path;
    }
};

}  // namespace

TEST(PublishedName, NumberedNames) {
    struct Case {
        const char* name;
        long long attempt;
        const char* expected;
    };
    // Attempt 1 leaves the name as it is; later attempts put the counter before the last dot, so
    // "logs.tar.gz" with 2 becomes "logs.tar (2).gz". A dot that starts or ends the name opens no
    // extension, which is why ".profile" and "notes." get the counter at the end.
    const Case cases[] = {
        {"report.txt", 1, "report.txt"}, {"report.txt", 2, "report (2).txt"},
        {"Demo.app", 3, "Demo (3).app"}, {"logs.tar.gz", 2, "logs.tar (2).gz"},
        {"folder", 2, "folder (2)"},     {".profile", 2, ".profile (2)"},
        {"notes.", 2, "notes. (2)"},     {"a.b.c", 12, "a.b (12).c"},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::publishedName(c.name, c.attempt), c.expected) << c.name;
}

TEST(PublishedName, LongNamesAreCutOnCharacterBoundaries) {
    // 85 three-byte characters: 255 bytes, the longest name a folder entry may hold.
    std::string stem;
    for (int i = 0; i < 83; ++i) stem += "文";
    const std::string name = stem + ".txt";  // 249 + 4 = 253 bytes
    // With a limit of 255 bytes each counter forces a cut. " (2).txt" takes 8 bytes and leaves
    // 247, of which 246 hold 82 whole characters; " (12345).txt" takes 12 and leaves 243, exactly
    // 81 characters.
    for (const long long attempt : {2LL, 10LL, 12345LL}) {
        const std::string numbered = engine::publishedName(name, attempt);
        SCOPED_TRACE(numbered);
        EXPECT_LE(numbered.size(), engine::nameByteLimit);
        const std::string suffix = " (" + std::to_string(attempt) + ").txt";
        // Must stop the test here: with a shorter result the subtraction below would wrap around
        // and substr would throw.
        ASSERT_GE(numbered.size(), suffix.size());
        EXPECT_EQ(numbered.substr(numbered.size() - suffix.size()), suffix);
        const std::string kept = numbered.substr(0, numbered.size() - suffix.size());
        EXPECT_EQ(kept.size() % 3, 0u) << "cut inside a character";
        // rfind with position 0 can match at the start alone, so this asks whether the kept part
        // is a prefix of the stem.
        EXPECT_EQ(stem.rfind(kept, 0), 0u);
    }
    // A huge extension is kept with the stem rather than pushing the counter out.
    const std::string odd = "x." + std::string(300, 'e');
    EXPECT_LE(engine::publishedName(odd, 2).size(), engine::nameByteLimit);
    EXPECT_EQ(engine::publishedName(odd, 2).substr(engine::publishedName(odd, 2).size() - 4), " (2)");
}

// "a.txt" and "a (2).txt" are taken, so the third attempt wins; "Demo.app" is free and keeps its
// name. The returned paths follow the order of the sources.
TEST_F(Publish, MovesItemsAndNumbersTakenNames) {
    writeFile(destination_ / "a.txt", "existing", 0644);
    writeFile(destination_ / "a (2).txt", "existing 2", 0644);
    fs::create_symlink("dangling-target", destination_ / "b.txt");  // a dangling link takes a name too
    const fs::path folder = work_ / "Demo.app";
    fs::create_directories(folder / "Contents");
    const auto published =
        engine::publish({staged("a.txt", "new a"), staged("b.txt", "new b"), folder}, destination_, true);
    EXPECT_EQ(published, (std::vector<fs::path>{destination_ / "a (3).txt", destination_ / "b (2).txt",
                                                destination_ / "Demo.app"}));
    EXPECT_EQ(readFile(destination_ / "a.txt"), "existing");
    EXPECT_EQ(readFile(destination_ / "a (3).txt"), "new a");
    // Read as a link, not through it: the existing link must be neither replaced nor followed.
    EXPECT_EQ(fs::read_symlink(destination_ / "b.txt"), "dangling-target");
    EXPECT_TRUE(fs::is_directory(destination_ / "Demo.app/Contents"));
    EXPECT_TRUE(engine::publish({}, destination_, true).empty());
}

TEST_F(Publish, LongCollidingNameStillPublishes) {
    std::string name;
    for (int i = 0; i < 83; ++i) name += "长";
    name += ".txt";
    // The taken name has 253 bytes, so adding " (2)" would make 257. The numbered name has to be
    // shortened before the rename, or the file system would refuse it as too long.
    writeFile(destination_ / name, "existing", 0644);
    const auto published = engine::publish({staged(name, "new")}, destination_, true);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(readFile(published[0]), "new");
    EXPECT_LE(published[0].filename().native().size(), engine::nameByteLimit);
}

// The item that fails comes last in both calls, so that "first.txt" has already been moved and
// there is something to roll back. With false a taken name is an error instead of a reason to
// count up.
TEST_F(Publish, RefusedRenameRollsBack) {
    writeFile(destination_ / "second.txt", "existing", 0644);
    const fs::path first = staged("first.txt", "one");
    const fs::path second = staged("second.txt", "two");
    EXPECT_EQ(failureOf([&] {
                  engine::publish({first, second}, destination_, false);
              }),
              "无法发布 second.txt：File exists");
    // The first item went back where it came from; the destination is as it was.
    EXPECT_EQ(readFile(first), "one");
    EXPECT_EQ(readFile(second), "two");
    EXPECT_FALSE(testsupport::present(destination_ / "first.txt"));
    EXPECT_EQ(readFile(destination_ / "second.txt"), "existing");

    // Another failure than a taken name (the source vanished) rolls back with renaming allowed too.
    EXPECT_EQ(failureOf([&] {
                  // Reuses first, which exists again because the roll-back above put it back.
                  engine::publish({first, work_ / "missing"}, destination_, true);
              }),
              "无法发布 missing：No such file or directory");
    EXPECT_EQ(readFile(first), "one");
    EXPECT_FALSE(testsupport::present(destination_ / "first.txt"));
}
