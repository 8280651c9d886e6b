#include "engine/listing/SevenZipDirectory.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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

constexpr unsigned char signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t signatureHeaderSize = 32;
constexpr uint64_t largestHeader = 256 << 20;              // larger ones are the library's
constexpr uint64_t fileTimeEpoch = 116444736000000000ULL;  // 1970-01-01 in 100 ns units since 1601
constexpr uint32_t directoryAttribute = 0x10;
constexpr uint32_t unixExtension = 0x8000;
// More files than a listing may hold are the library's to refuse; streams and folders are
// bounded alike, so that no count in a header makes this reader hold much.
constexpr size_t largestCount = 400'000;

enum Property : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
    kDummy = 0x19,
};

// Anything this reader does not follow: the library reads the archive instead.
struct NotPlain {};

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

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

// zlib's CRC-32, computed by the library that does it several times faster: a large
// header's check sits on the listing's critical path.
uint32_t crcAdd(uint32_t crc, const unsigned char* data, size_t size) {
    return ::crc32_gzip_refl(crc, data, size);
}

uint32_t crcOf(const unsigned char* data, size_t size) { return crcAdd(0, data, size); }

// How far a header being unpacked on another thread has arrived. The unpacking thread
// publishes each step; the reader waits for the bytes it is about to read, and learns of a
// failed or stopped unpacking as a header that ends early.
class Arrival {
public:
    explicit Arrival(const unsigned char* base) : base_(base) {}

    // Waits until the bytes before `until` are there; false if they never will be.
    bool waitFor(const unsigned char* until) {
        const size_t need = static_cast<size_t>(until - base_);
        std::unique_lock lock(mutex_);
        wanted_ = need;
        changed_.wait(lock, [&] { return ready_ >= need || finished_; });
        wanted_ = noWaiter;
        return ready_ >= need;
    }
    // Wakes the reader only once what it waits for is there: a wake-up for every step
    // would only put it back to sleep.
    void publish(size_t ready) {
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            ready_ = ready;
            wake = ready_ >= wanted_;
        }
        if (wake) changed_.notify_all();
    }
    void finish(bool intact) {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
            intact_ = intact;
        }
        changed_.notify_all();
    }
    bool intact() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_; });
        return intact_;
    }

private:
    const unsigned char* base_;
    std::mutex mutex_;
    std::condition_variable changed_;
    static constexpr size_t noWaiter = SIZE_MAX;
    size_t ready_ = 0;
    size_t wanted_ = noWaiter;
    bool finished_ = false;
    bool intact_ = false;
};

class Reader {
public:
    Reader(const unsigned char* data, size_t size, Arrival* arrival = nullptr)
        : p_(data),
          end_(data + size),
          arrival_(arrival),
          ready_(arrival ? data : end_),
          lead_(std::max<size_t>(64 << 10, size / 16)) {}

    uint8_t byte() {
        if (p_ >= end_) throw NotPlain{};
        if (p_ >= ready_) arrive(p_ + 1);
        return *p_++;
    }
    const unsigned char* take(uint64_t count) {
        if (count > static_cast<uint64_t>(end_ - p_)) throw NotPlain{};
        const unsigned char* at = p_;
        p_ += count;
        if (p_ > ready_) arrive(p_);
        return at;
    }
    // A reader of the next count bytes, which waits for them as this one does.
    Reader sub(uint64_t count) {
        if (count > static_cast<uint64_t>(end_ - p_)) throw NotPlain{};
        Reader part(p_, static_cast<size_t>(count), arrival_);
        part.ready_ = std::min(ready_, p_ + count);
        p_ += count;
        return part;
    }
    // Waits for the bytes before until; false if until lies past the end.
    bool reach(const unsigned char* until) {
        if (until > end_) return false;
        if (until > ready_) arrive(until);
        return true;
    }
    const unsigned char* ready() const { return ready_; }
    uint64_t left() const { return static_cast<uint64_t>(end_ - p_); }
    uint32_t u32() { return le32(take(4)); }
    uint64_t u64() { return le64(take(8)); }
    uint64_t number() {
        const uint8_t first = byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= static_cast<uint64_t>(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count of items: never more than what is left, nor than a listing may hold.
    size_t count() {
        const uint64_t n = number();
        if (n > static_cast<uint64_t>(end_ - p_) + 1 || n > largestCount) throw NotPlain{};
        return static_cast<size_t>(n);
    }
    std::vector<bool> bits(size_t n) {
        std::vector<bool> result(n);
        uint8_t current = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i % 8 == 0) current = byte();
            result[i] = (current & (0x80 >> (i % 8))) != 0;
        }
        return result;
    }
    std::vector<bool> definedBits(size_t n) {
        if (byte() != 0) return std::vector<bool>(n, true);
        return bits(n);
    }

private:
    void arrive(const unsigned char* until) {
        // Having caught up with the unpacking, wait until it is a sixteenth of the header ahead:
        // every wait is a sleep and a wake-up, which on a busy machine each cost a turn on a
        // processor, while a longer lead would leave less of the reading beside the unpacking.
        const unsigned char* want = until + std::min<size_t>(static_cast<size_t>(end_ - until), lead_);
        if (arrival_->waitFor(want)) {
            ready_ = want;
            return;
        }
        if (!arrival_->waitFor(until)) throw NotPlain{};
        ready_ = until;
    }

