#include "java/JavaArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "protocol/Cancellation.h"
#include "protocol/InputFile.h"
#include "protocol/Utf8.h"

namespace halvern {

namespace {

constexpr int64_t maximumFile = 9223372035854775806LL;
constexpr int64_t maximumDirectory = 33554432;
constexpr int64_t maximumEntries = 150000;
constexpr int64_t maximumTail = 22 + 65535;
constexpr int64_t compressedMargin = 65536;

[[noreturn]] void fail(JavaFailure::Case which) { throw JavaFailure(which); }

// Checked 64-bit sums: an overflow is the failure the caller names.
int64_t add(int64_t a, int64_t b, JavaFailure::Case overflow) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) fail(overflow);
    return sum;
}

uint32_t u16(const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8;
}
uint32_t u32(const std::string& d, size_t at) { return u16(d, at) | u16(d, at + 2) << 16; }
// 8 bytes little-endian; an upper half above 0x7FFFFFFE is out of range.
int64_t jlong(const std::string& d, size_t at) {
    const uint64_t low = u32(d, at);
    const uint64_t high = u32(d, at + 4);
    if (high > 0x7FFFFFFEu) fail(JavaFailure::size);
    return int64_t(high << 32 | low);
}

bool signature(const std::string& d, size_t at, unsigned char third, unsigned char fourth) {
    return d.size() >= at + 4 && uint8_t(d[at]) == 0x50 && uint8_t(d[at + 1]) == 0x4B &&
           uint8_t(d[at + 2]) == third && uint8_t(d[at + 3]) == fourth;
}

// Exactly `count` bytes at `offset`; anything shorter is `invalid`.
std::string readExact(int fd, int64_t offset, int64_t count) {
    if (offset < 0 || count < 0) fail(JavaFailure::invalid);
    std::string out(size_t(count), '\0');
    int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, out.data() + done, size_t(count - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "pread");
        }
        if (got == 0) fail(JavaFailure::invalid);
        done += got;
    }
    return out;
}

JavaArchive::Stamp stampOf(const struct stat& st) {
    JavaArchive::Stamp s;
    s.size = int64_t(st.st_size);
    s.seconds = int64_t(st.st_mtim.tv_sec);
    s.nanos = int64_t(st.st_mtim.tv_nsec);
    s.device = uint64_t(st.st_dev);
    s.number = uint64_t(st.st_ino);
    return s;
}

// A descriptor closed on every way out of the scope that owns it.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Never waits on a FIFO or a device: only a regular file is opened.
int openFile(const std::string& file, struct stat& st) {
    tessiva::FileDescriptor fd = tessiva::openInputFile(file, 0, &st);
    if (!fd) throw std::system_error(errno, std::generic_category(), "open");
    return fd.release();
}

// Names that are never listed: folders, empty or overlong names, invalid
// UTF-8, NUL, a leading "/", a ".." component.
bool acceptedName(std::string_view name) {
    if (name.empty() || name.size() > 4096) return false;
    if (name.back() == '/') return false;
    if (!tessiva::isValidUtf8(name)) return false;
    if (name.find('\0') != std::string_view::npos || name.front() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// The standard library's byte hash takes eight bytes a step, and its bits
// are mixed well enough for both the slot (low bits) and the tag (high bits).
size_t JavaArchive::NameTable::hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

JavaArchive::NameTable::NameTable(size_t capacity) {
    // At most half full, so that probe runs stay short.
    size_t size = 16;
    while (size < capacity * 2) size *= 2;
    slots_.assign(size, Slot{0, empty});
}

struct JavaArchive::Handle::Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

JavaArchive::Handle::Handle(int fd, Stamp stamp)
    : fd_(fd), stamp_(stamp), inflater_(std::make_unique<Inflater>()) {
    if (inflateInit2(&inflater_->stream, -MAX_WBITS) == Z_OK) inflater_->ready = true;
}

JavaArchive::Handle::Handle(Handle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), stamp_(other.stamp_), inflater_(std::move(other.inflater_)) {}

JavaArchive::Handle& JavaArchive::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        stamp_ = other.stamp_;
        inflater_ = std::move(other.inflater_);
    }
    return *this;
}

