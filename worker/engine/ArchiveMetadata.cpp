/*
 * Reads an archive's details (encryption, comment, format, whether the comment can be edited) and
 * rewrites the comment of a single-volume ZIP. read tries inspectZIP first; if that yields
 * nothing, rar5Comment looks for a comment and libraryFacts has libarchive name the format and
 * look for encrypted entries. setComment runs inspectZIP twice, to decide whether the original
 * qualifies and to check the patched copy before it is renamed over the original. The parsers
 * share one descriptor, and inspectZIP moves its offset, so read rewinds before libarchive starts.
 * An encryption state that can't be established stays absent rather than false.
 */
#include "engine/ArchiveMetadata.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "engine/ArchiveEngineRunner.h"
#include "engine/ArchiveFileLock.h"
#include "engine/ArchiveListing.h"
#include "engine/FileNames.h"
#include "engine/TextDecoding.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/ArchiveIPCError.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/FileCopy.h"
#include "protocol/Utf8.h"

namespace tessiva::ArchiveMetadata {

namespace {

namespace fs = std::filesystem;

constexpr const char* openMessage = "无法打开归档获取详情。";
constexpr const char* shortReadMessage = "归档读取不完整。";

constexpr int64_t endRecordSize = 22;
constexpr int64_t maxCommentBytes = 65'535;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr int64_t tailSize = endRecordSize + maxCommentBytes;
constexpr int64_t maxDirectoryEntries = 400'000;
constexpr int64_t maxDirectoryBytes = 33'554'432;
constexpr int64_t rarBufferLimit = 1'048'576;
constexpr int rarHeaderLimit = 16;
// libraryFacts stops at whichever of the pass and time limits (in seconds) it reaches first, so a
// huge archive can't hold up the details.
constexpr int libraryPassLimit = 10'000;
constexpr double libraryTimeLimit = 2.0;

// Owns one file descriptor, with -1 for none. It can't be copied, so two objects never close the
// same number.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // Closes now; a close error is thrown.
    void close() {
        const int fd = fd_;
        // Cleared before the close, so the destructor doesn't close the number again when this
        // throws.
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "close");
    }

private:
    int fd_;
};

// Read-only, no-follow, non-blocking, close-on-exec; only a regular file is accepted.
int openRegular(const fs::path& url) {
    // Opening a FIFO without O_NONBLOCK would wait for a writer before fstat could turn it down.
    // O_NOFOLLOW concerns the last path component only. The caller owns the returned descriptor.
    const int fd = ::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ArchiveIPCError(openMessage);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ArchiveIPCError(openMessage);
    }
    return fd;
}

int64_t fileSize(int fd) {
    // This leaves the file offset at the end. Reads through pread don't care, but a reader that
    // uses the current offset needs a seek first.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) throw std::system_error(errno, std::generic_category(), "seek");
    return end;
}

// Exactly count bytes at offset; fewer is "归档读取不完整。".
std::string get(int fd, int64_t offset, int64_t count) {
    std::string data;
    if (count <= 0) return data;
    data.resize(static_cast<size_t>(count));
    int64_t done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked for, so the loop goes on from done. It leaves
        // the file offset alone.
        const ssize_t n = ::pread(fd, data.data() + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) throw ArchiveIPCError(shortReadMessage);
        done += n;
    }
    return data;
}

// The little-endian readers don't check bounds; the caller must have made sure that the bytes from
// at onwards exist.
uint32_t le16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
// Returned as 64 bits so that values up to 0xFFFFFFFF stay positive and can be added to offsets
// without wrapping.
int64_t le32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
// Absent when the top bit is set: values from 2^63 up are invalid.
std::optional<int64_t> le64(std::string_view b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    if (v >> 63) return std::nullopt;
    return static_cast<int64_t>(v);
}

// The array has five elements because of the terminating zero; four are compared. Too little data
// counts as no match.
bool hasSignature(std::string_view b, size_t at, const char (&sig)[5]) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, sig, 4) == 0;
}

constexpr char endSignature[5] = "PK\x05\x06";
constexpr char locatorSignature[5] = "PK\x06\x07";
constexpr char zip64Signature[5] = "PK\x06\x06";
constexpr char centralSignature[5] = "PK\x01\x02";
constexpr char localSignature[5] = "PK\x03\x04";