    const unsigned char* p_;
    const unsigned char* end_;
    Arrival* arrival_;
    const unsigned char* ready_;  // bytes before this are known to be there
    size_t lead_;                 // how far ahead of the reading a wait asks the unpacking to be
};

struct Coder {
    std::string id;
    size_t inStreams = 1;
    size_t outStreams = 1;
    std::string properties;
};

struct Folder {
    std::vector<Coder> coders;
    std::vector<std::pair<uint64_t, uint64_t>> bindPairs;  // in index, out index
    std::vector<uint64_t> unpackSizes;                     // one per out stream
    std::optional<uint32_t> crc;
    size_t unpackStreams = 1;

    uint64_t unpackSize() const {
        // The main output: the out stream that feeds no other coder.
        for (size_t out = 0; out < unpackSizes.size(); ++out) {
            bool bound = false;
            for (const auto& pair : bindPairs) bound = bound || pair.second == out;
            if (!bound) return unpackSizes[out];
        }
        throw NotPlain{};
    }
};

struct Streams {
    uint64_t packPosition = 0;
    std::vector<uint64_t> packSizes;
    std::vector<Folder> folders;
    std::vector<uint64_t> sizes;  // one per unpacked stream, in order
};

void skipDigests(Reader& r, size_t n) {
    const std::vector<bool> defined = r.definedBits(n);
    for (bool d : defined)
        if (d) r.u32();
}

void readPackInfo(Reader& r, Streams& s) {
    s.packPosition = r.number();
    const size_t n = r.count();
    for (;;) {
        const uint64_t id = r.number();
        if (id == kEnd) break;
        if (id == kSize) {
            for (size_t i = 0; i < n; ++i) s.packSizes.push_back(r.number());
        } else if (id == kCRC) {
            skipDigests(r, n);
        } else {
            throw NotPlain{};
        }
    }
    if (s.packSizes.size() != n) throw NotPlain{};
}

Folder readFolder(Reader& r) {
    Folder folder;
    const size_t coders = r.count();
    if (coders == 0 || coders > 32) throw NotPlain{};
    size_t totalIn = 0, totalOut = 0;
    for (size_t c = 0; c < coders; ++c) {
        const uint8_t flags = r.byte();
        if (flags & 0xC0) throw NotPlain{};  // alternative methods, reserved
        Coder coder;
        const unsigned char* id = r.take(flags & 0x0F);
        coder.id.assign(reinterpret_cast<const char*>(id), flags & 0x0F);
        if (flags & 0x10) {
            coder.inStreams = r.count();
            coder.outStreams = r.count();
            if (coder.inStreams > 32 || coder.outStreams > 32) throw NotPlain{};
        }
        if (flags & 0x20) {
            const size_t size = r.count();
            const unsigned char* props = r.take(size);
            coder.properties.assign(reinterpret_cast<const char*>(props), size);
        }
        totalIn += coder.inStreams;
        totalOut += coder.outStreams;
        folder.coders.push_back(std::move(coder));
    }
    if (totalOut == 0) throw NotPlain{};
    for (size_t b = 0; b + 1 < totalOut; ++b) {
        const uint64_t in = r.number();
        const uint64_t out = r.number();
        if (in >= totalIn || out >= totalOut) throw NotPlain{};
        folder.bindPairs.emplace_back(in, out);
    }
    if (totalIn < totalOut - 1) throw NotPlain{};
    const size_t packed = totalIn - (totalOut - 1);
    if (packed > 1)
        for (size_t i = 0; i < packed; ++i) r.number();
    folder.unpackSizes.resize(totalOut);
    return folder;
}

