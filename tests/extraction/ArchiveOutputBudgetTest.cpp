/*
 * Checks how ArchiveOutputBudget limits what an extraction may write: by a total derived from the
 * archive's size, by a ceiling for each member, and by a reserve of free space that must stay
 * untouched. A caller announces each member with begin() and then reports each write with debit();
 * a refusal carries one of two messages, which tell too much expansion from too little space. Most
 * tests pass in their own measurement and clock, so free space and time change only when the test
 * says so. The last two measure real volumes.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "ExtractionTestSupport.h"
#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "support/Files.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"

using namespace tessiva;
using namespace testsupport;
using extracttest::refusal;

namespace {

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;
constexpr int64_t GiB = 1024 * MiB;
constexpr int64_t unlimited = ArchiveOutputBudget::unlimited;

// refusal() gives the message of a refused call and an empty string when the call passes, so the
// tests compare against these two.
const std::string expansion = ArchiveOutputBudget::expansionMessage;
const std::string space = ArchiveOutputBudget::spaceMessage;

// A file of the given size without writing its bytes.
void sparse(const fs::path& path, int64_t size) {
    // The file is created empty and then grown by truncate(), which leaves a hole. That is how a
    // 10 GiB archive can be tested without needing the space.
    writeFile(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

// A scripted volume: free space the test sets, and a count of measurements.
struct FakeVolume {
    // No value stands for a volume that cannot be measured.
    std::optional<int64_t> free;
    int measurements = 0;
    double now = 100.0;
    ArchiveOutputBudget::Capacity capacity() {
        // The closure holds a pointer to this object, so the volume must outlive the budget and
        // must not be moved; the tests declare it first. The count rises even when there is no
        // value to return.
        return [this] {
            ++measurements;
            return free;
        };
    }
    ArchiveOutputBudget::Clock clock() {
        return [this] { return now; };
    }
};

}  // namespace

TEST(ArchiveOutputBudget, ExpansionLimitOfOneArchive) {
    TempFolder root;
    struct Case {
        const char* name;
        int64_t size;  // -1: no file
        int64_t limit;
    };
    // The limit is 2048 times the archive's size, and archives below 1 MiB count as 1 MiB: 3 MiB
    // gives 6 GiB, 100 KiB gives 2 GiB. An empty or missing file gives no basis for a ratio and so
    // no limit, and neither does a single volume, whose size says little about the whole set.
    const Case cases[] = {
        {"small.zip", 100 * KiB, 2 * GiB},  // the floor
        {"just-under.zip", MiB - 1, 2 * GiB},  {"one-mib.7z", MiB, 2 * GiB},
        {"three.tar.gz", 3 * MiB, 6 * GiB},    {"big.7z", 10 * GiB, 20 * 1024 * GiB},  // 20 TiB
        {"empty.zip", 0, unlimited},           {"missing.zip", -1, unlimited},
        {"set.7z.001", 5 * MiB, unlimited},  // numbered volume
        {"set.part1.rar", 5 * MiB, unlimited}, {"SET.PART2.RAR", 5 * MiB, unlimited},
        {"alone.rar", 5 * MiB, 10 * GiB},
    };
    for (const auto& c : cases) {
        const fs::path path = root / c.name;
        // For size -1 the file is not created, which is the missing case.
        if (c.size >= 0) sparse(path, c.size);
        EXPECT_EQ(ArchiveOutputBudget::expansionLimit(path, {}), c.limit) << c.name;
    }
}

TEST(ArchiveOutputBudget, FirstVolumesOfRarAndZipSetsHaveNoLimit) {
    TempFolder root;
    sparse(root / "a.rar", 2 * MiB);
    sparse(root / "a.r00", 2 * MiB);
    sparse(root / "b.zip", 2 * MiB);
    sparse(root / "b.z01", 2 * MiB);
    sparse(root / "c.zip", 2 * MiB);
    sparse(root / "c.r00", 2 * MiB);  // a RAR sibling means nothing to a zip
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "a.rar", {}), unlimited);
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "b.zip", {}), unlimited);
    // The .r00 beside it does not make c.zip part of a set, so the ordinary ratio applies: 2 MiB
    // times 2048.
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "c.zip", {}), 4 * GiB);

    struct Case {
        const char* name;
        bool volumes;
    };
    // The x names do not exist on disk and are judged by name alone: three digits, or z or r with
    // two digits, in either case. a.rar and b.zip count because of the siblings made above; x.0001
    // has a digit too many and x.zz1 one too few.
    const Case cases[] = {
        {"a.rar", true}, {"b.zip", true},      {"c.zip", false}, {"x.001", true},   {"x.z07", true},
        {"x.R12", true}, {"x.part.rar", true}, {"x.tar", false}, {"x.0001", false}, {"x.zz1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchiveOutputBudget::preferVolumes(root / c.name), c.volumes) << c.name;
}

TEST(ArchiveOutputBudget, ExpansionLimitOfGivenVolumes) {
    TempFolder root;
    sparse(root / "v.001", KiB);
    sparse(root / "v.002", KiB);
    sparse(root / "w.001", 3 * MiB);
    sparse(root / "w.002", 2 * MiB);
    sparse(root / "empty.003", 0);
    // With the volumes given, their sizes are added up: 2 KiB in total falls under the 2 GiB
    // floor, and 3 + 2 MiB below gives 10 GiB.
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "v.001", {root / "v.001", root / "v.002"}), 2 * GiB);
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "w.001", {root / "w.001", root / "w.002"}),
              10 * GiB);
    // One missing or empty volume makes the sum meaningless, so the limit is dropped altogether
    // rather than set too low.
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "w.001", {root / "w.001", root / "missing.002"}),
              unlimited);
    EXPECT_EQ(ArchiveOutputBudget::expansionLimit(root / "w.001", {root / "w.001", root / "empty.003"}),
              unlimited);
}

TEST(ArchiveOutputBudget, MemberCeilingStopsTheSixthByteOfAFiveByteMember) {
    // With no measurable volume the space rules stay out of the way, and only the expansion rules
    // can refuse.
    ArchiveOutputBudget budget(unlimited, [] { return std::optional<int64_t>(); });
    budget.begin(5, 5);
    EXPECT_EQ(refusal([&] { budget.debit(3); }), "");
    EXPECT_EQ(refusal([&] { budget.debit(2); }), "");
    EXPECT_EQ(refusal([&] { budget.debit(1); }), expansion);
    EXPECT_EQ(budget.memberRemaining(), 0) << "a refused debit subtracts nothing";

    // The next member gets its own ceiling; a member declared 0 has none.
    budget.begin(0);
    // Far more than the five bytes of the member before it, which shows that the old ceiling is
    // gone.
    EXPECT_EQ(refusal([&] { budget.debit(100 * MiB); }), "");
    EXPECT_EQ(budget.entries(), 2);
}

TEST(ArchiveOutputBudget, TotalCapAndNegativeAmountsAreRefused) {
    ArchiveOutputBudget budget(10, [] { return std::optional<int64_t>(); });
    // The declared size is checked as the member begins, before a byte is written.
    EXPECT_EQ(refusal([&] { budget.begin(11, 11); }), expansion) << "a member declared bigger than the total";
    budget.begin(0);
    // A negative amount would add to the budget if it were subtracted, so it is refused.
    EXPECT_EQ(refusal([&] { budget.debit(-1); }), expansion);
    EXPECT_EQ(refusal([&] { budget.debit(10); }), "");
    EXPECT_EQ(budget.remaining(), 0);
    EXPECT_EQ(refusal([&] { budget.debit(1); }), expansion);
    // Zero bytes pass even when nothing is left, so empty writes cannot fail an extraction that
    // fits exactly.
    EXPECT_EQ(refusal([&] { budget.debit(0); }), "");
    EXPECT_EQ(budget.remaining(), 0);
}

TEST(ArchiveOutputBudget, ReserveIsOneTwentiethOfFreeSpaceUpTo256MiB) {
    struct Case {
        std::optional<int64_t> free;
        int64_t reserve;
    };
    // 100 GiB / 20 would be 5 GiB and is cut to 256 MiB. 19 / 20 is 0 in whole numbers, and an
    // unknown or negative amount reserves nothing.
    const Case cases[] = {
        {GiB, GiB / 20},  // about 51 MiB
        {100 * GiB, 256 * MiB}, {std::nullopt, 0}, {0, 0}, {-5, 0}, {19, 0},
    };
    for (const auto& c : cases) {
        ArchiveOutputBudget budget(unlimited, [&] { return c.free; });
        EXPECT_EQ(budget.reserve(), c.reserve) << c.free.value_or(-999);
        EXPECT_EQ(budget.free(), c.free);
        EXPECT_EQ(budget.untilProbe(), 8 * MiB);
        EXPECT_EQ(budget.memberRemaining(), unlimited);
        EXPECT_EQ(budget.entries(), 0);
    }
    EXPECT_NEAR(static_cast<double>(GiB / 20) / MiB, 51.2, 0.01);
}

TEST(ArchiveOutputBudget, UnmeasurableVolumeLeavesOnlyTheExpansionLimit) {
    FakeVolume volume;
    ArchiveOutputBudget budget(20 * GiB, volume.capacity(), volume.clock());
    budget.begin(0);
    // 15 of the 20 GiB are used here, so the next 6 GiB exceed the 5 GiB that remain.
    EXPECT_EQ(refusal([&] { budget.debit(15 * GiB); }), "");
    EXPECT_EQ(refusal([&] { budget.debit(6 * GiB); }), expansion);
}

TEST(ArchiveOutputBudget, WritesMayNotEatIntoTheReserve) {
    FakeVolume volume{GiB};
    ArchiveOutputBudget budget(unlimited, volume.capacity(), volume.clock());
    // 1020054733 bytes, about 972.8 MiB. The loop below writes 243 blocks of 4 MiB, or 972 MiB,
    // and leaves 838861 bytes before the reserve begins.
    const int64_t usable = GiB - GiB / 20;
    budget.begin(0);
    // Debits of 4 MiB stay under the probe interval: most pass on the remembered value.
    int64_t written = 0;
    while (written + 4 * MiB <= usable) {
        ASSERT_EQ(refusal([&] { budget.debit(4 * MiB); }), "") << written;
        written += 4 * MiB;
        // Kept in step with the writes, so a fresh measurement gives the same answer as the
        // remembered value.
        volume.free = GiB - written;  // the real volume fills as we write
    }
    // One byte too many is refused and takes nothing off, so the exact remainder on the next line
    // still passes.
    EXPECT_EQ(refusal([&] { budget.debit(usable - written + 1); }), space);
    EXPECT_EQ(refusal([&] { budget.debit(usable - written); }), "");
}

TEST(ArchiveOutputBudget, ZeroByteWritePassesBelowTheReserve) {
    FakeVolume volume{GiB};
    ArchiveOutputBudget budget(unlimited, volume.capacity(), volume.clock());
    // The reserve stays what it was at creation, 1/20 of 1 GiB or about 51 MiB, so 1 MiB of free
    // space now lies below it.
    volume.free = MiB;  // someone else filled the disk
    // More than a second has passed, so the next check measures and sees the fuller disk.
    volume.now += 2;
    budget.begin(0);
    EXPECT_EQ(refusal([&] { budget.debit(0); }), "");
    EXPECT_EQ(refusal([&] { budget.debit(1); }), space);
    EXPECT_EQ(refusal([&] { budget.begin(1, 1); }), space) << "a member declared bigger than the space left";
}

TEST(ArchiveOutputBudget, FreeSpaceIsMeasuredEvery8MiBEverySecondEvery256thMemberAndOnShortfall) {
    FakeVolume volume{100 * GiB};
    ArchiveOutputBudget budget(unlimited, volume.capacity(), volume.clock());
    EXPECT_EQ(volume.measurements, 1) << "once at creation";

    // Small writes within one second: the remembered value is used.
    budget.begin(0);
    for (int i = 0; i < 7; ++i) budget.debit(MiB);
    EXPECT_EQ(volume.measurements, 1);
    EXPECT_EQ(budget.free(), 100 * GiB - 7 * MiB) << "each debit is taken off the remembered value";
    EXPECT_EQ(budget.untilProbe(), MiB);
    // The write that reaches the probe interval measures first.
    budget.debit(MiB);
    EXPECT_EQ(volume.measurements, 2);
    // The fake volume still reports 100 GiB, so the seven earlier debits vanish from the
    // remembered value.
    EXPECT_EQ(budget.free(), 100 * GiB - MiB) << "measured value, then this debit";
    EXPECT_EQ(budget.untilProbe(), 7 * MiB);

    // A second later, any check measures.
    volume.now += 1.0;
    budget.debit(1);
    EXPECT_EQ(volume.measurements, 3);
    // The clock has not moved since the last measurement, so this one relies on the remembered
    // value.
    budget.debit(1);
    EXPECT_EQ(volume.measurements, 3);

    // Every 256th member forces a measurement.
    while (budget.entries() < 255) budget.begin(0);
    EXPECT_EQ(volume.measurements, 3);
    budget.begin(0);
    EXPECT_EQ(budget.entries(), 256);
    EXPECT_EQ(volume.measurements, 4);

    // The remembered value says no, the volume says yes: the write passes.
    FakeVolume tight{2 * MiB};
    ArchiveOutputBudget small(unlimited, tight.capacity(), tight.clock());
    small.begin(0);
    // The budget still remembers 2 MiB, with a reserve of 104857 bytes. The first 1 MiB fits. The
    // second would leave nothing for the reserve, so the volume is measured again, and 200 MiB
    // less this debit leaves 199 MiB.
    tight.free = 200 * MiB;  // space was freed meanwhile
    EXPECT_EQ(refusal([&] { small.debit(MiB); }), "");
    EXPECT_EQ(tight.measurements, 1);
    EXPECT_EQ(refusal([&] { small.debit(MiB); }), "") << "shortfall on the remembered value re-measures";
    EXPECT_EQ(tight.measurements, 2);
    EXPECT_EQ(small.free(), 199 * MiB);
}

TEST(ArchiveOutputBudget, LostMeasurementKeepsThePreviousValue) {
    FakeVolume volume{GiB};
    ArchiveOutputBudget budget(unlimited, volume.capacity(), volume.clock());
    budget.begin(0);
    // From here the volume cannot be measured, and the clock moves on so that the next check tries
    // to.
    volume.free.reset();
    volume.now += 5;
    EXPECT_EQ(refusal([&] { budget.debit(GiB); }), space) << "the last known free space still counts";
    // The failed measurement did not erase the value, and the refused debit took nothing off it.
    EXPECT_EQ(budget.free(), GiB);
}

TEST(ArchiveOutputBudget, MeasuresTheDestinationVolume) {
    TempFolder root;
    sparse(root / "a.zip", 100 * KiB);
    ArchiveOutputBudget budget(root / "a.zip", root.path());
    struct statvfs info {};
    ASSERT_EQ(::statvfs(root.path().c_str(), &info), 0);
    // f_bavail counts the blocks an ordinary user may fill, without those kept for root.
    const double expected = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    ASSERT_TRUE(budget.free());
    // Other programs may write to the same volume between the two measurements, hence the wide
    // tolerance.
    EXPECT_NEAR(static_cast<double>(*budget.free()), expected, 64.0 * MiB);
    EXPECT_EQ(budget.remaining(), 2 * GiB);

    // An explicit limit of 1000 bytes takes the place of the 2 GiB derived from the archive.
    ArchiveOutputBudget capped(root / "a.zip", root.path(), 1000);
    EXPECT_EQ(capped.remaining(), 1000);
    EXPECT_FALSE(ArchiveOutputBudget::freeSpace(root / "missing"));
}

TEST(ArchiveOutputBudget, SmallVolumeTripsTheSpaceGuard) {
    if (!privateMounts()) GTEST_SKIP() << "mounting is not permitted here (needs root and mount namespaces)";
    TempFolder root;
    sparse(root / "a.zip", 100 * KiB);
    const fs::path volume = root / "volume";
    ASSERT_EQ(::mkdir(volume.c_str(), 0700), 0);
    // A 4 MiB tmpfs is small enough to hit the space limit for real, without filling a disk.
    ASSERT_EQ(::mount("orvane-test", volume.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
    ArchiveOutputBudget budget(root / "a.zip", volume);
    ASSERT_TRUE(budget.free());
    EXPECT_LE(*budget.free(), 4 * MiB);
    budget.begin(0);
    // More than the whole volume holds, yet far below the 2 GiB expansion limit, so only the space
    // message can come. The refusal does not end the budget: 1 MiB still passes.
    EXPECT_EQ(refusal([&] { budget.debit(5 * MiB); }), space);
    EXPECT_EQ(refusal([&] { budget.debit(MiB); }), "");
    ::umount2(volume.c_str(), MNT_DETACH);
}
