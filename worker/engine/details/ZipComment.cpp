/*
 * Finds the end record of a ZIP in the last bytes of the file and walks the central directory it
 * describes, to learn whether entries are encrypted and whether the comment may be replaced.
 * inspectZIP accepts an end record whose comment runs to the end of the file and whose directory
 * ends exactly where the closing records begin. The accepted offsets then drive the directory
 * walk. A malformed entry or an exceeded limit there still yields the comment, with encryption
 * undetermined and rewriting refused.
 */
#include "engine/details/ZipComment.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "engine/core/FileNames.h"
#include "engine/core/TextDecoding.h"
#include "engine/details/MetadataBytes.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/Cancellation.h"
#include "protocol/Utf8.h"

namespace tessiva::ArchiveMetadata {

namespace {

// The comment length is a 16-bit field, so an end record that closes the file starts within its
// last 22 + 65,535 = 65,557 bytes.
constexpr int64_t tailSize = endRecordSize + maxCommentBytes;
// A directory above either limit is not loaded into memory; the answer then carries the comment
// but no verdict on encryption.
constexpr int64_t maxDirectoryEntries = 400'000;
constexpr int64_t maxDirectoryBytes = 33'554'432;

bool hasSignature(std::string_view b, size_t at, const char (&sig)[5]) {
    return b.size() >= at + 4 && std::memcmp(b.data() + at, sig, 4) == 0;
}

constexpr char endSignature[5] = "PK\x05\x06";
constexpr char locatorSignature[5] = "PK\x06\x07";
constexpr char zip64Signature[5] = "PK\x06\x06";
constexpr char centralSignature[5] = "PK\x01\x02";
constexpr char localSignature[5] = "PK\x03\x04";

std::optional<std::string> decodeComment(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    // Valid UTF-8 is taken as it is; other bytes are read as code page 437, the traditional ZIP
    // encoding.
    if (isValidUtf8(bytes)) return std::string(bytes);
    return ArchiveEngine::decodeCodePage437(bytes);
}

// Upper-cases the letters that matter to the signature tests, also the few non-ASCII
// letters whose upper-case form is ASCII (a dotless i, a long s, the Latin ligatures).
std::string upperForMatching(const std::string& utf8) {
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
                // The loop's own increment steps over the last byte of the sequence.
                i += f.from.size() - 1;
                folded = true;
                break;
            }
        }
        if (!folded) out += static_cast<char>(c);
    }
    return out;
}

// Tells whether a name belongs to signed content or an Android package, for which inspectZIP
// refuses a new comment. Case does not matter: meta-inf/cert.rsa and
// Demo.app/_CodeSignature/CodeResources both match.
bool marksSigned(const std::string& rawName) {
    const std::string name = upperForMatching(lossyUtf8(rawName));
    if (name == "ANDROIDMANIFEST.XML") return true;
    if (name.starts_with("META-INF/") &&
        (name.ends_with(".SF") || name.ends_with(".RSA") || name.ends_with(".DSA") || name.ends_with(".EC")))
        return true;
    return name.find(".APP/_CODESIGNATURE/") != std::string::npos;
}

}  // namespace

