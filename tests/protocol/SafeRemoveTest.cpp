/*
 * Builds real trees on disk and checks that removing or measuring them touches only what belongs
 * to the tree. Links are removed or counted as themselves, mount points stay with their contents,
 * and the path given is held to the same rules as the entries below it. Most cases keep a witness
 * file outside the tree and read it again after the removal. Measuring can also share a set of
 * device and inode pairs, so that a file with several names is counted once.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "protocol/SafeRemove.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;

// The tree mixes file kinds with modes that hinder a plain walk: folder b cannot be written and
// folder a has no permission bits at all. The modes are set last, because an unprivileged user
// could not build the contents afterwards.
TEST(SafeRemove, RemovesTreeWithFilesLinksFifosAndOddModes) {
    TempFolder root;
    const fs::path tree = root / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree / "a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree / "a" / "b").c_str(), 0700), 0);
    writeFile(tree / "a" / "b" / "f", "data", 0400);
    writeFile(tree / "top", "t");
    ASSERT_EQ(::mkfifo((tree / "a" / "pipe").c_str(), 0600), 0);
    // The target does not exist, so a removal that looked through the link would find nothing
    // there and might leave the link behind.
    ASSERT_EQ(::symlink("/nonexistent", (tree / "dangling").c_str()), 0);
    ::chmod((tree / "a" / "b").c_str(), 0500);
    ::chmod((tree / "a").c_str(), 0);

    EXPECT_TRUE(removeTreeNoFollow(tree));
    EXPECT_FALSE(present(tree));
    EXPECT_TRUE(removeTreeNoFollow(tree)) << "nothing left counts as removed";
}

// Each kind of link into the outside folder is tried: a symbolic link to a folder, one to a file,
// and a hard link. Only the names inside the tree may go.
TEST(SafeRemove, NeverFollowsLinks) {
    TempFolder root;
    const fs::path outside = root / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    writeFile(outside / "keep", "k");
    const fs::path tree = root / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (tree / "dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "keep").c_str(), (tree / "filelink").c_str()), 0);
    // A hard link shares its inode with "keep". Unlinking this name leaves the data reachable
    // through the other one, but truncating or overwriting the file before removal would destroy
    // it, which the later read would show.
    ASSERT_EQ(::link((outside / "keep").c_str(), (tree / "hardlink").c_str()), 0);

    EXPECT_TRUE(removeTreeNoFollow(tree));
    EXPECT_FALSE(present(tree));
    EXPECT_EQ(readFile(outside / "keep"), "k");

    // The path itself a link (also written with a trailing slash): only the link goes.
    const fs::path top = root / "toplink";
    ASSERT_EQ(::symlink(outside.c_str(), top.c_str()), 0);
    // With a trailing slash the system resolves the link to its folder, so the slash has to be
    // dropped before the path is examined.
    EXPECT_TRUE(removeTreeNoFollow(fs::path(top.string() + "/")));
    EXPECT_FALSE(present(top));
    EXPECT_EQ(readFile(outside / "keep"), "k");
}

// Paths that end in no name of their own are refused: the root, the empty path, and those ending
// in "." or "..". The last check shows that the folder they were built from is still there.
TEST(SafeRemove, RefusesRootAndEmptyPaths) {
    EXPECT_FALSE(removeTreeNoFollow("/"));
    EXPECT_FALSE(removeTreeNoFollow(""));
    TempFolder root;
    EXPECT_FALSE(removeTreeNoFollow(root / "."));
    EXPECT_FALSE(removeTreeNoFollow(root / ".."));
    EXPECT_TRUE(present(root.path()));
}

// A removal that held one descriptor per level, or that spelled out whole paths, would fail on
// this tree.
TEST(SafeRemove, RemovesVeryDeepTreesWithoutRunningOutOfDescriptors) {
    TempFolder root;
    const fs::path tree = root / "deep";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Deeper than both PATH_MAX and the usual descriptor limit.
    for (int i = 0; i < 3000; ++i) {
        // Each level is made relative to its parent's descriptor, because the full path becomes
        // too long to pass: 3000 levels of "/d" alone take 6000 bytes, against a PATH_MAX of 4096
        // on Linux.
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        // Only the deepest folder stays open, so building the tree needs no more than two
        // descriptors at a time.
        fd = next;
    }
    int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);

    EXPECT_TRUE(removeTreeNoFollow(tree));
    EXPECT_FALSE(present(tree));
}

// Three mounts sit inside the tree: another file system, a bound folder and a bound file.
// Comparing device numbers would reveal only the first, since the other two come from the file
// system that holds the tree.
TEST(SafeRemove, NeverCrossesIntoMounts) {
    if (!privateMounts()) GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
    TempFolder root;
    const fs::path tree = root / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    writeFile(tree / "mine", "m");

    // Another file system mounted inside.
    const fs::path volume = tree / "volume";
    ASSERT_EQ(::mkdir(volume.c_str(), 0700), 0);
    ASSERT_TRUE(mountTmpfs(volume)) << std::strerror(errno);
    writeFile(volume / "on-volume", "v");

    // A bind mount of a folder of the same file system (same st_dev).
    const fs::path outside = root / "outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    writeFile(outside / "bound-data", "b");
    const fs::path bound = tree / "sub" / "bound";
    ASSERT_EQ(::mkdir((tree / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(bound.c_str(), 0700), 0);
    ASSERT_EQ(::mount(outside.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);

    // A file bind-mounted over a file of the tree: its folder entry says "file" like any other.
    writeFile(outside / "bound-file", "f");
    const fs::path over = tree / "over";
    writeFile(over, "");
    ASSERT_EQ(::mount((outside / "bound-file").c_str(), over.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);

    // The measuring walks the same way: only "mine" is the tree's own.
    EXPECT_EQ(treeBytesNoFollow(tree), 1u);
    int error = 0;
    EXPECT_FALSE(removeTreeNoFollow(tree, &error)) << "the mount points keep their parents";
    EXPECT_EQ(error, EBUSY) << std::strerror(error);
    // A mount point does not stop the removal: the tree's own file is gone although the call as a
    // whole reports failure.
    EXPECT_FALSE(present(tree / "mine"));
    EXPECT_EQ(readFile(volume / "on-volume"), "v");
    EXPECT_EQ(readFile(outside / "bound-data"), "b");
    EXPECT_EQ(readFile(outside / "bound-file"), "f");

    // A mount point given directly is left alone.
    EXPECT_FALSE(removeTreeNoFollow(volume));
    EXPECT_EQ(readFile(volume / "on-volume"), "v");

    ::umount2(volume.c_str(), MNT_DETACH);
    ::umount2(bound.c_str(), MNT_DETACH);
    ::umount2(over.c_str(), MNT_DETACH);
    // With the mounts detached, the former mount points are ordinary entries of the tree, and the
    // same call now finishes the job. The data that was bound from outside must survive this too.
    EXPECT_TRUE(removeTreeNoFollow(tree));
    EXPECT_FALSE(present(tree));
    EXPECT_EQ(readFile(outside / "bound-data"), "b");
    EXPECT_EQ(readFile(outside / "bound-file"), "f");
}

// Root passes over permission bits, so only an unprivileged run shows that the removal changes the
// mode of folders it owns when they block it.
TEST(SafeRemove, OpensUpOwnReadOnlyFoldersAsAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the removal as nobody";
    TempFolder root;
    ::chmod(root.path().c_str(), 0755);
    // The tree's parent belongs to nobody, because removing the tree's own entry needs write
    // permission in the folder that holds it.
    const fs::path holder = root / "holder";
    ASSERT_EQ(::mkdir(holder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(holder.c_str(), nobodyUid, nobodyGid), 0);
    const fs::path tree = holder / "tree";
    // Each setup step returns its own code, 9 to 13, and a failed removal returns 1, so the value
    // compared with 0 below tells which step went wrong.
    const int made = runAsNobody([&] {
        if (::mkdir(tree.c_str(), 0700) != 0) return 9;
        if (::mkdir((tree / "ro").c_str(), 0700) != 0) return 10;
        int fd = ::open((tree / "ro" / "f").c_str(), O_WRONLY | O_CREAT, 0400);
        if (fd < 0) return 11;
        ::close(fd);
        if (::chmod((tree / "ro").c_str(), 0500) != 0) return 12;
        // A folder of mode 0 cannot even be listed by its owner until its mode is changed.
        if (::mkdir((tree / "none").c_str(), 0) != 0) return 13;
        return removeTreeNoFollow(tree) ? 0 : 1;
    });
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(present(tree));
}

// Measuring takes a symbolic link's size, which is the length of its target text, and not the size
// of what it points to.
TEST(SafeRemove, MeasuresWhatItWouldRemoveWithLinksCountingThemselves) {
    TempFolder root;
    const fs::path big = root / "big";
    writeFile(big, std::string(100000, 'b'));
    const fs::path tree = root / "tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree / "deep").c_str(), 0700), 0);
    writeFile(tree / "five", "12345");
    writeFile(tree / "deep" / "three", "123");
    ASSERT_EQ(::symlink(big.c_str(), (tree / "link").c_str()), 0);
    ASSERT_EQ(::symlink(root.path().c_str(), (tree / "deep" / "up").c_str()), 0);
    // The expected share of the two links is the length of both target paths. Following "link"
    // would add 100000 bytes instead, and following "up" would lead back to the folder that
    // contains the tree.
    const uint64_t links = big.native().size() + root.path().native().size();
    EXPECT_EQ(treeBytesNoFollow(tree), 5 + 3 + links);
    EXPECT_EQ(treeBytesNoFollow(tree / "five"), 5u);
    EXPECT_EQ(treeBytesNoFollow(tree / "link"), big.native().size()) << "a link given directly counts itself";
    EXPECT_EQ(treeBytesNoFollow(root / "missing"), 0u);
    // Starting from -1 proves that the call itself sets the error to 0 and does not merely leave
    // it untouched.
    int error = -1;
    EXPECT_TRUE(removeTreeNoFollow(root / "missing", &error));
    EXPECT_EQ(error, 0) << "a path that is already gone is no error";
}

TEST(SafeRemove, CountsEachFileOnceAcrossManyMeasurings) {
    // Enough files to grow the table several times; the same inode on two devices is two files.
    CountedFiles counted;
    // Each inode number goes in under two devices, so 20000 rounds make 40000 distinct keys.
    for (uint64_t inode = 1; inode <= 20000; ++inode) {
        ASSERT_TRUE(counted.insert(2049, inode)) << inode;
        ASSERT_TRUE(counted.insert(64, inode)) << inode;
    }
    // The second pass runs after all the growing, so a key lost or misplaced while the table was
    // enlarged would be accepted again here.
    for (uint64_t inode = 1; inode <= 20000; ++inode) {
        ASSERT_FALSE(counted.insert(2049, inode)) << inode;
        ASSERT_FALSE(counted.insert(64, inode)) << inode;
    }
    EXPECT_EQ(counted.size(), 40000u);
    // The key an empty slot holds is a key like any other.
    EXPECT_TRUE(counted.insert(0, 0));
    EXPECT_FALSE(counted.insert(0, 0));
    EXPECT_TRUE(counted.insert(0, 1));
    EXPECT_FALSE(counted.insert(0, 1));
    // The pairs (0, 0) and (0, 1) each counted once, which takes the size from 40000 to 40002.
    EXPECT_EQ(counted.size(), 40002u);

    // Measurings sharing the set: a hard link reached from a second folder adds nothing.
    TempFolder root;
    const fs::path first = root / "first", second = root / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    writeFile(first / "shared.bin", std::string(700, 's'));
    ASSERT_EQ(::link((first / "shared.bin").c_str(), (second / "shared.bin").c_str()), 0);
    writeFile(second / "own.bin", std::string(30, 'o'));
    CountedFiles trees;
    // The first folder brings 700 bytes. The second adds only its own 30, since the inode of its
    // "shared.bin" is already in the set, and measuring the first again adds 0.
    EXPECT_EQ(treeBytesNoFollow(first, trees), 700u);
    EXPECT_EQ(treeBytesNoFollow(second, trees), 30u);
    EXPECT_EQ(treeBytesNoFollow(first, trees), 0u);
}
