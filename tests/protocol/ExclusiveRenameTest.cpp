// The exclusive rename, and its fallback for file systems without RENAME_NOREPLACE called
// directly: every kind of source against every kind of taken name, and across file systems.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "protocol/ExclusiveRename.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace testsupport;

namespace {

using Rename = std::function<int(const fs::path&, const fs::path&)>;

// The descriptor forms, each name relative to its parent folder opened for the call.
int throughFolders(int (*rename)(int, const char*, int, const char*) noexcept, const fs::path& from,
                   const fs::path& to) {
    const int fromFolder = ::open(from.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int toFolder = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function returning int.
    EXPECT_GE(fromFolder, 0);
    EXPECT_GE(toFolder, 0);
    const int result = rename(fromFolder, from.filename().c_str(), toFolder, to.filename().c_str());
    ::close(fromFolder);
    ::close(toFolder);
    return result;
}

// One form of the rename under a common signature. The result is 0 or the error number itself, not
// -1 with errno set, so the tests compare it directly with EEXIST or ENOENT.
struct Way {
    const char* name;
    Rename rename;
};

// The tests that loop over this table run each entry through the same cases, so a form added here
// is covered by them without further changes. The name appears only in failure traces.
const Way ways[] = {
    {"renameExclusive", [](const fs::path& a, const fs::path& b) { return tessiva::renameExclusive(a, b); }},
    {"renameWithoutNoReplace",
     [](const fs::path& a, const fs::path& b) { return tessiva::renameWithoutNoReplace(a, b); }},
    {"renameExclusiveAt",
     [](const fs::path& a, const fs::path& b) { return throughFolders(tessiva::renameExclusiveAt, a, b); }},
    {"renameWithoutNoReplaceAt",
     [](const fs::path& a, const fs::path& b) {
         return throughFolders(tessiva::renameWithoutNoReplaceAt, a, b);
     }},
};

// What stands at a path, described so that a changed or moved item shows.
std::string describe(const fs::path& path) {
    // lstat does not follow links, so a dangling link is described as a link and not mistaken for
    // a free name.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) {
        std::string names;
        // Only the names of the entries are listed, not their contents, and in no guaranteed
        // order. That is enough here because make puts at most one file in a folder: one holding
        // "inner" reads as "folder inner;".
        for (const auto& entry : fs::directory_iterator(path))
            names += entry.path().filename().string() + ";";
        return "folder " + names;
    }
    return "file " + readFile(path);
}

// Traces print these as numbers, counted from file as 0 to danglingLink as 4, so reordering them
// changes what a trace means.
enum class Kind { file, link, folder, emptyFolder, danglingLink };

// The text marks the item in whatever way its kind allows: as the contents of a file, as the
// target of a link, or as both name and contents of the one file in a folder. An empty folder
// carries no mark.
void make(const fs::path& path, Kind kind, const std::string& text) {
    switch (kind) {
        case Kind::file:
            writeFile(path, text, 0644);
            break;
        case Kind::link:
            fs::create_symlink(text, path);
            break;
        case Kind::folder:
            fs::create_directories(path);
            writeFile(path / text, text, 0644);
            break;
        case Kind::emptyFolder:
            fs::create_directories(path);
            break;
        case Kind::danglingLink:
            fs::create_symlink("/nonexistent/" + text, path);
            break;
    }
}

}  // namespace

TEST(ExclusiveRename, MovesEveryKindOfItemToAFreeName) {
    for (const Way& way : ways) {
        for (const Kind kind : {Kind::file, Kind::link, Kind::folder, Kind::emptyFolder}) {
            SCOPED_TRACE(std::string(way.name) + " kind " + std::to_string(int(kind)));
            // A fresh folder for each combination, so that "item" and "moved" are free names every
            // time.
            TempFolder root("rename");
            make(root / "item", kind, "inner");
            // Taken before the rename, since the source path describes as "nothing" afterwards.
            // Equal descriptions then show that a link was moved as a link and a folder arrived
            // with its entry.
            const std::string before = describe(root / "item");
            EXPECT_EQ(way.rename(root / "item", root / "moved"), 0);
            EXPECT_EQ(describe(root / "item"), "nothing");
            EXPECT_EQ(describe(root / "moved"), before);
        }
    }
}