JavaArchive::Handle::~Handle() {
    if (fd_ >= 0) ::close(fd_);
}

JavaArchive::JavaArchive(std::string file) : file_(std::move(file)) {
    struct stat st {};
    Descriptor fd(openFile(file_, st));
    stamp_ = stampOf(st);
    const int64_t fileSize = int64_t(st.st_size);
    if (fileSize < 22 || fileSize > maximumFile) fail(JavaFailure::invalid);

    const int64_t tailLength = std::min(fileSize, maximumTail);
    const int64_t tailStart = fileSize - tailLength;
    const std::string tail = readExact(fd.fd, tailStart, tailLength);

    int64_t end = -1;
    for (int64_t at = tailLength - 22; at >= 0; --at) {
        if (!signature(tail, size_t(at), 0x05, 0x06)) continue;
        if (at + 22 + int64_t(u16(tail, size_t(at) + 20)) == tailLength) {
            end = at;
            break;
        }
    }
    if (end < 0) fail(JavaFailure::invalid);
    const size_t e = size_t(end);
    if (u32(tail, e + 4) != 0) fail(JavaFailure::invalid);

    int64_t count = u16(tail, e + 10);
    int64_t directorySize = u32(tail, e + 12);
    int64_t statedOffset = u32(tail, e + 16);
    int64_t directoryEnd = tailStart + end;

    if (count == 0xFFFF || directorySize == 0xFFFFFFFFLL || statedOffset == 0xFFFFFFFFLL) {
        const std::string locator = readExact(fd.fd, directoryEnd - 20, 20);
        if (!signature(locator, 0, 0x06, 0x07)) fail(JavaFailure::unsupported);
        const int64_t recordOffset = jlong(locator, 8);
        const std::string record = readExact(fd.fd, recordOffset, 56);
        if (!signature(record, 0, 0x06, 0x06) || u32(record, 16) != 0 || u32(record, 20) != 0)
            fail(JavaFailure::unsupported);
        count = jlong(record, 32);
        directorySize = jlong(record, 40);
        statedOffset = jlong(record, 48);
        directoryEnd = recordOffset;
    }

    if (directorySize > maximumDirectory || count > maximumEntries || directoryEnd > fileSize ||
        directoryEnd < directorySize || directoryEnd - directorySize < statedOffset)
        fail(JavaFailure::size);
    directory_ = directoryEnd - directorySize;
    const int64_t prefix = directory_ - statedOffset;
    const std::string dir = readExact(fd.fd, directory_, directorySize);

    // The records with listed names, in directory order, each name's records
    // chained by `next`. An open-addressed table keyed into the directory
    // buffer gathers the chains: hashing every name once is cheaper than
    // sorting them, and the catalog sorts its own paths anyway.
    struct Record {
        std::string_view name;
        size_t header = 0;
        int64_t ordinal = 0;
        size_t next = SIZE_MAX;  // the name's next record in directory order
        size_t last = SIZE_MAX;  // on a chain's first record: its last one
    };
    std::vector<Record> records;
    records.reserve(size_t(count));
    std::vector<size_t> heads;  // each name's first record, in order of first appearance
    NameTable table{size_t(count)};
    // A malformed record ends the walk; what it throws is thrown at the end
    // unless a record before it fails first, as a walk in order would have.
    std::optional<JavaFailure> broken;
    size_t at = 0;
    for (int64_t record = 0; record < count; ++record) {
        // Looking at the task's binding costs about as much as one record.
        if (record % 128 == 0) tessiva::Task::checkCancellation();
        if (dir.size() < 46 || at > dir.size() - 46 || !signature(dir, at, 0x01, 0x02)) {
            broken.emplace(JavaFailure::invalid);
            break;
        }
        const size_t nameLength = u16(dir, at + 28);
        const size_t extraLength = u16(dir, at + 30);
        const size_t commentLength = u16(dir, at + 32);
        const size_t nameAt = at + 46;
        const size_t next = nameAt + nameLength + extraLength + commentLength;
        if (next > dir.size()) {
            broken.emplace(JavaFailure::invalid);
            break;
        }
        const std::string_view name(dir.data() + nameAt, nameLength);
        if (acceptedName(name)) {
            const size_t index = records.size();
            records.push_back(Record{name, at, record});
            uint32_t& slot = table.slot(name, [&](uint32_t head) { return records[heads[head]].name; });
            if (slot == NameTable::empty) {
                slot = uint32_t(heads.size());
                heads.push_back(index);
                records[index].last = index;
            } else {
                Record& head = records[heads[slot]];
                records[head.last].next = index;
                head.last = index;
            }
        }
        at = next;
    }

    // The entry a record names, or nothing for one that lies at or past the
    // directory's stated start.
    auto entryOf = [&](const Record& r) -> std::optional<Entry> {
        const size_t headerAt = r.header;
        const size_t extraAt = headerAt + 46 + r.name.size();
        const size_t extraLength = u16(dir, headerAt + 30);
        Entry entry;
        entry.flags = int(u16(dir, headerAt + 8));
        entry.method = int(u16(dir, headerAt + 10));
        entry.checksum = u32(dir, headerAt + 16);
        entry.compressed = u32(dir, headerAt + 20);
        entry.size = u32(dir, headerAt + 24);
        int64_t local = u32(dir, headerAt + 42);
        constexpr int64_t marker = 0xFFFFFFFFLL;
        if (entry.size == marker || entry.compressed == marker || local == marker) {
            size_t walk = extraAt;
            const size_t extraEnd = extraAt + extraLength;
            while (extraEnd - walk >= 4) {
                const uint32_t id = u16(dir, walk);
                const size_t length = u16(dir, walk + 2);
                const size_t data = walk + 4;
                if (length > extraEnd - data) fail(JavaFailure::invalid);
                if (id == 1) {
                    size_t field = data;
                    const size_t blockEnd = data + length;
                    auto take = [&](int64_t& value) {
                        if (value != marker) return;
                        if (blockEnd - field < 8) fail(JavaFailure::invalid);
                        value = jlong(dir, field);
                        field += 8;
                    };
                    take(entry.size);
                    take(entry.compressed);
                    take(local);
                    break;
                }
                walk = data + length;
            }
        }
        if (local >= statedOffset) return std::nullopt;
        entry.offset = add(local, prefix, JavaFailure::size);
        return entry;
    };

    // Per name, in directory order: the first record that gives an entry is
    // the member, and any record after it makes the name ambiguous, so it is
    // not listed at all. Records after the member are never read further.
    std::optional<JavaFailure> failure;
    int64_t failureAt = count;
    entries_.reserve(heads.size());
    std::vector<uint32_t> memberOf(heads.size(), NameTable::removed);
    for (size_t head = 0; head < heads.size(); ++head) {
        const size_t first = heads[head];
        std::optional<Entry> member;
        bool ambiguous = false;
        for (size_t i = first; i != SIZE_MAX; i = records[i].next) {
            if (member) {
                ambiguous = true;
                break;
            }
            try {
                member = entryOf(records[i]);
            } catch (const JavaFailure& f) {
                if (records[i].ordinal < failureAt) {
                    failure = f;
                    failureAt = records[i].ordinal;
                }
                break;
            }
        }
        if (member && !ambiguous) {
            memberOf[head] = uint32_t(entries_.size());
            entries_.emplace_back(std::string(records[first].name), *member);
        }
    }
    // The table of the names serves the members: each name's slot now holds
    // its member, or nothing when the name is not listed.
    table.remap([&](uint32_t head) { return memberOf[head]; });
    table_ = std::move(table);
    if (failure) throw *failure;
    if (broken) throw *broken;
}

