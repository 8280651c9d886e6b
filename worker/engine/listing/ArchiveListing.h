#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "protocol/ReferenceDate.h"

namespace tessiva {

// The listing limits of one reading pass: entries and path bytes still allowed.
class ArchiveDirectoryBudget {
public:
    static constexpr int64_t maxEntries = 400'000;
    static constexpr int64_t maxNameBytes = 41'943'040;  // 40 MiB of paths in all
    static constexpr int64_t maxPathBytes = 4'096;       // one path
    static constexpr int64_t maxSeparators = 255;        // "/" in one path

    int64_t remaining = maxEntries;
    int64_t nameBytes = maxNameBytes;

    // Charges one path. Throws ArchiveSafetyError and changes nothing when a limit is passed.
    void add(std::string_view path);
};

namespace ArchiveEngine {

// The rows of an archive (any volume of a set), validated and free of duplicates.
std::vector<ArchiveEntry> list(const std::filesystem::path& archive,
                               const std::optional<std::string>& password);

// The volume a multi-volume set is opened from (a.7z.003 -> a.7z.001, a.z02 -> a.zip,
// a.r00 -> a.rar, a.part3.rar -> a.part1.rar), or the path itself. Throws EngineFailure
// "缺少分卷入口文件：<name>" when that first volume does not exist.
std::filesystem::path firstVolume(const std::filesystem::path& path);

// Refuses, before anything opens it or hands it to a tool, an item that cannot be an
// archive: a folder ("这是文件夹，不是压缩包：<name>") or anything else that is not a regular
// file, such as a FIFO, a device or a socket ("这不是压缩包文件：<name>"). An item that cannot
// be examined passes: what reads it reports that in its own words.
void requireArchiveFile(const std::filesystem::path& path);

// Numbered volumes ("001", "z01", "r00") are read with 7zz rather than libarchive.
bool preferSeven(const std::filesystem::path& path);

// Archives whose libarchive reading is final: a failure there is the answer, never a cue to
// try 7zz (which would, for instance, list a truncated .tgz as one member "x.tar").
// True for the tar family and the lone compressed streams ("tar", "tgz", "gz", "xz", ...,
// "cpio", "lha", "lzh", "xar") and for any name containing ".tar.".
bool libraryAnswers(const std::filesystem::path& path);

// The safe relative form of a member path: "." and empty components dropped; refuses an
// absolute path, a backslash, NUL, a drive prefix ("归档包含不安全的路径：") and ".."
// ("归档路径超出目标目录："). May return "" (the archive root).
std::string clean(std::string_view path);
// clean() of a path the caller gives up: the same answer and the same errors, keeping the
// string itself when the path is already clean.
std::string cleaned(std::string path);

// The tree check of one set of paths: no path is both a file and a folder.
class Layout {
public:
    static constexpr int64_t maxPaths = 600'000;
    static constexpr int64_t maxPathBytes = 100'663'296;  // 96 MiB of distinct paths

    Layout();
    // A table sized for about paths paths from the start, so that it does not regrow as
    // they come; it still grows past that.
    explicit Layout(size_t paths);

    // Records path (and its implied parent folders). Throws EngineFailure
    // "文件与文件夹同名：<path>。请保留两者或更改名称。" or "目标路径中有同名文件：<parent>",
    // or ArchiveSafetyError "展开后的目录结构过大，无法安全载入。".
    void insert(std::string_view path, bool directory);

    // insert() for a listed row; returns true when the same path was already given as a row
    // (implied parent folders do not count).
    bool insertListed(std::string_view path, bool directory);

    // Brings the slot where path would be looked up toward the cache; changes nothing.
    void prefetch(std::string_view path) const;

    // What is recorded for path: true folder, false file, nothing when unknown.
    std::optional<bool> kind(std::string_view path) const;
    size_t size() const { return count_; }
    int64_t pathsRemaining() const { return pathsRemaining_; }

private:
    static constexpr uint8_t usedBit = 1;    // the slot holds a path
    static constexpr uint8_t folderBit = 2;  // recorded as a folder
    static constexpr uint8_t listedBit = 4;  // given as a row (not only implied)

    // An open-addressing table over one text arena: a listing of 400,000 members records
    // every path and parent without a node or a string allocation per path. Slots name
    // their text by offset, so a copied Layout stays valid.
    struct Slot {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        uint8_t flags = 0;
    };
    std::string_view textOf(const Slot& slot) const { return {arena_.data() + slot.offset, slot.length}; }
    // The slot holding path, or the empty slot where it would go.
    size_t locate(std::string_view path, uint64_t hash) const;
    void grow();
    // Returns the flags the path had before (0 when new).
    uint8_t record(std::string_view path, bool directory, bool listed);
    // Charges a new path against the limits, then stores it.
    void add(std::string_view path, uint64_t hash, uint8_t flags);
    std::string lastFolder_;  // the parent of the last recorded path, known as a folder

    std::vector<Slot> slots_;
    size_t count_ = 0;
    std::string arena_;
    int64_t pathsRemaining_ = maxPathBytes;
};

// Checks the tree of the rows and drops repeated folders; a file given twice is an
// EngineFailure "归档有重名条目：<path>". Keeps the order given.
std::vector<ArchiveEntry> unique(std::vector<ArchiveEntry> rows);

// Seconds between 1970-01-01 and 2001-01-01 (UTC), the epoch of listing times.
inline constexpr double referenceEpochOffset = referenceDateOffsetFromUnix;

}  // namespace ArchiveEngine
}  // namespace tessiva