void readUnpackInfo(Reader& r, Streams& s) {
    if (r.number() != kFolder) throw NotPlain{};
    const size_t n = r.count();
    if (r.byte() != 0) throw NotPlain{};  // external
    for (size_t i = 0; i < n; ++i) s.folders.push_back(readFolder(r));
    if (r.number() != kCodersUnpackSize) throw NotPlain{};
    for (Folder& folder : s.folders)
        for (uint64_t& size : folder.unpackSizes) size = r.number();
    for (;;) {
        const uint64_t id = r.number();
        if (id == kEnd) break;
        if (id != kCRC) throw NotPlain{};
        const std::vector<bool> defined = r.definedBits(n);
        for (size_t i = 0; i < n; ++i)
            if (defined[i]) s.folders[i].crc = r.u32();
    }
}

void readSubStreamsInfo(Reader& r, Streams& s) {
    uint64_t id = r.number();
    if (id == kNumUnpackStream) {
        for (Folder& folder : s.folders) folder.unpackStreams = r.count();
        id = r.number();
    }
    const bool sizesGiven = id == kSize;
    for (Folder& folder : s.folders) {
        if (folder.unpackStreams == 0) continue;
        const uint64_t total = folder.unpackSize();
        uint64_t sum = 0;
        for (size_t i = 1; i < folder.unpackStreams; ++i) {
            if (!sizesGiven) throw NotPlain{};
            const uint64_t size = r.number();
            if (size > total - sum) throw NotPlain{};
            sum += size;
            s.sizes.push_back(size);
        }
        s.sizes.push_back(total - sum);
        if (s.sizes.size() > largestCount) throw NotPlain{};
    }
    if (sizesGiven) id = r.number();
    while (id != kEnd) {
        if (id != kCRC) throw NotPlain{};
        size_t unknown = 0;
        for (const Folder& folder : s.folders)
            unknown += (folder.unpackStreams == 1 && folder.crc) ? 0 : folder.unpackStreams;
        skipDigests(r, unknown);
        id = r.number();
    }
}

Streams readStreamsInfo(Reader& r) {
    Streams s;
    bool substreams = false;
    for (;;) {
        const uint64_t id = r.number();
        if (id == kEnd) break;
        if (id == kPackInfo)
            readPackInfo(r, s);
        else if (id == kUnpackInfo)
            readUnpackInfo(r, s);
        else if (id == kSubStreamsInfo) {
            readSubStreamsInfo(r, s);
            substreams = true;
        } else
            throw NotPlain{};
    }
    if (!substreams)
        for (const Folder& folder : s.folders) s.sizes.push_back(folder.unpackSize());
    return s;
}

// The packed real header of an archive: one folder of one LZMA coder.
struct PackedHeader {
    std::vector<unsigned char> packed;
    std::string properties;
    size_t size = 0;
    uint32_t crc = 0;
};

PackedHeader packedHeader(int fd, Reader& r, uint64_t fileSize) {
    const Streams s = readStreamsInfo(r);
    if (s.folders.size() != 1 || s.packSizes.size() != 1) throw NotPlain{};
    const Folder& folder = s.folders.front();
    if (folder.coders.size() != 1 || folder.coders[0].id != std::string("\x03\x01\x01", 3) ||
        folder.coders[0].properties.size() != 5 || !folder.crc)
        throw NotPlain{};
    const uint64_t packedSize = s.packSizes[0];
    const uint64_t size = folder.unpackSize();
    if (size == 0 || size > largestHeader || packedSize > largestHeader) throw NotPlain{};
    if (s.packPosition > fileSize || packedSize > fileSize - signatureHeaderSize - s.packPosition)
        throw NotPlain{};
    PackedHeader header;
    header.packed.resize(static_cast<size_t>(packedSize));
    if (!readAt(fd, header.packed.data(), header.packed.size(),
                static_cast<int64_t>(signatureHeaderSize + s.packPosition)))
        throw NotPlain{};
    header.properties = folder.coders[0].properties;
    header.size = static_cast<size_t>(size);
    header.crc = *folder.crc;
    return header;
}