std::optional<ZipMetadata> inspectZIP(int fd, const std::string& filename) {
    const int64_t size = fileSize(fd);
    if (size < endRecordSize) return std::nullopt;
    const int64_t tailLength = std::min(size, tailSize);
    const int64_t tailStart = size - tailLength;
    const std::string tail = get(fd, tailStart, tailLength);
    const ArchiveFormat* format = archiveFormat(ArchiveEngine::lowerExtensionOf(filename));
    const bool fallbackName = format && format->kind == "zip";

    // Filled when a file with a ZIP-family extension has an end record that its classic fields
    // cannot settle; returned if no candidate is accepted.
    std::optional<ZipMetadata> provisional;
    struct Accepted {
        int64_t offset;
        std::optional<std::string> comment;
        int64_t entries, directorySize, directoryOffset;
        bool zip64;
    };
    std::optional<Accepted> accepted;

    // Runs forward, so signature bytes inside a comment are tried only after the record before
    // them has failed.
    for (int64_t i = 0; i + endRecordSize <= tailLength && !accepted; ++i) {
        const auto at = static_cast<size_t>(i);
        if (!hasSignature(tail, at, endSignature)) continue;
        const int64_t commentLength = le16(tail, at + 20);
        // The comment must end with the file: in a 100-byte tail, a record with a 5-byte comment
        // starts at 73, as 73 + 22 + 5 = 100.
        if (i + endRecordSize + commentLength != tailLength) continue;
        const auto comment = decodeComment(
            std::string_view(tail).substr(at + endRecordSize, static_cast<size_t>(commentLength)));
        const int64_t offset = tailStart + i;
        const uint32_t disk = le16(tail, at + 4), directoryDisk = le16(tail, at + 6);
        const uint32_t onDisk = le16(tail, at + 8), total = le16(tail, at + 10);
        const int64_t directorySize = le32(tail, at + 12), directoryOffset = le32(tail, at + 16);
        // Nonzero disk numbers or unequal counts point to a split set, and all-ones fields refer
        // to a ZIP64 record, so these values cannot locate the directory.
        const bool saturated = disk != 0 || directoryDisk != 0 || total == 0xFFFF || onDisk != total ||
                               directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF;
        const ZipMetadata unsure{offset, comment, std::nullopt, false, true};

        enum class Route { classic, zip64, fallback } route;
        std::string locator;
        // A ZIP64 locator fills the 20 bytes before the end record; with less room there can be
        // none.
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
                // The directory has to touch the end record: offset 1000 and size 200 fit a record
                // at 1200. Otherwise the scan goes on to the next candidate.
                if (directoryOffset <= offset && directoryOffset + directorySize == offset)
                    accepted = Accepted{offset, comment, total, directorySize, directoryOffset, false};
                break;
            case Route::zip64: {
                const int64_t locatorDisk = le32(locator, 4);
                const auto recordOffset = le64(locator, 8);
                const int64_t disks = le32(locator, 16);
                // 76 is the 20-byte locator plus the smallest ZIP64 record of 56 bytes. When
                // offset is below 76 the right side is negative and every record offset is
                // refused.
                if (locatorDisk != 0 || disks != 1 || !recordOffset || *recordOffset > offset - 76)
                    return unsure;
                const std::string record = get(fd, *recordOffset, 56);
                const auto recordSize = le64(record, 4);
                const auto entriesOnDisk = le64(record, 24), entries = le64(record, 32);
                const auto size64 = le64(record, 40), offset64 = le64(record, 48);
                // The size field leaves out the record's first 12 bytes, hence the minimum of 56 -
                // 12 = 44, and the record must reach exactly to the locator.
                if (!hasSignature(record, 0, zip64Signature) || !recordSize || *recordSize < 44 ||
                    *recordSize != (offset - 20) - *recordOffset - 12 || le32(record, 16) != 0 ||
                    le32(record, 20) != 0 || !entriesOnDisk || !entries || !size64 || !offset64 ||
                    *entriesOnDisk != *entries)
                    return unsure;
                // Both bounds are tested before the sum, so large values cannot overflow it. A
                // mismatch here resumes the scan, unlike the damage above, which ends it.
                if (*offset64 > *recordOffset || *size64 > *recordOffset - *offset64 ||
                    *offset64 + *size64 != *recordOffset)
                    break;
                accepted = Accepted{offset, comment, *entries, *size64, *offset64, true};
                break;
            }
            case Route::fallback:
                if (fallbackName) provisional = ZipMetadata{offset, comment, std::nullopt, false, false};
                break;
        }
    }
    if (!accepted) return provisional;

    const Accepted& a = *accepted;
    const ZipMetadata unsure{a.offset, a.comment, std::nullopt, false, a.zip64};
    if (a.entries > maxDirectoryEntries || a.directorySize > maxDirectoryBytes) return unsure;
    const std::string directory = get(fd, a.directoryOffset, a.directorySize);

    bool encrypted = false, multiDisk = false, isSigned = false;
    int64_t position = 0;
    for (int64_t n = 0; n < a.entries; ++n) {
        Task::checkCancellation();
        if (position + 46 > a.directorySize) return unsure;
        const auto at = static_cast<size_t>(position);
        if (!hasSignature(directory, at, centralSignature)) return unsure;
        const int64_t nameLength = le16(directory, at + 28);
        const int64_t extraLength = le16(directory, at + 30);
        const int64_t commentLength = le16(directory, at + 32);
        // A directory entry has 46 fixed bytes followed by its name, extra field and comment; the
        // end is checked before the name is used.
        const int64_t end = position + 46 + nameLength + extraLength + commentLength;
        if (end > a.directorySize) return unsure;
        // Bit 0 marks an encrypted entry and bit 6 strong encryption.
        if (le16(directory, at + 8) & 0x41) encrypted = true;
        if (le16(directory, at + 34) != 0) multiDisk = true;
        if (!isSigned && marksSigned(directory.substr(at + 46, static_cast<size_t>(nameLength))))
            isSigned = true;
        position = end;
    }
    const bool walkedAll = position == a.directorySize;
    // An APK signing block ends with this text directly before the central directory.
    if (a.directoryOffset >= 16 && get(fd, a.directoryOffset - 16, 16) == "APK Sig Block 42") isSigned = true;
    const std::string head = get(fd, 0, 4);

    ZipMetadata result{a.offset, a.comment, std::nullopt, false, a.zip64};
    // One encrypted entry settles the answer, but false needs a walk that used up the whole
    // directory.
    if (encrypted)
        result.encrypted = true;
    else if (walkedAll)
        result.encrypted = false;
    // With entries, the file must begin with a local header, so a self-extracting stub in front
    // rules it out; without entries, the end record must open the file.
    result.canSetComment =
        !a.zip64 && ArchiveEngine::asciiLowered(filename).ends_with(".zip") && !multiDisk && !isSigned &&
        walkedAll &&
        ((a.entries != 0 && hasSignature(head, 0, localSignature)) || (a.entries == 0 && a.offset == 0));
    return result;
}

}  // namespace tessiva::ArchiveMetadata
