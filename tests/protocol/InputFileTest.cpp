// The one open of a file to read: a regular file comes back in blocking mode; everything
// else is refused by its kind at once. A FIFO without a writer would hold a plain open()
// for good, so a hang here fails by the test's time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "protocol/InputFile.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace testsupport;

namespace {

// One thing to open and the outcome expected. The name also becomes the test's name, so it must be
// unique and made of letters, digits or underscores.
struct Item {
    std::string what;
    // Runs inside the test, since the folder doesn't exist yet when the table is built. It creates
    // the item and returns the path to open.
    std::function<fs::path(const TempFolder&)> make;
    int flags;
    int error;  // 0: opened
    // GoogleTest finds this friend by argument lookup and prints the name instead of the object's
    // raw bytes.
    friend void PrintTo(const Item& item, std::ostream* out) { *out << item.what; }
};

class InputFileTest : public ::testing::TestWithParam<Item> {};

INSTANTIATE_TEST_SUITE_P(
    Items, InputFileTest,
    ::testing::Values(
        Item{"RegularFile",
             [](const TempFolder& folder) {
                 writeFile(folder / "a.zip", "PK");
                 return folder / "a.zip";
             },
             0, 0},
        Item{"LinkToARegularFile",
             [](const TempFolder& folder) {
                 writeFile(folder / "a.zip", "PK");
                 fs::create_symlink("a.zip", folder / "link.zip");
                 return folder / "link.zip";
             },
             0, 0},
        Item{"LinkUnderNoFollow",
             [](const TempFolder& folder) {
                 writeFile(folder / "a.zip", "PK");
                 // A relative target is resolved from the link's own folder, so "a.zip" means the
                 // file next to it.
                 fs::create_symlink("a.zip", folder / "link.zip");
                 return folder / "link.zip";
             },
             O_NOFOLLOW, ELOOP},
        Item{"Fifo",
             [](const TempFolder& folder) {
                 // Nothing opens the pipe for writing, so a plain blocking open for reading would
                 // wait here.
                 if (::mkfifo((folder / "pipe.zip").c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo";
                 return folder / "pipe.zip";
             },
             0, EINVAL},
        Item{"CharacterDevice", [](const TempFolder&) { return fs::path("/dev/zero"); }, 0, EINVAL},
        Item{"Folder",
             [](const TempFolder& folder) {
                 fs::create_directory(folder / "box.zip");
                 return folder / "box.zip";
             },
             0, EISDIR},
        Item{"Missing", [](const TempFolder& folder) { return folder / "gone.zip"; }, 0, ENOENT}),
    [](const auto& info) { return info.param.what; });

TEST_P(InputFileTest, OpensOnlyARegularFileAndNeverWaits) {
    TempFolder folder("input");
    const fs::path path = GetParam().make(folder);
    struct stat status {};
    // Cleared so that an error left by make can't pass for the one openInputFile must set.
    errno = 0;
    const tessiva::FileDescriptor fd = tessiva::openInputFile(path, GetParam().flags, &status);
    if (GetParam().error != 0) {
        EXPECT_FALSE(fd);
        // Checked right after the call, before other library calls can change errno.
        EXPECT_EQ(errno, GetParam().error);
        return;
    }
    ASSERT_TRUE(fd);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    const int mode = ::fcntl(fd.fd(), F_GETFL);
    // The flag is read from the descriptor, because O_NONBLOCK used for an open that must not wait
    // would otherwise stay set.
    EXPECT_EQ(mode & O_NONBLOCK, 0) << "a regular file is read in blocking mode";
    EXPECT_NE(::fcntl(fd.fd(), F_GETFD) & FD_CLOEXEC, 0);
    char head[2] = {};
    EXPECT_EQ(::read(fd.fd(), head, 2), 2);
    EXPECT_EQ(std::string(head, 2), "PK");
}

}  // namespace