// Unpacks the header into out (header.size bytes), publishing each step to arrival, and
// finishes it as intact only with every byte produced and the CRC matching. Throws nothing:
// it runs on a thread of its own beside the reader.
void unpackInto(const PackedHeader& header, unsigned char* out, Arrival& arrival,
                const std::atomic<bool>& stop) {
    constexpr size_t step = 64 << 10;
    bool intact = false;
    try {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr,
                                   reinterpret_cast<const uint8_t*>(header.properties.data()),
                                   5) == LZMA_OK) {
            struct Options {
                void* options;
                ~Options() { std::free(options); }
            } options{filters[0].options};
            // The decoder reserves the dictionary the properties name, up to 4 GiB; no match
            // reaches further back than the header's own size, so no larger one is needed.
            auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
            lzma->dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(
                header.size, LZMA_DICT_SIZE_MIN, std::max<uint64_t>(lzma->dict_size, LZMA_DICT_SIZE_MIN)));
            lzma_stream stream = LZMA_STREAM_INIT;
            if (lzma_raw_decoder(&stream, filters) == LZMA_OK) {
                struct End {
                    lzma_stream* stream;
                    ~End() { lzma_end(stream); }
                } end{&stream};
                stream.next_in = header.packed.data();
                stream.avail_in = header.packed.size();
                uint32_t crc = 0;
                size_t produced = 0;
                bool failed = false;
                while (produced < header.size && !failed && !stop.load(std::memory_order_relaxed)) {
                    const size_t want = std::min(step, header.size - produced);
                    stream.next_out = out + produced;
                    stream.avail_out = want;
                    const size_t inBefore = stream.avail_in;
                    const lzma_ret result = lzma_code(&stream, LZMA_RUN);
                    const size_t got = want - stream.avail_out;
                    crc = crcAdd(crc, out + produced, got);
                    produced += got;
                    arrival.publish(produced);
                    if (result == LZMA_STREAM_END)
                        failed = produced < header.size;
                    else if (result != LZMA_OK || (got == 0 && stream.avail_in == inBefore))
                        failed = true;
                }
                intact = !failed && produced == header.size && crc == header.crc;
            }
        }
    } catch (...) {
        intact = false;
    }
    arrival.finish(intact);
}

