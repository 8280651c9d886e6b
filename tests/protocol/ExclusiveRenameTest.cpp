// The exclusive rename, and its fallback for file systems without RENAME_NOREPLACE called
// directly: every kind of source against every kind of taken name, and across file systems.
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

struct Way {
    const char* name;
    Rename rename;
};

const Way ways[] = {
    {"renameExclusive", [](const fs::path& a, const fs::path& b) { return tessiva::renameExclusive(a, b); }},
    {"renameWithoutNoReplace",
     [](const fs::path& a, const fs::path& b) { return tessiva::renameWithoutNoReplace(a, b); }},
};

// What stands at a path, described so that a changed or moved item shows.
std::string describe(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) {
        std::string names;
        for (const auto& entry : fs::directory_iterator(path))
            names += entry.path().filename().string() + ";";
        return "folder " + names;
    }
    return "file " + readFile(path);
}

enum class Kind { file, link, folder, emptyFolder, danglingLink };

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
            TempFolder root("rename");
            make(root / "item", kind, "inner");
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
            for (const Kind taken :
                 {Kind::file, Kind::link, Kind::folder, Kind::emptyFolder, Kind::danglingLink}) {
                SCOPED_TRACE(std::string(way.name) + " source " + std::to_string(int(source)) + " taken " +
                             std::to_string(int(taken)));
                TempFolder root("rename");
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
        EXPECT_EQ(describe(root / "free"), "nothing");
    }
}

TEST(ExclusiveRename, ReportsCrossingFileSystemsWithoutMovingAnything) {
    // /dev/shm is a tmpfs where the machine has one; the test folders live on /tmp.
    TempFolder root("rename");
    struct stat here {
    }, there{};
    if (::stat(root.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    for (const Kind kind : {Kind::file, Kind::folder}) {
        SCOPED_TRACE(int(kind));
        make(root / "item", kind, "inner");
        const std::string before = describe(root / "item");
        const fs::path target = "/dev/shm/orv-rename-" + std::to_string(::getpid());
        EXPECT_EQ(tessiva::renameExclusive(root / "item", target), EXDEV);
        EXPECT_EQ(describe(root / "item"), before);
        EXPECT_EQ(describe(target), "nothing");
        fs::remove_all(root / "item");
    }
}
