// The one folder listing: every name but "." and "..", with its type, from the start, the
// caller's descriptor left open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "protocol/FileDescriptor.h"
#include "protocol/FolderEntries.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace testsupport;

TEST(FolderEntries, EveryNameWithItsTypeFromTheStart) {
    TempFolder root("entries");
    writeFile(root / "file", "f");
    // A leading dot alone must not drop a name.
    writeFile(root / ".hidden", "h");
    fs::create_directories(root / "folder");
    // The target doesn't exist, so the listing has to describe the link itself; following it would
    // fail.
    fs::create_symlink("/nonexistent", root / "link");
    tessiva::FileDescriptor fd(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    // Both rounds use one descriptor, whose read position the first listing may have moved to the
    // end. Without a rewind the second round would find no names.
    for (int round = 0; round < 2; ++round) {  // the second listing starts again from the top
        SCOPED_TRACE(round);
        std::vector<tessiva::FolderEntry> entries;
        ASSERT_EQ(tessiva::readFolder(fd.fd(), entries), 0);
        // Folder order depends on the file system, so the names are sorted before the comparison.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        std::vector<std::string> names;
        for (const auto& entry : entries) names.push_back(entry.name);
        EXPECT_EQ(names, (std::vector<std::string>{".hidden", "file", "folder", "link"}));
        for (const auto& entry : entries) {
            if (entry.type == DT_UNKNOWN) continue;  // a file system may not say
            const unsigned char expected = entry.name == "folder" ? DT_DIR
                                           : entry.name == "link" ? DT_LNK
                                                                  : DT_REG;
            EXPECT_EQ(entry.type, expected) << entry.name;
        }
    }
    // On a closed descriptor fcntl would return -1, so this one value shows both that it is open
    // and that close-on-exec is still set.
    EXPECT_EQ(::fcntl(fd.fd(), F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
}

TEST(FolderEntries, ANonFolderIsReported) {
    TempFolder root("entries");
    writeFile(root / "file", "f");
    tessiva::FileDescriptor fd(::open((root / "file").c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<tessiva::FolderEntry> entries;
    // As with the lock wait, the error number is the return value; the vector stays empty after
    // both failures.
    EXPECT_EQ(tessiva::readFolder(fd.fd(), entries), ENOTDIR);
    EXPECT_EQ(tessiva::readFolder(-1, entries), EBADF);
    EXPECT_TRUE(entries.empty());
}