const JavaArchive::Member* JavaArchive::find(std::string_view name) const {
    const uint32_t e =
        table_.lookup(name, [this](uint32_t index) { return std::string_view(entries_[index].first); });
    return e == NameTable::empty ? nullptr : &entries_[e];
}

JavaArchive::Handle JavaArchive::open() const {
    struct stat st {};
    const int fd = openFile(file_, st);
    if (!(stampOf(st) == stamp_)) {
        ::close(fd);
        fail(JavaFailure::changed);
    }
    return Handle(fd, stampOf(st));
}

std::string JavaArchive::data(const std::string& name, int64_t limit, Handle* handle) const {
    tessiva::Task::checkCancellation();
    const Member* found = find(name);
    if (!found) fail(JavaFailure::unsupported);
    return data(*found, limit, handle);
}

std::string JavaArchive::data(const Member& member, int64_t limit, Handle* handle) const {
    tessiva::Task::checkCancellation();
    const std::string& name = member.first;
    const Entry& entry = member.second;
    if ((entry.flags & 1) != 0 || (entry.method != 0 && entry.method != 8)) fail(JavaFailure::unsupported);
    if (entry.size > limit || entry.compressed > add(limit, compressedMargin, JavaFailure::size))
        fail(JavaFailure::size);

    std::optional<Handle> own;
    if (!handle) {
        own.emplace(open());
        handle = &*own;
    }
    const int fd = handle->fd_;

    const std::string header = readExact(fd, entry.offset, 30);
    if (!signature(header, 0, 0x03, 0x04)) fail(JavaFailure::invalid);
    if (int(u16(header, 8)) != entry.method || (u16(header, 6) & 1) != 0) fail(JavaFailure::invalid);
    const int64_t nameLength = u16(header, 26);
    const int64_t extraLength = u16(header, 28);
    if (nameLength > 4096) fail(JavaFailure::invalid);
    const int64_t dataAt =
        add(add(add(entry.offset, 30, JavaFailure::invalid), nameLength, JavaFailure::invalid), extraLength,
            JavaFailure::invalid);
    if (add(dataAt, entry.compressed, JavaFailure::invalid) > directory_) fail(JavaFailure::invalid);
    if (readExact(fd, entry.offset + 30, nameLength) != name) fail(JavaFailure::invalid);

    std::string raw = readExact(fd, dataAt, entry.compressed);
    std::string out;
    if (entry.method == 0) {
        out = std::move(raw);
    } else {
        // One finishing call into size + 1 bytes: the output never grows past
        // what the directory declares, which is what bounds a zip bomb.
        Handle::Inflater& inflater = *handle->inflater_;
        if (!inflater.ready || entry.size + 1 > int64_t(UINT_MAX) || entry.compressed > int64_t(UINT_MAX))
            fail(JavaFailure::invalid);
        if (inflateReset(&inflater.stream) != Z_OK) fail(JavaFailure::invalid);
        out.resize(size_t(entry.size + 1));
        z_stream& z = inflater.stream;
        z.next_in = reinterpret_cast<Bytef*>(raw.data());
        z.avail_in = uInt(raw.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int status = inflate(&z, Z_FINISH);
        if (status != Z_STREAM_END || int64_t(z.total_out) != entry.size || z.avail_in != 0)
            fail(JavaFailure::invalid);
        out.resize(size_t(entry.size));
    }
    if (int64_t(out.size()) != entry.size) fail(JavaFailure::invalid);
    const uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(out.data()), out.size());
    if (uint32_t(crc) != entry.checksum) fail(JavaFailure::invalid);
    return out;
}

}  // namespace halvern