TEST(ExclusiveRename, RefusesEveryTakenNameAndChangesNothing) {
    for (const Way& way : ways) {
        for (const Kind source : {Kind::file, Kind::link, Kind::folder, Kind::emptyFolder}) {
            // A plain rename would replace a file with a file, or an empty folder with a folder,
            // so these pairs show that the refusal is real. The dangling link catches an existence
            // check that follows links and would take the name for free.
            for (const Kind taken :
                 {Kind::file, Kind::link, Kind::folder, Kind::emptyFolder, Kind::danglingLink}) {
                SCOPED_TRACE(std::string(way.name) + " source " + std::to_string(int(source)) + " taken " +
                             std::to_string(int(taken)));
                TempFolder root("rename");
                // Different texts for the two sides make a swap or an overwrite visible in the
                // descriptions. Two empty folders read alike, so for that pair it is the item
                // still being present that shows nothing moved.
                make(root / "item", source, "mine");
                make(root / "taken", taken, "theirs");
                const std::string item = describe(root / "item");
                const std::string there = describe(root / "taken");
                EXPECT_EQ(way.rename(root / "item", root / "taken"), EEXIST);
                EXPECT_EQ(describe(root / "item"), item);
                EXPECT_EQ(describe(root / "taken"), there);
            }
        }
    }
}

TEST(ExclusiveRename, ReportsAMissingSource) {
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TempFolder root("rename");
        EXPECT_EQ(way.rename(root / "missing", root / "free"), ENOENT);
        // A failed rename must not leave a placeholder behind at the target name.
        EXPECT_EQ(describe(root / "free"), "nothing");
    }
}

TEST(ExclusiveRename, ReportsCrossingFileSystemsWithoutMovingAnything) {
    TempFolder root("rename");
    const fs::path other = otherFileSystem(root.path());
    if (other.empty()) GTEST_SKIP() << "no second writable file system";
    for (const Kind kind : {Kind::file, Kind::folder}) {
        SCOPED_TRACE(int(kind));
        make(root / "item", kind, "inner");
        const std::string before = describe(root / "item");
        // The target lies outside the temporary folder, so the process id keeps runs going on at
        // the same time from meeting at one name.
        const fs::path target = other / ("orv-rename-" + std::to_string(::getpid()));
        EXPECT_EQ(tessiva::renameExclusive(root / "item", target), EXDEV);
        EXPECT_EQ(describe(root / "item"), before);
        EXPECT_EQ(describe(target), "nothing");
        // Both kinds share one root here, so the item has to go before the next round: a folder
        // cannot be created where the file still stands.
        fs::remove_all(root / "item");
    }
}

TEST(ExclusiveRename, DescriptorFormsActInTheOpenFolderAfterItMoved) {
    using RenameAt = int (*)(int, const char*, int, const char*) noexcept;
    // The explicit conversions give the braced list one element type for the loop to deduce.
    for (const RenameAt rename :
         {RenameAt(tessiva::renameExclusiveAt), RenameAt(tessiva::renameWithoutNoReplaceAt)}) {
        for (const Kind kind : {Kind::file, Kind::folder}) {
            SCOPED_TRACE(int(kind));
            TempFolder root("rename");
            fs::create_directory(root / "held");
            make(root / "held" / "item", kind, "inner");
            const std::string before = describe(root / "held" / "item");
            const int held = ::open((root / "held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(held, 0);
            // The folder moves away and another takes its old path: the held descriptor still
            // names the first, and the old path is never reached.
            fs::rename(root / "held", root / "moved");
            fs::create_directory(root / "held");
            // The decoy has the same name and kind as the real item but another text, so a rename
            // that went by the old path would succeed and be caught only by the checks below.
            make(root / "held" / "item", kind, "decoy");
            EXPECT_EQ(rename(held, "item", held, "renamed"), 0);
            ::close(held);
            EXPECT_EQ(describe(root / "moved" / "renamed"), before);
            EXPECT_EQ(describe(root / "moved" / "item"), "nothing");
            EXPECT_EQ(describe(root / "held" / "renamed"), "nothing");
            EXPECT_NE(describe(root / "held" / "item"), "nothing");
        }
    }
}