// What inspectZIP found out. eocdOffset is the file offset of the end record, which setComment
// needs to place its patch.
struct ZipMetadata {
    int64_t eocdOffset = 0;
    std::optional<std::string> comment;
    std::optional<bool> encrypted;  // absent: undetermined
    bool canSetComment = false;
    bool zip64 = false;
};

// An empty comment becomes absent. Bytes that aren't valid UTF-8 are read as code page 437, which
// has a character for each byte value, so this step can't fail: 0x81 becomes U+00FC.
std::optional<std::string> decodeComment(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    if (isValidUtf8(bytes)) return std::string(bytes);
    return ArchiveEngine::decodeCodePage437(bytes);
}

// Upper-cases the letters that matter to the signature tests, also the few non-ASCII
// letters whose upper-case form is ASCII (a dotless i, a long s, the Latin ligatures).
std::string upperForMatching(const std::string& utf8) {
    // The result serves comparison only; its length can differ from the input, as when one
    // three-byte ligature becomes \"FFI\".
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(std::toupper(c));
            continue;
        }
        const std::string_view rest(utf8.data() + i, utf8.size() - i);
        struct Fold {
            std::string_view from, to;
        };
        static constexpr Fold folds[] = {
            {"\xC4\xB1", "I"},       {"\xC5\xBF", "S"},      {"\xEF\xAC\x80", "FF"},
            {"\xEF\xAC\x81", "FI"},  {"\xEF\xAC\x82", "FL"}, {"\xEF\xAC\x83", "FFI"},
            {"\xEF\xAC\x84", "FFL"}, {"\xEF\xAC\x85", "ST"}, {"\xEF\xAC\x86", "ST"},
        };
        bool folded = false;
        for (const auto& f : folds) {
            if (rest.substr(0, f.from.size()) == f.from) {
                out += f.to;
                // The loop's own ++i steps over the last byte of the matched sequence.
                i += f.from.size() - 1;
                folded = true;
                break;
            }
        }
        if (!folded) out += static_cast<char>(c);
    }
    return out;
}

// Spots entry names that belong to signed packages, regardless of case: an Android manifest,
// signature files under META-INF, or an app bundle's signature folder such as
// X.app/_CodeSignature/. inspectZIP then rules out comment editing, since changing the file could
// break the signature.
bool marksSigned(const std::string& rawName) {
    const std::string name = upperForMatching(lossyUtf8(rawName));
    if (name == "ANDROIDMANIFEST.XML") return true;
    if (name.starts_with("META-INF/") &&
        (name.ends_with(".SF") || name.ends_with(".RSA") || name.ends_with(".DSA") || name.ends_with(".EC")))
        return true;
    return name.find(".APP/_CODESIGNATURE/") != std::string::npos;
}