// UTF-16LE to UTF-8; nothing for an unpaired surrogate. Measured first and written into room
// made once, not appended a byte at a time.
bool appendUtf8(std::string& out, const unsigned char* units, size_t count) {
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = units[2 * i] | (units[2 * i + 1] << 8);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;  // a surrogate pair: 3 + 3 units of room for 4 bytes
    }
    const size_t before = out.size();
    out.resize(before + bytes);
    char* o = out.data() + before;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[2 * i] | (units[2 * i + 1] << 8);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= count) return false;
            const uint32_t low = units[2 * i + 2] | (units[2 * i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return true;
}

// The library reader's checks of each member path (UTF-8, the directory budget, cleaning),
// made as the names arrive, while the rest of the header may still be unpacking. A failed
// check is kept, not thrown: it counts only once the whole header has read as plain and
// intact, and then as the first fault in member order, as when the checks follow the header.
struct PathChecks {
    ArchiveDirectoryBudget budget;
    std::exception_ptr failure;
    size_t failedAt = 0;

    // Leaves name cleaned, or throws NotPlain for a name that is not UTF-8.
    void check(std::string& name, size_t index) {
        if (failure) return;  // later members are not checked once one has failed
        if (!isValidUtf8(name)) throw NotPlain{};
        try {
            budget.add(name);
            name = cleaned(std::move(name));
        } catch (...) {
            failure = std::current_exception();
            failedAt = index;
        }
    }
};

struct Member {
    std::string name;  // checked and cleaned unless a check failed at or before it
    bool directory = false;
    uint64_t size = 0;
    std::optional<int64_t> modified;
};

std::vector<Member> readFiles(Reader& r, const Streams& streams, PathChecks& checks) {
    const size_t n = r.count();
    std::vector<bool> emptyStream(n, false), emptyFile, anti;
    std::vector<std::string> names;
    std::vector<std::optional<uint64_t>> times(n);
    std::vector<std::optional<uint32_t>> attributes(n);
    size_t empties = 0;
    bool named = false;
    for (;;) {
        const uint64_t type = r.number();
        if (type == kEnd) break;
        const uint64_t size = r.number();
        Reader field = r.sub(size);
        switch (type) {
            case kEmptyStream:
                emptyStream = field.bits(n);
                empties = 0;
                for (bool e : emptyStream) empties += e ? 1 : 0;
                break;
            case kEmptyFile:
                emptyFile = field.bits(empties);
                break;
            case kAnti:
                anti = field.bits(empties);
                for (bool a : anti)
                    if (a) throw NotPlain{};
                break;
            case kName: {
                if (field.byte() != 0) throw NotPlain{};
                named = true;
                for (size_t i = 0; i < n; ++i) {
                    // Scan what has arrived for the terminating unit, waiting for more as needed.
                    const unsigned char* start = field.take(0);
                    size_t units = 0;
                    for (;;) {
                        if (!field.reach(start + 2 * units + 2)) throw NotPlain{};  // no terminator
                        const size_t there = static_cast<size_t>(field.ready() - start) / 2;
                        while (units < there && (start[2 * units] | start[2 * units + 1]) != 0) ++units;
                        if (units < there) break;
                    }
                    std::string name;
                    if (!appendUtf8(name, start, units)) throw NotPlain{};
                    field.take(2 * units + 2);
                    checks.check(name, names.size());
                    names.push_back(std::move(name));
                }
                break;
            }
            case kMTime: {
                const std::vector<bool> defined = field.definedBits(n);
                if (field.byte() != 0) throw NotPlain{};
                for (size_t i = 0; i < n; ++i)
                    if (defined[i]) times[i] = field.u64();
                break;
            }
            case kWinAttributes: {
                const std::vector<bool> defined = field.definedBits(n);
                if (field.byte() != 0) throw NotPlain{};
                for (size_t i = 0; i < n; ++i)
                    if (defined[i]) attributes[i] = field.u32();
                break;
            }
            case kDummy:
            case 0x12:  // creation time
            case 0x13:  // access time
                break;
            default:
                throw NotPlain{};  // start positions, comments, anything newer
        }
    }
    if (!named || names.size() != n) throw NotPlain{};

    std::vector<Member> members(n);
    size_t stream = 0, empty = 0;
    for (size_t i = 0; i < n; ++i) {
        Member& m = members[i];
        m.name = std::move(names[i]);
        bool isEmptyFile = false;
        if (emptyStream[i]) {
            isEmptyFile = empty < emptyFile.size() && emptyFile[empty];
            ++empty;
        } else {
            if (stream >= streams.sizes.size()) throw NotPlain{};
            m.size = streams.sizes[stream++];
        }
        const bool emptyRule = emptyStream[i] && !isEmptyFile;
        m.directory = emptyRule;
        if (attributes[i]) {
            const uint32_t attribute = *attributes[i];
            if ((attribute & directoryAttribute) != 0 && !m.directory) throw NotPlain{};
            if (attribute & unixExtension) {
                const uint32_t type = (attribute >> 16) & 0170000;
                if (type == 0040000) {
                    if (!m.directory) throw NotPlain{};
                } else if (type == 0100000) {
                    if (m.directory) throw NotPlain{};
                } else {
                    throw NotPlain{};  // links, special files, no type
                }
            }
        }
        if (times[i]) {
            if (*times[i] < fileTimeEpoch) throw NotPlain{};
            m.modified = static_cast<int64_t>((*times[i] - fileTimeEpoch) / 10000000ULL);
        }
    }
    if (stream != streams.sizes.size()) throw NotPlain{};
    return members;
}

std::vector<Member> readArchive(int fd, uint64_t fileSize, PathChecks& checks) {
    unsigned char start[signatureHeaderSize];
    if (fileSize < signatureHeaderSize || !readAt(fd, start, sizeof start, 0)) throw NotPlain{};
    if (std::memcmp(start, signature, sizeof signature) != 0 || start[6] != 0) throw NotPlain{};
    if (crcOf(start + 12, 20) != le32(start + 8)) throw NotPlain{};
    const uint64_t offset = le64(start + 12);
    const uint64_t size = le64(start + 20);
    const uint32_t crc = le32(start + 28);
    if (size == 0 || size > largestHeader || offset > fileSize - signatureHeaderSize ||
        size > fileSize - signatureHeaderSize - offset)
        throw NotPlain{};
    std::vector<unsigned char> header(static_cast<size_t>(size));
    if (!readAt(fd, header.data(), header.size(), static_cast<int64_t>(signatureHeaderSize + offset)) ||
        crcOf(header.data(), header.size()) != crc)
        throw NotPlain{};

    Reader outer(header.data(), header.size());
    uint64_t id = outer.number();
    if (id == kEncodedHeader) {
        // The header unpacks on a thread of its own while this one reads what has arrived: the
        // unpacking is the larger share of a listing, and the reading overlaps it. Nothing read
        // counts until the whole header has unpacked and its CRC matched.
        const PackedHeader packed = packedHeader(fd, outer, fileSize);
        std::vector<unsigned char> unpacked(packed.size);
        Arrival arrival(unpacked.data());
        std::atomic<bool> stop{false};
        std::thread unpacking;
        try {
            unpacking = std::thread([&] { unpackInto(packed, unpacked.data(), arrival, stop); });
        } catch (const std::system_error&) {
            unpackInto(packed, unpacked.data(), arrival, stop);  // no thread to spare: here, first
        }
        struct Join {
            std::atomic<bool>& stop;
            std::thread& thread;
            ~Join() {
                stop = true;
                if (thread.joinable()) thread.join();
            }
        } join{stop, unpacking};
        Reader inner(unpacked.data(), unpacked.size(), &arrival);
        if (inner.number() != kHeader) throw NotPlain{};
        Streams streams;
        std::vector<Member> members;
        bool files = false;
        for (;;) {
            const uint64_t part = inner.number();
            if (part == kEnd) break;
            if (part == kMainStreamsInfo)
                streams = readStreamsInfo(inner);
            else if (part == kFilesInfo) {
                members = readFiles(inner, streams, checks);
                files = true;
            } else
                throw NotPlain{};  // archive properties, additional streams
        }
        if (!files || !arrival.intact()) throw NotPlain{};
        return members;
    }
    if (id != kHeader) throw NotPlain{};
    Streams streams;
    std::vector<Member> members;
    bool files = false;
    for (;;) {
        const uint64_t part = outer.number();
        if (part == kEnd) break;
        if (part == kMainStreamsInfo)
            streams = readStreamsInfo(outer);
        else if (part == kFilesInfo) {
            members = readFiles(outer, streams, checks);
            files = true;
        } else
            throw NotPlain{};
    }
    if (!files) throw NotPlain{};
    return members;
}

// ---- What a header claims -------------------------------------------------------------

// A count in a header that its bytes cannot hold.
struct Overclaim {};

// Walks a header's structure as 7-Zip defines it, checking every count that sizes a table of
// libarchive's against the header bytes left to describe its items: each pack stream, folder,
// coder stream, bind pair and extra unpack stream takes at least one byte, and each file a bit
// of the empty-stream list unless it has a stream of its own. Reads nothing beyond the count of
// files: the tables that follow it are sized by the counts checked here.
class Claims {
public:
    explicit Claims(Reader& r) : r_(r) {}

    // The streams info (after its property byte); the unpack streams it describes.
    uint64_t streams() {
        uint64_t streams = 0;
        std::vector<bool> folderCRC;
        for (;;) {
            const uint64_t id = r_.number();
            if (id == kEnd) break;
            if (id == kPackInfo) {
                r_.number();  // position
                const uint64_t n = items();
                for (uint64_t part = r_.number(); part != kEnd; part = r_.number()) {
                    if (part == kSize)
                        for (uint64_t i = 0; i < n; ++i) r_.number();
                    else if (part == kCRC)
                        digests(n);
                    else
                        throw NotPlain{};
                }
            } else if (id == kUnpackInfo) {
                if (r_.number() != kFolder) throw NotPlain{};
                const uint64_t n = items();
                if (r_.byte() != 0) throw NotPlain{};  // external
                std::vector<uint64_t> outs;
                for (uint64_t i = 0; i < n; ++i) outs.push_back(folder());
                if (r_.number() != kCodersUnpackSize) throw NotPlain{};
                for (uint64_t out : outs)
                    for (uint64_t i = 0; i < out; ++i) r_.number();
                folderCRC.assign(n, false);
                for (uint64_t part = r_.number(); part != kEnd; part = r_.number()) {
                    if (part != kCRC) throw NotPlain{};
                    folderCRC = r_.definedBits(n);
                    for (bool defined : folderCRC)
                        if (defined) r_.u32();
                }
                streams = n;
            } else if (id == kSubStreamsInfo) {
                streams = substreamsOf(folderCRC);
            } else {
                throw NotPlain{};
            }
        }
        return streams;
    }

    // The header after its property byte, as far as the count of files.
    void header() {
        uint64_t id = r_.number();
        if (id == kArchiveProperties) {
            for (uint64_t type = r_.number(); type != kEnd; type = r_.number()) r_.take(r_.number());
            id = r_.number();
        }
        uint64_t streams = 0;
        if (id == kMainStreamsInfo) {
            streams = this->streams();
            id = r_.number();
        }
        if (id != kFilesInfo) return;
        const uint64_t files = r_.number();
        const uint64_t bytes = files / 8 + (files % 8 != 0 ? 1 : 0);
        if (files > streams && bytes > r_.left()) throw Overclaim{};
    }

private:
    uint64_t items() {
        const uint64_t n = r_.number();
        if (n > r_.left()) throw Overclaim{};
        return n;
    }
    void digests(uint64_t n) {
        const std::vector<bool> defined = r_.definedBits(static_cast<size_t>(n));
        for (bool d : defined)
            if (d) r_.u32();
    }
    // One folder; its count of out streams.
    uint64_t folder() {
        const uint64_t coders = items();
        if (coders == 0) throw NotPlain{};
        uint64_t in = 0, out = 0;
        for (uint64_t c = 0; c < coders; ++c) {
            const uint8_t flags = r_.byte();
            if (flags & 0xC0) throw NotPlain{};  // alternative methods, reserved
            r_.take(flags & 0x0F);
            if (flags & 0x10) {
                in += items();
                out += items();
            } else {
                in += 1;
                out += 1;
            }
            if (flags & 0x20) r_.take(r_.number());
        }
        if (out == 0 || in < out - 1) throw NotPlain{};
        if (out - 1 > r_.left()) throw Overclaim{};
        for (uint64_t b = 0; b + 1 < out; ++b) {
            r_.number();
            r_.number();
        }
        const uint64_t packed = in - (out - 1);
        if (packed > 1) {
            if (packed > r_.left()) throw Overclaim{};
            for (uint64_t i = 0; i < packed; ++i) r_.number();
        }
        return out;
    }
    uint64_t substreamsOf(const std::vector<bool>& folderCRC) {
        const size_t folders = folderCRC.size();
        std::vector<uint64_t> counts(folders, 1);
        uint64_t id = r_.number();
        uint64_t total = folders;
        if (id == kNumUnpackStream) {
            total = 0;
            for (uint64_t& count : counts) {
                count = r_.number();
                if (count > r_.left() + 1) throw Overclaim{};
                total += count;
            }
            // Every stream past a folder's first has its size given.
            if (total > folders && total - folders > r_.left()) throw Overclaim{};
            id = r_.number();
        }
        if (id == kSize) {
            for (uint64_t count : counts)
                for (uint64_t i = 1; i < count; ++i) r_.number();
            id = r_.number();
        }
        while (id != kEnd) {
            if (id != kCRC) throw NotPlain{};
            uint64_t unknown = 0;
            for (size_t i = 0; i < folders; ++i) unknown += (counts[i] == 1 && folderCRC[i]) ? 0 : counts[i];
            if (unknown / 8 > r_.left()) throw Overclaim{};
            digests(unknown);
            id = r_.number();
        }
        return total;
    }

    Reader& r_;
};

// The unpacked real header of an encoded one packed as the start of a plain 7z header is: one
// folder of one coder, LZMA or a copy. Nothing for anything else.
std::optional<std::vector<unsigned char>> encodedHeader(int fd, Reader& r, uint64_t fileSize) {
    const Streams s = readStreamsInfo(r);
    if (s.folders.size() != 1 || s.packSizes.size() != 1 || s.folders[0].coders.size() != 1)
        return std::nullopt;
    const Coder& coder = s.folders[0].coders[0];
    const bool copy = coder.id == std::string(1, '\0');
    const bool lzma = coder.id == std::string("\x03\x01\x01", 3) && coder.properties.size() == 5;
    if (s.packPosition >= fileSize - signatureHeaderSize) return std::nullopt;
    // A packed header cut short by the file's end unpacks as far as it goes.
    const uint64_t packedSize = std::min(s.packSizes[0], fileSize - signatureHeaderSize - s.packPosition);
    const uint64_t size = s.folders[0].unpackSize();
    if ((!copy && !lzma) || size > largestHeader || packedSize > largestHeader) return std::nullopt;
    PackedHeader header;
    header.packed.resize(static_cast<size_t>(packedSize));
    if (!readAt(fd, header.packed.data(), header.packed.size(),
                static_cast<int64_t>(signatureHeaderSize + s.packPosition)))
        return std::nullopt;
    if (copy) {
        header.packed.resize(static_cast<size_t>(std::min(size, packedSize)));
        return std::move(header.packed);
    }
    header.properties = coder.properties;
    header.size = static_cast<size_t>(size);
    header.crc = s.folders[0].crc.value_or(0);
    // Whatever part unpacks is what a reader would walk, intact or not (the rest stays zeros).
    std::vector<unsigned char> unpacked(header.size);
    Arrival arrival(unpacked.data());
    const std::atomic<bool> stop{false};
    unpackInto(header, unpacked.data(), arrival, stop);
    return unpacked;
}

}  // namespace

