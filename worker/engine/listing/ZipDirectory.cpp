#include "engine/listing/ZipDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "protocol/Cancellation.h"
#include "protocol/FileDescriptor.h"
#include "protocol/InputFile.h"
#include "protocol/ReferenceDate.h"
#include "protocol/UserText.h"
#include "protocol/Utf8.h"

namespace fs = std::filesystem;

namespace tessiva::ArchiveEngine {

namespace {

constexpr uint32_t localSignature = 0x04034b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t end64LocatorSignature = 0x07064b50;
constexpr uint32_t end64Signature = 0x06064b50;
constexpr size_t centralFixed = 46;
constexpr size_t localFixed = 30;
constexpr size_t endFixed = 22;
constexpr size_t end64LocatorSize = 20;
constexpr size_t end64Fixed = 56;
constexpr int64_t largestComment = 65535;
constexpr int64_t largestDirectory = 256 << 20;  // larger ones are the library's
constexpr size_t windowSize = 1 << 20;
constexpr uint64_t largestMemberCount = 400'000;  // the directory budget's entries
constexpr double reportInterval = 0.12;

// General purpose flags: encrypted, strong encryption, encrypted central directory.
constexpr uint16_t encryptionFlags = 0x0001 | 0x0040 | 0x2000;
constexpr uint16_t lengthAtEnd = 0x0008;

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

bool readAt(int fd, unsigned char* into, size_t size, int64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The fields of one extra block list that decide a row; false for a list the library would
// refuse or read in a way this reader does not follow.
struct Extras {
    std::optional<int32_t> extendedTime;  // "UT" modification time
};

bool readExtras(const unsigned char* p, size_t length, bool local, Extras& extras) {
    if (length < 4) {
        // Trailing zero bytes are allowed; anything else is the library's to judge.
        return std::all_of(p, p + length, [](unsigned char b) { return b == 0; });
    }
    size_t offset = 0;
    while (offset + 4 <= length) {
        const uint16_t id = le16(p + offset);
        const uint16_t size = le16(p + offset + 2);
        offset += 4;
        if (offset + size > length) return false;
        const unsigned char* data = p + offset;
        switch (id) {
            case 0x7075:  // Info-ZIP Unicode path: a second name
            case 0x9901:  // WinZip AES
            case 0x5855:  // old Info-ZIP Unix field (times)
            case 0x000d:  // PKWARE Unix field (times)
                return false;
            case 0x5455:
                if (size == 0) return false;
                if (local && (data[0] & 0x01) && size >= 5)
                    extras.extendedTime = static_cast<int32_t>(le32(data + 1));
                break;
            default:
                break;
        }
        offset += size;
    }
    return offset == length;
}

// A DOS date and time as local time, the way the library converts it.
int64_t dosTime(uint16_t time, uint16_t date) {
    struct tm parts {};
    parts.tm_year = ((date >> 9) & 0x7f) + 80;
    parts.tm_mon = ((date >> 5) & 0x0f) - 1;
    parts.tm_mday = date & 0x1f;
    parts.tm_hour = (time >> 11) & 0x1f;
    parts.tm_min = (time >> 5) & 0x3f;
    parts.tm_sec = (time << 1) & 0x3e;
    parts.tm_isdst = -1;
    return static_cast<int64_t>(::mktime(&parts));
}

struct Member {
    std::string_view name;
    bool directory = false;
    int64_t size = 0;
    int64_t modified = 0;
    int64_t offset = 0;
    uint32_t crc = 0;
    int mode = 0644;
    bool utf8Flag = false;  // the name is marked as UTF-8 (general purpose bit 11)
};

// Reads of local headers through one reused window, so that many small members cost one
// read for each megabyte rather than one for each header. The window reaches only as far as
// the headers it will serve: members far apart (photos, say) cost one small read each rather
// than a copy of every byte between their headers, which for a large archive is most of it.
class Window {
public:
    // `starts`: the local header offsets, ascending, that later calls ask for.
    Window(int fd, int64_t end, const std::vector<int64_t>& starts) : fd_(fd), end_(end), starts_(starts) {}

    const unsigned char* at(int64_t offset, size_t length) {
        if (offset < 0 || offset + static_cast<int64_t>(length) > end_) return nullptr;
        if (offset >= start_ &&
            offset + static_cast<int64_t>(length) <= start_ + static_cast<int64_t>(filled_))
            return data_.data() + (offset - start_);
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(end_ - offset, static_cast<int64_t>(std::max(length, reach(offset)))));
        data_.resize(std::max(data_.size(), want));
        if (!readAt(fd_, data_.data(), want, offset)) return nullptr;
        start_ = offset;
        filled_ = want;
        return data_.data();
    }

private:
    // The bytes from offset to the end of the last following header that is near enough to
    // the one before it that reading the gap costs less than a read of its own.
    size_t reach(int64_t offset) {
        while (next_ < starts_.size() && starts_[next_] <= offset) ++next_;
        int64_t end = offset + static_cast<int64_t>(headerGuess);
        for (size_t i = next_; i < starts_.size(); ++i) {
            if (starts_[i] - end > static_cast<int64_t>(gapWorthReading)) break;
            const int64_t headerEnd = starts_[i] + static_cast<int64_t>(headerGuess);
            if (headerEnd - offset > static_cast<int64_t>(windowSize)) break;
            end = headerEnd;
        }
        return static_cast<size_t>(end - offset);
    }

    // A local header with a usual name and extra fields; a longer one is read again whole.
    static constexpr size_t headerGuess = 1024;
    static constexpr size_t gapWorthReading = 16384;

    int fd_;
    int64_t end_;
    const std::vector<int64_t>& starts_;
    size_t next_ = 0;
    std::vector<unsigned char> data_;
    int64_t start_ = 0;
    size_t filled_ = 0;
};

struct Directory {
    int64_t offset = 0;
    int64_t size = 0;
    uint64_t entries = 0;
};

// The central directory's place from the end records; nothing for anything unusual.
std::optional<Directory> locate(int fd, int64_t fileSize) {
    const int64_t tail = std::min<int64_t>(fileSize, largestComment + static_cast<int64_t>(endFixed));
    if (tail < static_cast<int64_t>(endFixed)) return std::nullopt;
    std::vector<unsigned char> end(static_cast<size_t>(tail));
    if (!readAt(fd, end.data(), end.size(), fileSize - tail)) return std::nullopt;
    for (int64_t at = tail - static_cast<int64_t>(endFixed); at >= 0; --at) {
        const unsigned char* p = end.data() + at;
        if (le32(p) != endSignature) continue;
        if (at + static_cast<int64_t>(endFixed) + le16(p + 20) != tail) continue;
        const int64_t endOffset = fileSize - tail + at;
        if (le16(p + 4) != 0 || le16(p + 6) != 0 || le16(p + 8) != le16(p + 10)) return std::nullopt;
        Directory directory{le32(p + 16), le32(p + 12), le16(p + 10)};
        int64_t directoryEnd = endOffset;
        // A ZIP64 end record, told by its locator just before the end record, holds the
        // values; writers add one when any value overflows, some for other reasons too.
        unsigned char locator[end64LocatorSize];
        const bool zip64 =
            endOffset >= static_cast<int64_t>(end64LocatorSize) &&
            readAt(fd, locator, sizeof locator, endOffset - static_cast<int64_t>(end64LocatorSize)) &&
            le32(locator) == end64LocatorSignature;
        if (!zip64 &&
            (directory.entries == 0xffff || directory.size == 0xffffffff || directory.offset == 0xffffffff))
            return std::nullopt;
        if (zip64) {
            if (le32(locator + 4) != 0 || le32(locator + 16) != 1) return std::nullopt;
            const uint64_t recordOffset = le64(locator + 8);
            if (recordOffset > static_cast<uint64_t>(endOffset) - end64LocatorSize - end64Fixed)
                return std::nullopt;
            unsigned char record[end64Fixed];
            if (!readAt(fd, record, sizeof record, static_cast<int64_t>(recordOffset))) return std::nullopt;
            if (le32(record) != end64Signature || le32(record + 16) != 0 || le32(record + 20) != 0 ||
                le64(record + 24) != le64(record + 32))
                return std::nullopt;
            // The record's own size, past its first twelve bytes: nothing may follow it.
            if (recordOffset + 12 + le64(record + 4) != static_cast<uint64_t>(endOffset) - end64LocatorSize)
                return std::nullopt;
            // Values the end record does not mark as overflowing must agree.
            if ((directory.entries != 0xffff && directory.entries != le64(record + 32)) ||
                (directory.size != 0xffffffff &&
                 static_cast<uint64_t>(directory.size) != le64(record + 40)) ||
                (directory.offset != 0xffffffff &&
                 static_cast<uint64_t>(directory.offset) != le64(record + 48)))
                return std::nullopt;
            directory.entries = le64(record + 32);
            directory.size = static_cast<int64_t>(std::min<uint64_t>(le64(record + 40), INT64_MAX));
            directory.offset = static_cast<int64_t>(std::min<uint64_t>(le64(record + 48), INT64_MAX));
            directoryEnd = static_cast<int64_t>(recordOffset);
        }
        if (directory.size > largestDirectory || directory.offset > directoryEnd ||
            directory.offset + directory.size != directoryEnd)
            return std::nullopt;
        return directory;
    }
    return std::nullopt;
}

// What the directory and the local headers say, every record checked; the names point into
// the central directory held here.
struct Listing {
    std::vector<unsigned char> central;
    std::vector<Member> members;
    int64_t fileSize = 0;
};

// needsLocal: the members whose local headers are read and checked (every one when empty).
std::optional<Listing> readListing(const fs::path& archive,
                                   const std::function<bool(std::string_view name)>& needsLocal = {}) {
    const FileDescriptor fd(openInputFile(archive));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const int64_t fileSize = info.st_size;
    const std::optional<Directory> directory = locate(fd.fd(), fileSize);
    // More members than a listing may hold are the library's to refuse, before this reader
    // holds anything for them.
    if (!directory || directory->entries == 0 || directory->entries > largestMemberCount) return std::nullopt;

    Listing listing;
    listing.fileSize = fileSize;
    std::vector<unsigned char>& central = listing.central;
    central.resize(static_cast<size_t>(directory->size));
    if (!readAt(fd.fd(), central.data(), central.size(), directory->offset)) return std::nullopt;

    // Where the local headers start, for the window to read no further than they go.
    std::vector<int64_t> starts;
    starts.reserve(
        static_cast<size_t>(std::min<uint64_t>(directory->entries, central.size() / centralFixed)));
    // A record's lengths may point past the directory's end: `next` is checked before it is
    // subtracted from.
    for (size_t next = 0; next <= central.size() && central.size() - next >= centralFixed;) {
        const unsigned char* c = central.data() + next;
        if (le32(c) != centralSignature) break;
        starts.push_back(le32(c + 42));
        next += centralFixed + le16(c + 28) + le16(c + 30) + le16(c + 32);
    }

    // Check every record and its local header before the first row, so that the library
    // reads whatever this reader leaves, from its start.
    std::vector<Member>& members = listing.members;
    members.reserve(
        static_cast<size_t>(std::min<uint64_t>(directory->entries, central.size() / centralFixed)));
    Window window(fd.fd(), directory->offset, starts);
    size_t at = 0;
    int64_t previousOffset = -1;
    while (at < central.size()) {
        if (central.size() - at < centralFixed || members.size() == directory->entries) return std::nullopt;
        const unsigned char* c = central.data() + at;
        if (le32(c) != centralSignature) return std::nullopt;
        const uint8_t system = c[5];
        const uint16_t flags = le16(c + 8);
        const uint16_t method = le16(c + 10);
        const uint32_t crc = le32(c + 16);
        const uint32_t packed = le32(c + 20);
        const uint32_t size = le32(c + 24);
        const size_t nameLength = le16(c + 28);
        const size_t extraLength = le16(c + 30);
        const size_t commentLength = le16(c + 32);
        const uint32_t external = le32(c + 38);
        const uint32_t offset = le32(c + 42);
        const size_t recordSize = centralFixed + nameLength + extraLength + commentLength;
        if (central.size() - at < recordSize) return std::nullopt;
        if ((flags & encryptionFlags) || le16(c + 34) != 0) return std::nullopt;
        if (packed == 0xffffffff || size == 0xffffffff || offset == 0xffffffff) return std::nullopt;
        if (static_cast<int64_t>(offset) <= previousOffset) return std::nullopt;
        if (members.empty() && offset != 0) return std::nullopt;
        previousOffset = offset;
        Extras centralExtras;
        if (!readExtras(c + centralFixed + nameLength, extraLength, false, centralExtras))
            return std::nullopt;

        const std::string_view name(reinterpret_cast<const char*>(c + centralFixed), nameLength);
        if (name.empty() || name.find('\0') != std::string_view::npos || !isValidUtf8(name))
            return std::nullopt;
        // The folder flag as the library derives it: from the Unix mode, or the DOS folder
        // attribute; a final "/" makes any member a folder.
        bool directoryFlag = false;
        if (system == 3) {
            const uint32_t type = (external >> 16) & 0170000;
            if (type == 0040000)
                directoryFlag = true;
            else if (type != 0100000 && type != 0)
                return std::nullopt;  // links and special files
        } else if (system == 0) {
            directoryFlag = (external & 0x10) != 0;
        }
        const bool slash = name.back() == '/';
        if (directoryFlag && !slash) return std::nullopt;  // the library appends one
        directoryFlag = directoryFlag || slash;
        if (directoryFlag && size != 0) return std::nullopt;

        Member member;
        if (needsLocal && !needsLocal(name)) {
            // Only named in the listing, never read: the directory's own time stands in.
            member.modified = dosTime(le16(c + 12), le16(c + 14));
        } else {
            const unsigned char* l = window.at(offset, localFixed);
            if (!l || le32(l) != localSignature) return std::nullopt;
            const size_t localNameLength = le16(l + 26);
            const size_t localExtraLength = le16(l + 28);
            if (le16(l + 6) != flags || le16(l + 8) != method || localNameLength != nameLength)
                return std::nullopt;
            const uint16_t time = le16(l + 10);
            const uint16_t date = le16(l + 12);
            const uint32_t localCrc = le32(l + 14), localPacked = le32(l + 18), localSize = le32(l + 22);
            const bool same = localCrc == crc && localPacked == packed && localSize == size;
            // With the lengths after the data, a local field may be zero instead.
            const bool deferred = (flags & lengthAtEnd) && (localCrc == 0 || localCrc == crc) &&
                                  (localPacked == 0 || localPacked == packed) &&
                                  (localSize == 0 || localSize == size);
            if (!same && !deferred) return std::nullopt;
            l = window.at(offset, localFixed + localNameLength + localExtraLength);
            if (!l || std::memcmp(l + localFixed, name.data(), nameLength) != 0) return std::nullopt;
            Extras localExtras;
            if (!readExtras(l + localFixed + localNameLength, localExtraLength, true, localExtras))
                return std::nullopt;
            member.modified = localExtras.extendedTime ? *localExtras.extendedTime : dosTime(time, date);
        }

        member.name = name;
        member.directory = directoryFlag;
        member.size = size;
        member.offset = offset;
        member.crc = crc;
        if (system == 3 && ((external >> 16) & 07777) != 0)
            member.mode = static_cast<int>((external >> 16) & 07777);
        member.utf8Flag = (flags & 0x0800) != 0;
        members.push_back(member);
        at += recordSize;
    }
    if (members.size() != directory->entries) return std::nullopt;
    return listing;
}

// The rows, with the library reader's checks in its order; `made` turns each checked member
// and its cleaned path into what the caller keeps.
template <typename Item, typename Make>
std::vector<Item> rowsOf(const Listing& listing, Make made) {
    const std::vector<Member>& members = listing.members;
    const int64_t fileSize = listing.fileSize;

    using Clock = std::chrono::steady_clock;
    Clock::time_point lastReport = Clock::now() - std::chrono::hours(1);
    const auto callback = progress();
    ArchiveDirectoryBudget budget;
    std::vector<Item> rows;
    rows.reserve(members.size());
    Task::checkCancellation();
    for (const Member& member : members) {
        budget.add(member.name);
        std::string path = clean(member.name);
        if (callback && *callback) {
            const Clock::time_point now = Clock::now();
            if (now - lastReport > std::chrono::duration<double>(reportInterval)) {
                lastReport = now;
                (*callback)(path, std::min(member.offset, fileSize), fileSize);
            }
        }
        if (path.empty()) {
            if (member.directory) {
                Task::checkCancellation();
                continue;
            }
            throw EngineFailure(userText("归档含有空文件名。"));
        }
        ArchiveEntry row;
        row.path = std::move(path);
        row.isDirectory = member.directory;
        row.size = member.size;
        row.modified = referenceDateFromUnix(static_cast<double>(member.modified));
        rows.push_back(made(member, std::move(row)));
        Task::checkCancellation();
    }
    return rows;
}

}  // namespace

std::optional<std::vector<ArchiveEntry>> zipDirectoryRows(const fs::path& archive) {
    const std::optional<Listing> listing = readListing(archive);
    if (!listing) return std::nullopt;
    return rowsOf<ArchiveEntry>(*listing, [](const Member&, ArchiveEntry row) { return row; });
}

std::optional<std::vector<EngineMember>> zipDirectoryMembers(const fs::path& archive,
                                                             const std::set<std::string>* taken) {
    std::unordered_set<std::string_view> chosen;
    if (taken)
        for (const std::string& path : *taken) chosen.insert(path);
    // A member is taken when its stored name, or a folder above it, is chosen.
    const auto isTaken = [&](std::string_view name) {
        if (!name.empty() && name.back() == '/') name.remove_suffix(1);
        while (!name.empty()) {
            if (chosen.count(name)) return true;
            const size_t slash = name.rfind('/');
            name = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
        }
        return false;
    };
    const std::optional<Listing> listing = taken ? readListing(archive, isTaken) : readListing(archive);
    if (!listing) return std::nullopt;
    return rowsOf<EngineMember>(*listing, [](const Member& member, ArchiveEntry row) {
        EngineMember out;
        out.kind = row.isDirectory ? EngineMember::Kind::directory : EngineMember::Kind::file;
        out.row = std::move(row);
        out.mode = member.mode;
        // 7zz decodes an unmarked name through the DOS code page: only an ASCII one reads the same.
        const bool ascii = std::all_of(member.name.begin(), member.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (member.utf8Flag || ascii) out.rawPath = std::string(member.name);
        if (!out.row.isDirectory) out.crc = member.crc;
        return out;
    });
}

}  // namespace tessiva::ArchiveEngine