// Finds the end record, checks that the central directory lies where it says, then walks the
// directory. Returns nothing when no record fits, which makes read go on to the other formats.
// Structure that is recognised but doubtful still yields a result, with encryption undetermined
// and comment editing off.
std::optional<ZipMetadata> inspectZIP(int fd, const std::string& filename) {
    const int64_t size = fileSize(fd);
    if (size < endRecordSize) return std::nullopt;
    const int64_t tailLength = std::min(size, tailSize);
    const int64_t tailStart = size - tailLength;
    const std::string tail = get(fd, tailStart, tailLength);
    const ArchiveFormat* format = archiveFormat(ArchiveEngine::lowerExtensionOf(filename));
    const bool fallbackName = format && format->kind == "zip";

    std::optional<ZipMetadata> provisional;
    struct Accepted {
        int64_t offset;
        std::optional<std::string> comment;
        int64_t entries, directorySize, directoryOffset;
        bool zip64;
    };
    std::optional<Accepted> accepted;

    // Runs forward, so the earliest record that passes wins. That matters when the comment itself
    // holds the end signature, as the real record precedes its comment.
    for (int64_t i = 0; i + endRecordSize <= tailLength && !accepted; ++i) {
        const auto at = static_cast<size_t>(i);
        if (!hasSignature(tail, at, endSignature)) continue;
        const int64_t commentLength = le16(tail, at + 20);
        // The comment must reach exactly to the end of the file. In a 1000-byte file with a
        // 10-byte comment the record sits at 968, since 968 + 22 + 10 = 1000.
        if (i + endRecordSize + commentLength != tailLength) continue;
        const auto comment = decodeComment(
            std::string_view(tail).substr(at + endRecordSize, static_cast<size_t>(commentLength)));
        const int64_t offset = tailStart + i;
        const uint32_t disk = le16(tail, at + 4), directoryDisk = le16(tail, at + 6);
        const uint32_t onDisk = le16(tail, at + 8), total = le16(tail, at + 10);
        const int64_t directorySize = le32(tail, at + 12), directoryOffset = le32(tail, at + 16);
        // Fields at their maximum mean that the real values are in a ZIP64 record. A nonzero disk
        // number or differing entry counts point to a split archive. Without a ZIP64 locator,
        // neither case can be checked here.
        const bool saturated = disk != 0 || directoryDisk != 0 || total == 0xFFFF || onDisk != total ||
                               directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF;
        const ZipMetadata unsure{offset, comment, std::nullopt, false, true};

        enum class Route { classic, zip64, fallback } route;
        std::string locator;
        // The ZIP64 locator takes up the 20 bytes right before the end record; with less room
        // there can't be one.
        if (offset < 20) {
            route = saturated ? Route::fallback : Route::classic;
        } else {
            locator = get(fd, offset - 20, 20);
            if (!hasSignature(locator, 0, locatorSignature))
                route = saturated ? Route::fallback : Route::classic;
            else
                route = Route::zip64;
        }

        switch (route) {
            case Route::classic:
                // The directory must end where the end record begins, for example 380 + 120 = 500.
                // A file with data put in front and offsets left unadjusted fails this, and the
                // scan moves on.
                if (directoryOffset <= offset && directoryOffset + directorySize == offset)
                    accepted = Accepted{offset, comment, total, directorySize, directoryOffset, false};
                break;
            case Route::zip64: {
                const int64_t locatorDisk = le32(locator, 4);
                const auto recordOffset = le64(locator, 8);
                const int64_t disks = le32(locator, 16);
                // The record (at least 56 bytes) and the locator (20) must both fit before the end
                // record, hence 76. With offset 1000 the record may start at 924 at the latest.
                if (locatorDisk != 0 || disks != 1 || !recordOffset || *recordOffset > offset - 76)
                    return unsure;
                const std::string record = get(fd, *recordOffset, 56);
                const auto recordSize = le64(record, 4);
                const auto entriesOnDisk = le64(record, 24), entries = le64(record, 32);
                const auto size64 = le64(record, 40), offset64 = le64(record, 48);
                // The stored size leaves out the record's first 12 bytes. For a record at 924 and
                // an end record at 1000 it must be 980 - 924 - 12 = 44, the smallest size
                // accepted.
                if (!hasSignature(record, 0, zip64Signature) || !recordSize || *recordSize < 44 ||
                    *recordSize != (offset - 20) - *recordOffset - 12 || le32(record, 16) != 0 ||
                    le32(record, 20) != 0 || !entriesOnDisk || !entries || !size64 || !offset64 ||
                    *entriesOnDisk != *entries)
                    return unsure;
                // Comparing by subtraction first keeps the later sum from overflowing. The break
                // leaves just the switch, so the scan tries the next candidate instead of giving
                // up.
                if (*offset64 > *recordOffset || *size64 > *recordOffset - *offset64 ||
                    *offset64 + *size64 != *recordOffset)
                    break;
                accepted = Accepted{offset, comment, *entries, *size64, *offset64, true};
                break;
            }
            case Route::fallback:
                // The file name alone decides here, so the result is provisional: it is used only
                // if no later candidate is accepted.
                if (fallbackName) provisional = ZipMetadata{offset, comment, std::nullopt, false, false};
                break;
        }
    }
    if (!accepted) return provisional;

    const Accepted& a = *accepted;
    const ZipMetadata unsure{a.offset, a.comment, std::nullopt, false, a.zip64};
    // Both numbers come from the file, so they are capped before get allocates a buffer of that
    // size.
    if (a.entries > maxDirectoryEntries || a.directorySize > maxDirectoryBytes) return unsure;
    const std::string directory = get(fd, a.directoryOffset, a.directorySize);

    bool encrypted = false, multiDisk = false, isSigned = false;
    int64_t position = 0;
    for (int64_t n = 0; n < a.entries; ++n) {
        Task::checkCancellation();
        // A central header has 46 fixed bytes, followed by name, extra field and comment. The
        // fixed part must fit before its lengths are read, and the whole entry before the name is.
        if (position + 46 > a.directorySize) return unsure;
        const auto at = static_cast<size_t>(position);
        if (!hasSignature(directory, at, centralSignature)) return unsure;
        const int64_t nameLength = le16(directory, at + 28);
        const int64_t extraLength = le16(directory, at + 30);
        const int64_t commentLength = le16(directory, at + 32);
        const int64_t end = position + 46 + nameLength + extraLength + commentLength;
        if (end > a.directorySize) return unsure;
        // Bits 0 and 6 of the flags mark encryption and strong encryption; one such entry is
        // enough.
        if (le16(directory, at + 8) & 0x41) encrypted = true;
        if (le16(directory, at + 34) != 0) multiDisk = true;
        if (!isSigned && marksSigned(directory.substr(at + 46, static_cast<size_t>(nameLength))))
            isSigned = true;
        position = end;
    }
    // False when bytes remain after the stated number of entries. Such a directory may hold more
    // than was looked at.
    const bool walkedAll = position == a.directorySize;
    // An APK signing block ends with this 16-byte mark, directly before the central directory.
    if (a.directoryOffset >= 16 && get(fd, a.directoryOffset - 16, 16) == "APK Sig Block 42") isSigned = true;
    const std::string head = get(fd, 0, 4);

    ZipMetadata result{a.offset, a.comment, std::nullopt, false, a.zip64};
    // One encrypted entry settles the question even after an incomplete walk, whereas \"not
    // encrypted\" needs the whole directory to have been seen.
    if (encrypted)
        result.encrypted = true;
    else if (walkedAll)
        result.encrypted = false;
    // The file must also begin as a plain ZIP does: with a local header, or, when it has no
    // entries, with the end record itself at offset 0. Archives behind a prefix, such as
    // self-extracting ones, are thereby left alone.
    result.canSetComment =
        !a.zip64 && ArchiveEngine::asciiLowered(filename).ends_with(".zip") && !multiDisk && !isSigned &&
        walkedAll &&
        ((a.entries != 0 && hasSignature(head, 0, localSignature)) || (a.entries == 0 && a.offset == 0));
    return result;
}