bool sevenZipHeaderOverclaims(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const auto fileSize = static_cast<uint64_t>(info.st_size);
    unsigned char start[signatureHeaderSize];
    if (fileSize < signatureHeaderSize || !readAt(fd, start, sizeof start, 0)) return false;
    // The library parses the header before it checks a CRC (or never does): neither is
    // checked here either.
    if (std::memcmp(start, signature, sizeof signature) != 0) return false;
    const uint64_t offset = le64(start + 12);
    if (offset >= fileSize - signatureHeaderSize) return false;
    // The library reads a header cut short by the file's end as far as it goes: so does this.
    const uint64_t size = std::min(le64(start + 20), fileSize - signatureHeaderSize - offset);
    if (size == 0 || size > largestHeader) return false;
    try {
        std::vector<unsigned char> header(static_cast<size_t>(size));
        if (!readAt(fd, header.data(), header.size(), static_cast<int64_t>(signatureHeaderSize + offset)))
            return false;
        Reader outer(header.data(), header.size());
        const uint64_t id = outer.number();
        if (id == kHeader) {
            Claims(outer).header();
            return false;
        }
        if (id != kEncodedHeader) return false;
        Reader streams = outer;
        Claims(streams).streams();
        const std::optional<std::vector<unsigned char>> unpacked = encodedHeader(fd, outer, fileSize);
        if (!unpacked) return false;
        Reader inner(unpacked->data(), unpacked->size());
        if (inner.number() != kHeader) return false;
        Claims(inner).header();
    } catch (const Overclaim&) {
        return true;
    } catch (const NotPlain&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}

std::optional<std::vector<ArchiveEntry>> sevenZipDirectoryRows(const fs::path& archive) {
    const FileDescriptor fd(openInputFile(archive));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::vector<Member> members;
    PathChecks checks;
    try {
        members = readArchive(fd.fd(), static_cast<uint64_t>(info.st_size), checks);
    } catch (const NotPlain&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (members.empty()) return std::nullopt;

    // The rows, with the library reader's checks in its order: the path checks were made as
    // the names arrived; the first that failed stops the rows where it stands.
    std::vector<ArchiveEntry> rows;
    rows.reserve(members.size());
    Task::checkCancellation();
    for (size_t i = 0; i < members.size(); ++i) {
        if (checks.failure && i == checks.failedAt) std::rethrow_exception(checks.failure);
        Member& member = members[i];
        std::string& path = member.name;
        if (path.empty()) {
            if (member.directory) {
                Task::checkCancellation();
                continue;
            }
            throw EngineFailure(userText("归档含有空文件名。"));
        }
        ArchiveEntry& row = rows.emplace_back();
        row.path = std::move(path);
        row.isDirectory = member.directory;
        row.size = static_cast<int64_t>(std::min<uint64_t>(member.size, INT64_MAX));
        if (member.modified) row.modified = referenceDateFromUnix(static_cast<double>(*member.modified));
        Task::checkCancellation();
    }
    return rows;
}

}  // namespace tessiva::ArchiveEngine
