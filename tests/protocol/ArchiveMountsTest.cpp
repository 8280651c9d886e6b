/*
 * Checks how mount points at or below a folder are found in a table in the kernel's mountinfo
 * format. The tests first feed recorded text to the decoder and the filter, which needs no
 * privileges, and then mount real tmpfs volumes and ask the live table. An empty optional means
 * the table could not be read, while an empty list means nothing is mounted there, and the checks
 * keep the two apart. The live tests skip themselves unless privateMounts() succeeds, and it has
 * to be called before the first mount.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "protocol/ArchiveMounts.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;
using Paths = std::vector<std::string>;

namespace {

// Recorded from a real system, with the kernel's escapes for a space, a tab,
// a newline and a backslash in mount points.
const char* recordedSample =
    "22 1 253:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "40 22 0:35 / /media/user/abc rw,nosuid,nodev,relatime shared:20 - tmpfs tmpfs rw\n"
    "41 22 0:36 / /media/user/My\\040Disk rw,nosuid,nodev,relatime shared:21 - vfat /dev/sdb1 rw\n"
    "42 22 0:37 / /media/user/tab\\011and\\012line rw,relatime shared:22 - tmpfs tmpfs rw\n"
    "43 22 0:38 / /media/user/back\\134slash rw,relatime shared:23 - tmpfs tmpfs rw\n"
    "44 41 0:39 / /media/user/My\\040Disk/inner rw,relatime shared:24 - tmpfs tmpfs rw\n"
    "45 22 0:40 /sub /mnt/bound rw,relatime shared:25 - ext4 /dev/vda1 rw\n"
    "46 22 0:41 / /media/username rw,relatime shared:26 - tmpfs tmpfs rw\n";

}  // namespace

TEST(ArchiveMounts, DecodesOctalEscapes) {
    struct Case {
        const char* field;
        std::string decoded;
    };
    // In these literals "\\040" is a backslash and three digits. Octal 040 is 32, a space, and
    // octal 134 is 64 + 24 + 4 = 92, the backslash itself. Anything but a backslash with three
    // octal digits stays as it stands.
    const Case cases[] = {
        {"/plain", "/plain"},
        {"/a\\040b", "/a b"},
        {"/t\\011x", "/t\tx"},
        {"/n\\012x", "/n\nx"},
        {"/b\\134x", "/b\\x"},
        {"/\\303\\251t\\303\\251", "/\xC3\xA9t\xC3\xA9"},  // UTF-8 bytes written as escapes
        {"/raw\\xff", "/raw\\xff"},                        // not an octal escape: kept
        {"/short\\04", "/short\\04"},                      // cut off at the end: kept
        {"/end\\", "/end\\"},
        {"/bad\\089", "/bad\\089"},  // 8 and 9 are not octal digits
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveMounts::decodeMountPath(c.field), c.decoded) << c.field;
}

TEST(ArchiveMounts, FiltersRecordedTableByPrefixAtComponentBoundaries) {
    struct Case {
        const char* base;
        Paths expected;
    };
    // Results come in the table's order, unsorted, and already decoded. The base is given decoded
    // too, so "/media/user/My Disk" has to be compared after the \040 in the table became a space.
    // /media/username must not show up under /media/user, although the text begins alike.
    const Case cases[] = {
        {"/media/user",
         {"/media/user/abc", "/media/user/My Disk", "/media/user/tab\tand\nline", "/media/user/back\\slash",
          "/media/user/My Disk/inner"}},
        {"/media/user/abc", {"/media/user/abc"}},  // a mount point itself
        {"/media/user/ab", {}},                    // …/ab against …/abc
        {"/media/user/My Disk", {"/media/user/My Disk", "/media/user/My Disk/inner"}},
        {"/media/user/My", {}},
        {"/mnt", {"/mnt/bound"}},
        {"/home", {}},
    };
    for (const auto& c : cases) {
        auto got = ArchiveMounts::belowIn(recordedSample, c.base);
        // Ends the test before the optional is dereferenced below.
        ASSERT_TRUE(got) << c.base;
        EXPECT_EQ(*got, c.expected) << c.base;
    }
}

TEST(ArchiveMounts, RootHoldsEveryMount) {
    // The root already ends in a slash. Looking for the base followed by another slash would
    // search for "//" and miss the mounts below it.
    auto got = ArchiveMounts::belowIn(recordedSample, "/");
    ASSERT_TRUE(got);
    // One entry for each of the ten recorded lines, the root mount included.
    EXPECT_EQ(got->size(), 10u);
    EXPECT_EQ(got->front(), "/");
}

TEST(ArchiveMounts, UnreadableTableGivesNothing) {
    // A running system has at least its root mount, so a table without lines counts as unreadable,
    // not as "no mounts".
    EXPECT_FALSE(ArchiveMounts::belowIn("", "/media"));
    EXPECT_FALSE(ArchiveMounts::belowIn("\n\n", "/media"));
    // A line of another shape: no answer rather than a wrong one.
    EXPECT_FALSE(ArchiveMounts::belowIn("22 1 253:1 / / rw - ext4 /dev/vda1 rw\n23 22 0:21\n", "/media"));
}

TEST(ArchiveMounts, LiveTableListsAMountedVolume) {
    // The mounts below must not reach the rest of the system, so the test goes on just when it has
    // a mount namespace of its own.
    if (!privateMounts()) GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
    TempFolder root;
    const fs::path holder = root / "volumes";
    ASSERT_EQ(::mkdir(holder.c_str(), 0700), 0);
    const fs::path abc = holder / "abc";
    const fs::path spaced = holder / "with space";
    // Stays an ordinary folder whose name is the beginning of the mounted abc, the live form of
    // the component boundary case.
    const fs::path ab = holder / "ab";
    for (const auto& p : {abc, spaced, ab}) ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
    ASSERT_TRUE(mountTmpfs(abc)) << std::strerror(errno);
    ASSERT_TRUE(mountTmpfs(spaced)) << std::strerror(errno);

    auto inHolder = ArchiveMounts::below(holder);
    ASSERT_TRUE(inHolder);
    Paths sorted = *inHolder;
    // Sorted because this check is about which mounts are found, not about their order in the live
    // table.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Paths{abc.string(), spaced.string()}));

    EXPECT_EQ(ArchiveMounts::below(abc), std::optional<Paths>(Paths{abc.string()}));
    // An empty list, not an empty optional: the table was read and holds nothing at or below ab.
    EXPECT_EQ(ArchiveMounts::below(ab), std::optional<Paths>(Paths{}));

    // A link to the holder is resolved before comparing.
    const fs::path link = root / "link";
    ASSERT_EQ(::symlink(holder.c_str(), link.c_str()), 0);
    auto viaLink = ArchiveMounts::below(link);
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(viaLink->size(), 2u);

    ::umount2(abc.c_str(), MNT_DETACH);
    ::umount2(spaced.c_str(), MNT_DETACH);
    // MNT_DETACH takes a mount out of the tree at once, even if it is busy, so the next answer
    // must no longer list it.
    EXPECT_EQ(ArchiveMounts::below(holder), std::optional<Paths>(Paths{}));
}

TEST(ArchiveMounts, AKeptTableSeesMountsAndUnmountsMadeSinceItsLastAnswer) {
    if (!privateMounts()) GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
    TempFolder root;
    const fs::path holder = root / "stages";
    const fs::path inner = holder / "inner";
    ASSERT_EQ(::mkdir(holder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
    // One Table object serves the whole test. An answer kept from before the mount or the unmount
    // would fail the later checks.
    ArchiveMounts::Table table;
    EXPECT_EQ(table.below(holder), std::optional<Paths>(Paths{}));
    // belowResolved gets a path with its links already resolved, hence the canonical form here,
    // while below takes the path as given.
    EXPECT_EQ(table.belowResolved(fs::canonical(holder).string()), std::optional<Paths>(Paths{}));
    ASSERT_TRUE(mountTmpfs(inner)) << std::strerror(errno);
    EXPECT_EQ(table.below(holder), std::optional<Paths>(Paths{inner.string()}));
    EXPECT_EQ(table.belowResolved(inner.string()), std::optional<Paths>(Paths{inner.string()}));
    ::umount2(inner.c_str(), MNT_DETACH);
    EXPECT_EQ(table.below(holder), std::optional<Paths>(Paths{}));
}