// --- RAR 5 --------------------------------------------------------------------------

class RarBuffer {
public:
    explicit RarBuffer(std::string data) : data_(std::move(data)) {}
    size_t size() const { return data_.size(); }
    std::string_view bytes(size_t from, size_t count) const {
        return std::string_view(data_).substr(from, count);
    }

    // One vint at position, read below limit; advances position.
    std::optional<uint64_t> number(size_t& position, size_t limit) const {
        uint64_t value = 0;
        for (int i = 0; i < 9; ++i) {
            if (position >= limit) return std::nullopt;
            const auto b = static_cast<uint8_t>(data_[position++]);
            // Seven bits per byte, lowest group first: 0x85 0x01 gives 5 + (1 << 7) = 133. Nine
            // bytes carry at most 63 bits, so the value can't overflow.
            value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return value;
        }
        return std::nullopt;  // a ninth byte that does not end the number
    }
    uint32_t crc(size_t from, size_t count) const {
        return static_cast<uint32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef*>(data_.data() + from), static_cast<uInt>(count)));
    }
    std::optional<uint32_t> word(size_t& position, size_t limit) const {
        // On failure the position stays where it was; on success it moves past the four bytes.
        if (position + 4 > limit) return std::nullopt;
        const auto v = static_cast<uint32_t>(le32(data_, position));
        position += 4;
        return v;
    }

private:
    std::string data_;
};

