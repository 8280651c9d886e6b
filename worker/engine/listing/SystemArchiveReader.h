#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/EngineMember.h"
#include "protocol/FileDescriptor.h"
#include "protocol/UserText.h"

struct archive;
struct archive_entry;

namespace tessiva {

class ArchiveOutputBudget;

// The worker's one way of reading archives through libarchive: one archive file, or all
// volumes of a set as one stream. Walk the members with visit(); inside the body, stream
// the current member's data with transfer(). Lone compressed files (notes.txt.gz) are read
// in raw mode and yield one member named after the file (notes.txt), unless what they
// decompress to is a tar (a valid first header, or the zeros of an empty tar's end record).
//
// Needs setlocale(LC_ALL, "C.UTF-8") (or another UTF-8 locale) in the process, or libarchive
// gives no UTF-8 names. One thread at a time.
class SystemArchiveReader {
public:
    using Clock = std::chrono::steady_clock;
    // Receives each block of member data; may throw to stop the transfer.
    using Sink = std::function<void(const char* data, size_t size)>;

    static constexpr size_t blockSize = 131'072;
    static constexpr double reportInterval = 0.12;  // seconds between progress reports

    // Opens the archive (volumes, when given, are read in that order as one stream).
    // Throws EngineFailure with libarchive's text, "系统无法读取此格式" when it has none.
    SystemArchiveReader(const std::filesystem::path& archive, const std::optional<std::string>& password,
                        const std::vector<std::filesystem::path>& volumes = {});
    ~SystemArchiveReader();
    SystemArchiveReader(const SystemArchiveReader&) = delete;
    SystemArchiveReader& operator=(const SystemArchiveReader&) = delete;

    // Calls body once per member with a non-empty path, in archive order. A folder entry
    // whose cleaned path is empty (the archive root) is skipped. Checks for cancellation
    // before each entry. Failures of the body, clean() and the directory budget pass through.
    // Each member is made fresh for its call: the body may move its strings out.
    void visit(const std::function<void(EngineMember&)>& body);

    // Only inside visit's body, for the member just handed over: reads its data block by
    // block, debits budget (when given) before each block is passed on, and writes it to
    // the descriptor fd (when given; nothing is written otherwise). Returns the bytes read.
    int64_t transfer(std::optional<int> fd, ArchiveOutputBudget* budget);
    // The same, handing each block to sink instead of a descriptor.
    int64_t transfer(const Sink& sink, ArchiveOutputBudget* budget);

    // A progress report (label, consumed input bytes, total), at most one per 0.12 s.
    void report(const std::string& label);

    const std::filesystem::path& archive() const { return archive_; }
    bool raw() const { return raw_; }
    int64_t total() const { return total_; }
    const std::string& currentPath() const { return currentPath_; }
    // The libarchive read handle (format and filter queries, TAR revision).
    struct archive* handle() const {
        return handle_;
    }
    // When the last progress report was made; the distant past at first.
    Clock::time_point lastReport;

private:
    // The formats libarchive may choose from: every one, or for a lone compressed file the
    // tar and raw formats, or the raw format alone.
    enum class Formats { all, tarOrRaw, raw };
    void open(Formats formats, const std::optional<std::string>& password,
              const std::vector<std::filesystem::path>& volumes);
    int64_t pump(const Sink* sink, std::optional<int> fd, ArchiveOutputBudget* budget);
    [[noreturn]] void fail(UserText fallback) const;
    const char* utf8Name(struct archive_entry* entry, const char* (*utf8)(struct archive_entry*),
                         const char* (*plain)(struct archive_entry*)) const;

    std::filesystem::path archive_;
    FileDescriptor input_;  // the archive itself when it is read without volumes
    struct archive* handle_ = nullptr;
    bool raw_ = false;
    bool utf8Locale_ = false;  // the process's locale encodes names as UTF-8
    int64_t total_ = 0;
    std::string currentPath_;
    std::unique_ptr<char[]> buffer_;  // one data block, reused by every transfer
};

namespace ArchiveEngine {
// The extensions of a lone compressed stream ("gz", "gzip", "bz2", "bzip2", "xz", "lz", "lzma").
bool isStreamExtension(std::string_view lowerExtension);
}  // namespace ArchiveEngine

}  // namespace tessiva
