/*
 * Limits extraction output by drawing down a total, a ceiling for the current member and, where it
 * can be measured, a remembered figure for free space. A caller starts each member with begin,
 * then calls debit before every write; both go through check, which throws before any of the three
 * counts is reduced. Free space is probed again only when the remembered figure is stale or too
 * small, so most writes need no system call for it. The static functions derive the total from the
 * archive's size on disk.
 */
#include "engine/extraction/ArchiveOutputBudget.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/listing/ArchiveListing.h"
#include "protocol/UserText.h"

namespace tessiva {

namespace fs = std::filesystem;

namespace {

double uptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The file size following links; nothing when it cannot be read.
std::optional<int64_t> fileSize(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

// Uses lstat, so a sibling that is a dangling link still counts as present.
bool present(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

fs::path withExtension(const fs::path& path, const char* ext) {
    fs::path sibling = path;
    sibling.replace_extension(ext);
    return sibling;
}

[[noreturn]] void refuse(const char* message) { throw ArchiveSafetyError(userText(message)); }

}  // namespace

// The probe captures destination by value because it is kept and called long after the
// constructor's arguments are gone.
ArchiveOutputBudget::ArchiveOutputBudget(const fs::path& archive, const fs::path& destination,
                                         int64_t maximum, const std::vector<fs::path>& volumes)
    : ArchiveOutputBudget(std::min(expansionLimit(archive, volumes), maximum),
                          [destination] { return freeSpace(destination); }) {}

ArchiveOutputBudget::ArchiveOutputBudget(int64_t maximum, Capacity capacity, Clock clock)
    : capacity_(capacity ? std::move(capacity) : Capacity([] { return std::optional<int64_t>(); })),
      clock_(clock ? std::move(clock) : Clock(uptime)),
      remaining_(maximum) {
    lastCheck_ = clock_();
    free_ = capacity_();
    // Fixed here for the whole run: a twentieth of the free space, so 1 GiB free reserves 53687091
    // bytes, and from 5 GiB upwards the 256 MiB cap applies.
    reserve_ = free_ && *free_ > 0 ? std::min(*free_ / 20, reserveCap) : 0;
}

void ArchiveOutputBudget::begin(int64_t size, int64_t ceiling) {
    entries_ += 1;
    // Must be set before check, which would otherwise compare size with what the previous member
    // left over.
    memberRemaining_ = ceiling;
    check(size, entries_ % 256 == 0);
}

void ArchiveOutputBudget::debit(int64_t n) {
    check(n, n >= untilProbe_);
    // Comes after check, which may have reset the count to 8 MiB. A 10 MiB write then leaves it at
    // -2 MiB, which forces a probe on the next debit.
    untilProbe_ -= n;
    remaining_ -= n;
    memberRemaining_ -= n;
    if (free_) *free_ -= n;
}

void ArchiveOutputBudget::measure(double now) {
    const auto value = capacity_();
    untilProbe_ = probeInterval;
    lastCheck_ = now;
    // A failed probe keeps the last known figure, already reduced by later debits, rather than
    // dropping the space limit.
    if (value) free_ = value;
}

void ArchiveOutputBudget::check(int64_t amount, bool force) {
    if (amount < 0 || amount > remaining_ || amount > memberRemaining_) refuse(expansionMessage);
    const double now = clock_();
    if (!force && now - lastCheck_ < 1.0) {
        if (!free_) return;
        if (*free_ - reserve_ >= amount) return;
    }
    measure(now);
    if (!free_) return;
    const int64_t usable = *free_ - reserve_;
    if (usable >= amount) return;
    // With free space already below the reserve, an amount of zero still passes, so empty members
    // can be created.
    if (usable < 0 && amount == 0) return;
    refuse(spaceMessage);
}

int64_t ArchiveOutputBudget::expansionLimit(const fs::path& archive, const std::vector<fs::path>& volumes) {
    if (!volumes.empty()) {
        int64_t sum = 0;
        for (const auto& volume : volumes) {
            const auto size = fileSize(volume);
            if (!size || *size < 1) return unlimited;
            // Keeping the sum below 2^52 - 1 means that multiplying it by 2048 cannot overflow
            // int64_t.
            if (*size >= sizeCap - sum) return unlimited;  // the sum would reach 2^52 - 1
            sum += *size;
        }
        return std::max(sum * expansionFactor, expansionFloor);
    }
    const auto size = fileSize(archive);
    if (!size) return unlimited;
    if (preferVolumes(archive)) return unlimited;
    if (*size < 1) return unlimited;
    // At exactly 1 MiB the factor gives 2 GiB too, so the limit does not jump here.
    if (*size < 1048576) return expansionFloor;
    return std::min(*size, sizeCap) * expansionFactor;
}

bool ArchiveOutputBudget::preferVolumes(const fs::path& archive) {
    if (ArchiveEngine::preferSeven(archive)) return true;
    const std::string ext = ArchiveEngine::lowerExtensionOf(archive);
    if (ext == "rar") {
        if (ArchiveEngine::asciiLowered(archive.filename().string()).find(".part") != std::string::npos)
            return true;
        return present(withExtension(archive, ".r00"));
    }
    if (ext == "zip") return present(withExtension(archive, ".z01"));
    return false;
}

std::optional<int64_t> ArchiveOutputBudget::freeSpace(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    const unsigned long long unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    const unsigned long long blocks = info.f_bavail;
    // Divides instead of multiplying, so the test itself cannot overflow.
    if (unit != 0 && blocks > static_cast<unsigned long long>(unlimited) / unit) return unlimited;
    return static_cast<int64_t>(blocks * unit);
}

}  // namespace tessiva
