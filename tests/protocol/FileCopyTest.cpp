// The one file copy: bytes, permission bits and times as asked, never over an existing name,
// never hanging on a FIFO, and the same bytes by every route (clone, kernel, by hand).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "protocol/FileCopy.h"
#include "protocol/FileDescriptor.h"
#include "support/Files.h"
#include "support/TempFolder.h"

using namespace testsupport;

namespace {

// Turns the outcome into a number for the tables: 0 for a finished copy, otherwise the code
// carried by the exception. An exception of another type passes through and fails the test.
int errorOf(const fs::path& from, const fs::path& to, const tessiva::FileCopyOptions& options = {}) {
    try {
        tessiva::copyFileExclusively(from, to, options);
        return 0;
    } catch (const std::system_error& error) {
        return error.code().value();
    }
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // The first term alone repeats every 256 bytes, so 4096-byte blocks would all look the same.
    // Adding i / 4096 shifts each block by one: byte 0 is 0, byte 4096 is 1, and a block written
    // one place off shows up.
    for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 4096) & 0xFF);
    return bytes;
}

}  // namespace

TEST(FileCopy, CopiesBytesWithTheModesAndTimesAsked) {
    TempFolder root("copy");
    const std::string bytes = pattern((size_t(3) << 20) + 17);  // several chunks of the by-hand copy
    writeFile(root / "source", bytes, 0640);
    // The first entry is the access time, the second the modification time. The 500 nanoseconds
    // show whether the part below a second survives the copy.
    const struct timespec times[2] = {{1'000'000, 0}, {2'000'000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "source").c_str(), times, 0), 0);

    struct Case {
        const char* name;
        tessiva::FileCopyOptions options;
        mode_t mode;
        bool times;
    };
    // With no mode given the source's 0640 is expected on the copy; a given mode replaces it.
    const Case cases[] = {
        {"plain", {}, 0640, false},
        {"own mode, durable", {.mode = mode_t(0600), .durable = true}, 0600, false},
        {"times kept", {.followLink = false, .keepTimes = true}, 0640, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, so it must be unique and free of slashes: a
        // repeated one would be refused as taken.
        const fs::path target = root / c.name;
        ASSERT_EQ(errorOf(root / "source", target, c.options), 0);
        EXPECT_EQ(readFile(target), bytes);
        EXPECT_EQ(modeOf(target), c.mode);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // Checks both directions: with times kept the stamp must match, and without them it must
        // not. The source's stamp lies in January 1970, so a newly written file cannot match it by
        // chance.
        EXPECT_EQ(st.st_mtim.tv_sec == 2'000'000 && st.st_mtim.tv_nsec == 500, c.times);
    }
}

TEST(FileCopy, RefusesWhatIsNotARegularFileOrATakenName) {
    TempFolder root("copy");
    writeFile(root / "source", "source");
    writeFile(root / "taken", "theirs");
    // The relative target is resolved from the folder holding the link, so it reaches root /
    // "source".
    fs::create_symlink("source", root / "link");
    fs::create_symlink("/nonexistent", root / "dangling");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_directories(root / "folder");

    struct Case {
        const char* from;
        const char* to;
        bool followLink;
        int error;
    };
    // A dangling link counts as a taken name although nothing stands behind it. The FIFO has no
    // writer, so an ordinary blocking open for reading would wait forever instead of giving an
    // error.
    const Case cases[] = {
        {"source", "taken", true, EEXIST},
        {"source", "dangling", true, EEXIST},
        {"fifo", "new-fifo", true, EINVAL},
        {"folder", "new-folder", true, EISDIR},
        {"missing", "new-missing", true, ENOENT},
        {"link", "new-link", false, ELOOP},
        {"link", "followed", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + std::string(" -> ") + c.to);
        EXPECT_EQ(errorOf(root / c.from, root / c.to, {.followLink = c.followLink}), c.error);
        // Where EEXIST is expected the name was there beforehand, and its contents are checked
        // after the loop. In the other cases the target may exist only if the copy succeeded, so a
        // failure leaves no partial file.
        if (c.error != EEXIST) {
            EXPECT_EQ(present(root / c.to), c.error == 0);
        }
    }
    EXPECT_EQ(readFile(root / "taken"), "theirs");
    EXPECT_EQ(fs::read_symlink(root / "dangling"), "/nonexistent");
    EXPECT_EQ(readFile(root / "followed"), "source");
}

TEST(FileCopy, DataComesFromTheStartWhateverTheReadPosition) {
    TempFolder root("copy");
    const std::string bytes = pattern(100'000);
    writeFile(root / "source", bytes);
    tessiva::FileDescriptor in(::open((root / "source").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in);
    // A copy starting at the current position would hold only the last 95,000 of the 100,000
    // bytes.
    ASSERT_EQ(::lseek(in.fd(), 5000, SEEK_SET), 5000);
    tessiva::FileDescriptor out(
        ::open((root / "copy").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(out);
    tessiva::copyData(in.fd(), out.fd(), false);
    EXPECT_EQ(out.close(), 0);
    EXPECT_EQ(readFile(root / "copy"), bytes);
}

TEST(FileCopy, CopiesAcrossFileSystems) {
    // tmpfs to the test folder's file system: the kernel copy is refused, the copy goes by hand.
    TempFolder root("copy");
    struct stat here {
    }, there{};
    // Equal device numbers mean both paths are on one file system, where the crossing would not be
    // tested.
    if (::stat(root.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const fs::path source = "/dev/shm/orv-copy-" + std::to_string(::getpid());
    const std::string bytes = pattern((size_t(2) << 20) + 3);
    writeFile(source, bytes);
    // The result is held back so that the source in /dev/shm is removed before anything is
    // checked.
    const int error = errorOf(source, root / "copy");
    fs::remove(source);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readFile(root / "copy"), bytes);
}

TEST(FileDescriptor, ClosesOnceAndMovesOwnership) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    tessiva::FileDescriptor reader(pipeFds[0]);
    {
        tessiva::FileDescriptor writer(pipeFds[1]);
        tessiva::FileDescriptor moved(std::move(writer));
        EXPECT_FALSE(writer);
        EXPECT_EQ(moved.fd(), pipeFds[1]);
    }
    // The write end went with `moved`: the read end sees the end of the stream.
    char byte;
    // A read gives 0 only once no write end is open. If `moved` had left its descriptor open, this
    // call would block rather than fail.
    EXPECT_EQ(::read(reader.fd(), &byte, 1), 0);
    const int raw = reader.release();
    EXPECT_FALSE(reader);
    // Closing an empty holder counts as success and must leave the released descriptor alone,
    // which the close of `raw` then confirms.
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(::close(raw), 0) << "release hands the descriptor over unclosed";
}