// Looks for a stored comment near the start of a RAR 5 file. Whatever doesn't fit the expected
// layout gives no comment instead of an error; only a failing read throws. pread is used
// throughout, so the file offset doesn't move.
std::optional<std::string> rar5Comment(int fd) {
    static constexpr char signature[] = "Rar!\x1A\x07\x01\x00";
    std::string head(8, '\0');
    ssize_t got = 0;
    while (got < 8) {
        const ssize_t n = ::pread(fd, head.data() + got, static_cast<size_t>(8 - got), got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        // A file shorter than the signature is simply not RAR 5, which is why get, which throws on
        // a short read, isn't used.
        if (n == 0) break;
        got += n;
    }
    if (got < 8 || std::memcmp(head.data(), signature, 8) != 0) return std::nullopt;

    std::string data;
    data.resize(rarBufferLimit);
    size_t filled = 0;
    while (filled < data.size()) {
        // Buffer position 0 is file offset 8, right after the signature. A comment that reaches
        // past the 1 MiB window isn't found, because its data would exceed the buffer.
        const ssize_t n =
            ::pread(fd, data.data() + filled, data.size() - filled, 8 + static_cast<off_t>(filled));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    data.resize(filled);
    const RarBuffer buffer(std::move(data));
    const size_t length = buffer.size();

    size_t position = 0;
    for (int walked = 0; walked < rarHeaderLimit; ++walked) {
        const size_t start = position;
        if (start + 4 >= length) return std::nullopt;
        size_t p = start;
        const auto storedCrc = buffer.word(p, length);
        const size_t sizeField = p;
        const auto headerSize = buffer.number(p, length);
        // Comparing with the space left, rather than adding first, keeps a huge size from wrapping
        // round.
        if (!storedCrc || !headerSize || *headerSize > length - p) return std::nullopt;
        const size_t headerEnd = p + static_cast<size_t>(*headerSize);
        // The checksum covers the header from its size field on, not the checksum itself. It is
        // checked before the other fields are used.
        if (buffer.crc(sizeField, headerEnd - sizeField) != *storedCrc) return std::nullopt;
        const auto type = buffer.number(p, headerEnd);
        const auto flags = buffer.number(p, headerEnd);
        if (!type || !flags) return std::nullopt;
        // The size of the extra area is read only to step over it; the fields that follow would be
        // misread otherwise.
        if (*flags & 0x0001 && !buffer.number(p, headerEnd)) return std::nullopt;
        uint64_t dataSize = 0;
        if (*flags & 0x0002) {
            const auto d = buffer.number(p, headerEnd);
            if (!d) return std::nullopt;
            dataSize = *d;
        }
        if (dataSize > length - headerEnd) return std::nullopt;
        const size_t dataEnd = headerEnd + static_cast<size_t>(dataSize);

        if (*type == 1) {
            position = dataEnd;
            continue;
        }
        // The walk passes main headers (1) and service headers (3). Another type, such as a file
        // header, ends it, and so does a service header in first place.
        if (*type != 3 || walked == 0) return std::nullopt;

        const auto fileFlags = buffer.number(p, headerEnd);
        const auto unpacked = buffer.number(p, headerEnd);
        if (!fileFlags || !unpacked || !buffer.number(p, headerEnd)) return std::nullopt;
        // The optional fields have to be consumed in this order, first the modification time and
        // then the data checksum, for the name to be found.
        if (*fileFlags & 0x0002) {
            if (!buffer.word(p, headerEnd)) return std::nullopt;
        }
        std::optional<uint32_t> dataCrc;
        if (*fileFlags & 0x0004) {
            dataCrc = buffer.word(p, headerEnd);
            if (!dataCrc) return std::nullopt;
        }
        const auto compression = buffer.number(p, headerEnd);
        const auto host = buffer.number(p, headerEnd);
        const auto nameLength = buffer.number(p, headerEnd);
        if (!compression || !host || !nameLength || *nameLength > headerEnd - p) return std::nullopt;
        // Service headers with other names are skipped along with their data.
        if (buffer.bytes(p, static_cast<size_t>(*nameLength)) != "CMT") {
            position = dataEnd;
            continue;
        }
        // These flags say that the data continues from or into another volume, so the text here
        // would be incomplete.
        if (*flags & (0x0008 | 0x0010)) return std::nullopt;
        // The data is taken as it stands, so it must be stored without compression: method bits
        // zero and equal packed and unpacked sizes.
        if (dataSize != *unpacked || (*compression & 0x0380) != 0) return std::nullopt;
        if (dataCrc && buffer.crc(headerEnd, static_cast<size_t>(dataSize)) != *dataCrc) return std::nullopt;
        const std::string_view text = buffer.bytes(headerEnd, static_cast<size_t>(dataSize));
        if (!isValidUtf8(text)) return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

// --- libarchive pass ----------------------------------------------------------------

struct LibraryFacts {
    // Stays false when libarchive can't open the data; read then ignores the other fields.
    bool opened = false;
    std::optional<bool> encrypted;
    std::optional<std::string> format;
};

LibraryFacts libraryFacts(int fd, const std::optional<std::string>& password) {
    LibraryFacts facts;
    struct archive* a = archive_read_new();
    if (!a) throw ArchiveIPCError("无法读取归档信息。");
    struct Free {
        struct archive* a;
        // A guard, because checkCancellation can leave the function by throwing.
        ~Free() { archive_read_free(a); }
    } release{a};
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (password && !password->empty()) archive_read_add_passphrase(a, password->c_str());
    // libarchive codes fall as they get worse, so this catches failures but lets warnings through.
    // The descriptor stays the caller's to close.
    if (archive_read_open_fd(a, fd, 65'536) < ARCHIVE_WARN) return facts;
    facts.opened = true;

    const auto start = std::chrono::steady_clock::now();
    for (int pass = 1;; ++pass) {
        Task::checkCancellation();
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        // Asked again on each pass, as libarchive may settle on a format or refine its name only
        // while reading headers.
        if (const char* name = archive_format_name(a)) facts.format = name;
        const int has = archive_read_has_encrypted_entries(a);
        const bool header = status == ARCHIVE_OK || status == ARCHIVE_WARN;
        if (has > 0 || (header && entry && archive_entry_is_encrypted(entry) > 0)) {
            facts.encrypted = true;
            break;
        }
        if (status == ARCHIVE_EOF) {
            // At the end of the archive, zero means no encrypted entries. Negative values mean
            // unknown or unsupported and leave the answer absent.
            if (has == 0) facts.encrypted = false;
            break;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Stopping here also leaves encryption absent, since the unread entries could still be
        // encrypted. Lesser errors that yield an entry let the loop go on.
        if (status == ARCHIVE_FATAL || !entry || has == ARCHIVE_READ_FORMAT_ENCRYPTION_UNSUPPORTED ||
            elapsed >= libraryTimeLimit || pass >= libraryPassLimit)
            break;
    }
    return facts;
}

}  // namespace

// Works on the first volume, whichever one url names.
ArchiveDetails read(const fs::path& url, const std::optional<std::string>& password) {
    const fs::path first = ArchiveEngine::firstVolume(url);
    Descriptor file(openRegular(first));
    ArchiveDetails details;
    if (const auto zip = inspectZIP(file.fd(), first.filename().string())) {
        details.encrypted = zip->encrypted;
        details.comment = zip->comment;
        details.format = zip->zip64 ? "ZIP64" : "ZIP";
        // The path as given must end in .zip too, because setComment is called with that path and
        // checks its extension.
        details.canSetComment = zip->canSetComment && ArchiveEngine::lowerExtensionOf(url) == "zip";
        return details;
    }
    const auto comment = rar5Comment(file.fd());
    // inspectZIP left the offset at the end of the file, and libarchive reads from the current
    // offset; without this it would see no data.
    if (::lseek(file.fd(), 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category(), "seek");
    const LibraryFacts facts = libraryFacts(file.fd(), password);
    if (!facts.opened) return details;
    details.encrypted = facts.encrypted;
    details.comment = comment;
    details.format = facts.format;
    details.canSetComment = false;
    return details;
}

// Patches a copy, verifies it and renames it over the original. A failure before the rename leaves
// the archive's contents as they were.
void setComment(const fs::path& url, const std::string& comment) {
    constexpr const char* refusal = "当前归档不支持安全修改注释。";
    constexpr const char* changed = "原归档已变化或无法替换，请重新打开后再试。";
    if (ArchiveEngine::lowerExtensionOf(url) != "zip" ||
        static_cast<int64_t>(comment.size()) > maxCommentBytes)
        throw ArchiveIPCError("可为单卷 ZIP 保存最多 65535 个 UTF-8 字节的注释。");

    Descriptor archive(openRegular(url));
    ArchiveEngine::waitForExclusiveLock(archive.fd(), "无法锁定 ZIP。", true);
    // Declared after archive, so it is destroyed first and unlocks while the descriptor is still
    // open.
    struct Unlock {
        int fd;
        ~Unlock() { ::flock(fd, LOCK_UN); }
    } unlock{archive.fd()};

    struct stat opened {};
    if (::fstat(archive.fd(), &opened) != 0) throw ArchiveIPCError("无法核对原文件。");
    // Compares the path with the file that was opened and locked. It is asked once after the
    // inspection and again right before the rename, as another program may replace the file
    // meanwhile.
    const auto unchanged = [&] { return ArchiveEngine::sameFile(url, opened, true); };

    const std::string filename = url.filename().string();
    const auto original = inspectZIP(archive.fd(), filename);
    if (!original || !original->canSetComment || !unchanged()) throw ArchiveIPCError(refusal);

    // The archive's own folder is passed because rename works only within one file system.
    const fs::path work = ArchiveEngine::temporary(url.parent_path());
    // Removes the work folder on every way out, including exceptions.
    struct Discard {
        fs::path folder;
        ~Discard() { ArchiveStageReceipt::discard(folder); }
    } discard{work};

    const fs::path copyPath = work / "copy.zip";
    Descriptor copy(::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.fd() < 0) throw std::system_error(errno, std::generic_category(), copyPath.string());
    copyData(archive.fd(), copy.fd(), false);
    // The copy becomes the archive: it keeps the original's permission bits.
    ::fchmod(copy.fd(), opened.st_mode & 0777);

    // The patch starts at the length field, 20 bytes into the end record: low byte, high byte,
    // then the text. A 300-byte comment gives 0x2C 0x01.
    std::string patch(2, '\0');
    patch[0] = static_cast<char>(comment.size() & 0xFF);
    patch[1] = static_cast<char>((comment.size() >> 8) & 0xFF);
    patch += comment;
    const off_t at = static_cast<off_t>(original->eocdOffset + 20);
    size_t written = 0;
    while (written < patch.size()) {
        const ssize_t n = ::pwrite(copy.fd(), patch.data() + written, patch.size() - written,
                                   at + static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        written += static_cast<size_t>(n);
    }
    // A shorter comment would leave old bytes behind, and the length would no longer reach the end
    // of the file. With the record at 968 and a 3-byte comment, the file ends at 968 + 22 + 3 =
    // 993.
    if (::ftruncate(copy.fd(), at + static_cast<off_t>(patch.size())) != 0)
        throw std::system_error(errno, std::generic_category(), "truncate");
    // The copy's data is flushed before the rename, so that a crash doesn't leave the archive's
    // name on unwritten contents.
    if (::fsync(copy.fd()) != 0) throw std::system_error(errno, std::generic_category(), "sync");

    // Reads the comment back as read would. Text that isn't valid UTF-8 comes back converted and
    // is refused, as is text that makes another end record win. An empty comment reads back as
    // absent, hence value_or.
    const auto patched = inspectZIP(copy.fd(), filename);
    if (!patched || patched->eocdOffset != original->eocdOffset || !patched->canSetComment ||
        patched->comment.value_or("") != comment)
        throw ArchiveIPCError("验证新注释失败。");
    // Closed explicitly so that a late write error stops the replacement; the destructor would
    // ignore it.
    copy.close();

    Task::checkCancellation();
    if (!unchanged() || ::rename(copyPath.c_str(), url.c_str()) != 0) throw ArchiveIPCError(changed);
}

}  // namespace tessiva::ArchiveMetadata
