#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "protocol/UserText.h"

namespace tessiva {

// The one guard on everything an extraction writes: the whole output is capped
// at a multiple of the archive's size, each member at its declared size, and a
// reserve of free space is kept on the destination volume, re-measured as
// writing goes on (every 8 MiB, every second, every 256th member, and whenever
// the remembered free space would not allow a write).
//
// One budget per operation, passed by pointer or reference; never copied.
// Refusals are ArchiveSafetyError with the user message as description.
class ArchiveOutputBudget {
public:
    // Free bytes of the destination volume; nothing when it cannot be measured.
    using Capacity = std::function<std::optional<int64_t>()>;
    // Seconds of a monotonic clock (system uptime).
    using Clock = std::function<double()>;

    static constexpr int64_t unlimited = std::numeric_limits<int64_t>::max();
    static constexpr int64_t probeInterval = 8388608;      // 8 MiB between measurements
    static constexpr int64_t reserveCap = 268435456;       // 256 MiB
    static constexpr int64_t expansionFloor = 2147483648;  // 2 GiB
    static constexpr int64_t expansionFactor = 2048;
    static constexpr int64_t sizeCap = 4503599627370495;  // 2^52 - 1

    static constexpr const char* expansionMessage =
        TESSIVA_TEXT("归档展开量异常或条目长度超出范围，已停止解压。请确认来源或只提取所需文件。");
    static constexpr const char* spaceMessage =
        TESSIVA_TEXT("目标磁盘可用空间不足，已停止解压。请释放空间或选择其他磁盘。");

    // For extracting archive (or the set of volumes) into destination: the
    // total is min(expansionLimit(archive, volumes), maximum); free space is
    // measured on destination's volume (statvfs).
    ArchiveOutputBudget(const std::filesystem::path& archive, const std::filesystem::path& destination,
                        int64_t maximum = unlimited, const std::vector<std::filesystem::path>& volumes = {});
    // A fixed total with the given free-space probe (a probe that returns
    // nothing leaves only the total). clock defaults to system uptime.
    ArchiveOutputBudget(int64_t maximum, Capacity capacity, Clock clock = {});

    ArchiveOutputBudget(const ArchiveOutputBudget&) = delete;
    ArchiveOutputBudget& operator=(const ArchiveOutputBudget&) = delete;

    // Starts a member of the given declared size whose output may not pass ceiling.
    void begin(int64_t size, int64_t ceiling = unlimited);
    // Accounts for n bytes about to be written; throws before anything is
    // subtracted when they may not be written.
    void debit(int64_t n);

    // The most an archive (or its volumes, summed) may expand to; unlimited
    // when a size cannot be read or the archive is the first of a volume set
    // whose other parts are not given.
    static int64_t expansionLimit(const std::filesystem::path& archive,
                                  const std::vector<std::filesystem::path>& volumes = {});
    // True when archive looks like part of a multi-volume set (numbered
    // extension, name.partN.rar, an .r00 or .z01 sibling).
    static bool preferVolumes(const std::filesystem::path& archive);
    // Free bytes available to this user on the volume holding folder.
    static std::optional<int64_t> freeSpace(const std::filesystem::path& folder);

    std::optional<int64_t> free() const { return free_; }
    int64_t reserve() const { return reserve_; }
    int64_t untilProbe() const { return untilProbe_; }
    int64_t entries() const { return entries_; }
    int64_t remaining() const { return remaining_; }
    int64_t memberRemaining() const { return memberRemaining_; }

private:
    void check(int64_t amount, bool force);
    void measure(double now);

    Capacity capacity_;
    Clock clock_;
    std::optional<int64_t> free_;
    int64_t reserve_ = 0;
    int64_t untilProbe_ = probeInterval;
    int64_t entries_ = 0;
    int64_t remaining_ = unlimited;
    int64_t memberRemaining_ = unlimited;
    double lastCheck_ = 0;
};

}  // namespace tessiva
