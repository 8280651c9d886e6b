#include "engine/listing/SystemArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/ArchiveEngineContexts.h"
#include "engine/core/EngineErrors.h"
#include "engine/core/FailureWording.h"
#include "engine/core/FileNames.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenZipDirectory.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/Cancellation.h"
#include "protocol/InputFile.h"
#include "protocol/ReferenceDate.h"
#include "protocol/UserText.h"
#include "protocol/Utf8.h"
#include "protocol/WriteFully.h"

namespace fs = std::filesystem;

namespace tessiva {

namespace {

int64_t fileSize(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<int64_t>(info.st_size);
}

[[noreturn]] void unreadable(const fs::path& path) {
    const int error = errno;
    throw EngineFailure(userText("无法读取 %1$@：%2$@", path.filename().string(), std::strerror(error)));
}

// libarchive's text for the last failure, or the fallback; a password failure in the
// library's own words becomes the one password message the application acts on.
EngineFailure libraryFailure(struct archive* handle, UserText fallback) {
    const char* text = handle ? archive_error_string(handle) : nullptr;
    if (!text || !*text) return EngineFailure(std::move(fallback));
    if (ArchiveEngine::isPasswordFailure(text))
        return EngineFailure(userText(ArchiveEngine::passwordFailureMessage));
    if (auto known = ArchiveEngine::recognisedToolText(text)) return EngineFailure(std::move(*known));
    return EngineFailure(std::string(text));
}

constexpr size_t tarBlock = 512;
constexpr size_t tarRecord = 10240;  // twenty blocks: the record a tar writer pads its end to

void writeAll(int fd, const char* data, size_t size) {
    if (const int error = writeFully(fd, data, size))
        throw EngineFailure(userText("无法写入解压文件：%@", std::strerror(error)));
}

// What the first decompressed bytes of a lone compressed file hold.
enum class StreamContent { tar, emptyTar, single };

// A tar header block: its checksum field, read as octal, equals the sum of the block's bytes
// with that field counted as spaces (unsigned bytes, or signed ones as old tars wrote it).
bool isTarHeader(const unsigned char* block) {
    constexpr size_t field = 148, fieldSize = 8;
    size_t at = field;
    while (at < field + fieldSize && (block[at] == ' ' || block[at] == '\t')) ++at;
    if (at == field + fieldSize || block[at] < '0' || block[at] > '7') return false;
    int64_t stored = 0;
    for (; at < field + fieldSize && block[at] >= '0' && block[at] <= '7'; ++at)
        stored = stored * 8 + (block[at] - '0');
    for (; at < field + fieldSize; ++at)
        if (block[at] != ' ' && block[at] != '\0') return false;
    int64_t unsignedSum = 0, signedSum = 0;
    for (size_t i = 0; i < tarBlock; ++i) {
        const bool inField = i >= field && i < field + fieldSize;
        unsignedSum += inField ? ' ' : block[i];
        signedSum += inField ? ' ' : static_cast<signed char>(block[i]);
    }
    return stored == unsignedSum || stored == signedSum;
}

// libarchive's tar reader takes a leading zero block for the end of an empty tar, so a
// compressed disk image that starts with zeros would read as an empty archive. Look at the
// decompressed start first: a tar starts with a valid header; an empty tar is nothing but
// zeros, from one block to the end of one record. Everything else is a single stream.
StreamContent classify(struct archive* probe) {
    struct archive_entry* entry = nullptr;
    if (archive_read_next_header(probe, &entry) != ARCHIVE_OK) return StreamContent::single;
    std::vector<unsigned char> head(tarRecord + 1);
    size_t got = 0;
    while (got < head.size()) {
        const la_ssize_t n = archive_read_data(probe, head.data() + got, head.size() - got);
        // A stream that cannot be read this far is damaged: reading it as one stream reports
        // the decompressor's own failure.
        if (n < 0) return StreamContent::single;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got >= tarBlock && isTarHeader(head.data())) return StreamContent::tar;
    const bool zeros = std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(got),
                                   [](unsigned char byte) { return byte == 0; });
    if (zeros && got >= tarBlock && got <= tarRecord) return StreamContent::emptyTar;
    return StreamContent::single;
}

}  // namespace

namespace ArchiveEngine {
bool isStreamExtension(std::string_view lowerExtension) {
    static constexpr std::array<std::string_view, 7> streams = {"gz", "gzip", "bz2", "bzip2",
                                                                "xz", "lz",   "lzma"};
    return std::find(streams.begin(), streams.end(), lowerExtension) != streams.end();
}
}  // namespace ArchiveEngine

SystemArchiveReader::SystemArchiveReader(const fs::path& archive, const std::optional<std::string>& password,
                                         const std::vector<fs::path>& volumes)
    // A year before the clock's own start: far enough back that the first report is always
    // made, near enough that "now - lastReport" cannot overflow.
    : lastReport(Clock::time_point{} - std::chrono::hours(24 * 365)), archive_(archive) {
    // The library opens by name with a plain open(), which waits forever for a FIFO's
    // writer: the archive is opened here, and every volume is examined the same way first.
    if (volumes.empty()) {
        input_ = openInputFile(archive);
        if (!input_) unreadable(archive);
        total_ = fileSize(archive);
    } else {
        for (const fs::path& volume : volumes) {
            if (!openInputFile(volume)) unreadable(volume);
            total_ += fileSize(volume);
        }
    }

    const char* codeset = nl_langinfo(CODESET);
    utf8Locale_ = codeset && std::strcmp(codeset, "UTF-8") == 0;

    const std::string name = archive.filename().string();
    raw_ = ArchiveEngine::isStreamExtension(ArchiveEngine::lowerExtensionOf(name)) &&
           ArchiveEngine::lowerExtensionOf(ArchiveEngine::nameWithoutExtension(name)) != "tar";

    Formats formats = raw_ ? Formats::tarOrRaw : Formats::all;
    if (raw_) {
        open(Formats::raw, password, volumes);
        // An uncompressed file keeps both formats: reading it says it has no compression.
        bool single = false;
        try {
            single = archive_filter_code(handle_, 0) != ARCHIVE_FILTER_NONE &&
                     classify(handle_) == StreamContent::single;
        } catch (...) {
            archive_read_free(handle_);
            handle_ = nullptr;
            throw;
        }
        archive_read_free(handle_);
        handle_ = nullptr;
        // Only the raw format for a single stream, or the tar reader would claim its zeros.
        if (single) formats = Formats::raw;
    }
    // libarchive sizes its 7z tables from the header's counts before reading what they count:
    // a header that claims more than it can hold is refused here, in the words the library uses
    // for a header it cannot read, before the library reserves memory for the claim.
    if (formats == Formats::all && volumes.empty() && ArchiveEngine::sevenZipHeaderOverclaims(input_.fd()))
        throw EngineFailure("Damaged 7-Zip archive");
    open(formats, password, volumes);
}

void SystemArchiveReader::open(Formats formats, const std::optional<std::string>& password,
                               const std::vector<fs::path>& volumes) {
    handle_ = archive_read_new();
    if (!handle_) throw EngineFailure(userText("系统归档读取器无法启动。"));

    archive_read_support_filter_all(handle_);
    if (formats == Formats::all) {
        archive_read_support_format_all(handle_);
    } else {
        if (formats == Formats::tarOrRaw) archive_read_support_format_tar(handle_);
        archive_read_support_format_raw(handle_);
    }
    if (password && !password->empty()) archive_read_add_passphrase(handle_, password->c_str());

    int result;
    if (!volumes.empty()) {
        std::vector<std::string> copies;
        copies.reserve(volumes.size());
        for (const fs::path& volume : volumes) copies.push_back(volume.string());
        std::vector<const char*> names;
        names.reserve(copies.size() + 1);
        for (const std::string& copy : copies) names.push_back(copy.c_str());
        names.push_back(nullptr);
        result = archive_read_open_filenames(handle_, names.data(), 65536);
    } else if (::lseek(input_.fd(), 0, SEEK_SET) != 0) {
        result = ARCHIVE_FATAL;
    } else {
        result = archive_read_open_fd(handle_, input_.fd(), 65536);
    }
    if (result != ARCHIVE_OK) {
        EngineFailure failure = libraryFailure(handle_, userText("系统无法读取此格式"));
        archive_read_free(handle_);
        handle_ = nullptr;
        throw failure;
    }
}

SystemArchiveReader::~SystemArchiveReader() {
    if (handle_) archive_read_free(handle_);
}

const char* SystemArchiveReader::utf8Name(struct archive_entry* entry,
                                          const char* (*utf8)(struct archive_entry*),
                                          const char* (*plain)(struct archive_entry*)) const {
    // Under a UTF-8 locale the plain name already is UTF-8 (checked by the caller), and
    // asking for it skips libarchive's conversion through wide characters, which costs
    // more than reading a ZIP's directory. Elsewhere the UTF-8 form comes first.
    const char* name = utf8Locale_ ? plain(entry) : utf8(entry);
    if (!name) name = utf8Locale_ ? utf8(entry) : plain(entry);
    return name;
}

void SystemArchiveReader::fail(UserText fallback) const {
    throw libraryFailure(handle_, std::move(fallback));
}

void SystemArchiveReader::visit(const std::function<void(EngineMember&)>& body) {
    ArchiveDirectoryBudget budget;
    Task::checkCancellation();
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int result = archive_read_next_header(handle_, &entry);
        if (result == ARCHIVE_EOF) return;
        if (result != ARCHIVE_OK || !entry) fail(userText("读取归档失败。"));

        const char* stored = utf8Name(entry, archive_entry_pathname_utf8, archive_entry_pathname);
        if (!stored || !isValidUtf8(stored))
            throw EngineFailure(userText("归档条目使用了当前无法识别的文件名编码。"));
        std::string_view name = stored;
        std::string streamName;
        if (raw_ && archive_format(handle_) == ARCHIVE_FORMAT_RAW && name == "data") {
            // A bare stream has no name of its own: it is the file's name without the
            // extension of each compression layer (notes.txt.gz -> notes.txt).
            streamName = archive_.filename().string();
            const int layers = std::max(1, archive_filter_count(handle_) - 1);
            for (int layer = 0; layer < layers; ++layer)
                if (ArchiveEngine::isStreamExtension(ArchiveEngine::lowerExtensionOf(streamName)))
                    streamName = ArchiveEngine::nameWithoutExtension(streamName);
            name = streamName;
        }

        budget.add(name);
        std::string path = ArchiveEngine::clean(name);

        if (raw_ && archive_filter_code(handle_, 0) == ARCHIVE_FILTER_NONE)
            throw EngineFailure(userText("文件没有有效的压缩流。"));

        currentPath_ = path;
        report(path);

        const mode_t type = archive_entry_filetype(entry);
        if (path.empty()) {
            if (type == AE_IFDIR) {
                Task::checkCancellation();
                continue;
            }
            throw EngineFailure(userText("归档含有空文件名。"));
        }

        const char* hardLink = utf8Name(entry, archive_entry_hardlink_utf8, archive_entry_hardlink);
        const char* symbolicLink = utf8Name(entry, archive_entry_symlink_utf8, archive_entry_symlink);

        EngineMember member;
        using Kind = EngineMember::Kind;
        if (hardLink)
            member.kind = Kind::hard;
        else if (type == AE_IFLNK)
            member.kind = Kind::symbolic;
        else if (type == AE_IFDIR)
            member.kind = Kind::directory;
        else if (type == AE_IFREG || type == 0)
            member.kind = Kind::file;
        else
            member.kind = Kind::special;
        if (hardLink)
            member.link = std::string(hardLink);
        else if (symbolicLink)
            member.link = std::string(symbolicLink);

        member.row.path = std::move(path);
        member.row.isDirectory = member.kind == Kind::directory;
        member.row.size = std::max<int64_t>(0, archive_entry_size(entry));
        if (archive_entry_mtime_is_set(entry))
            member.row.modified = referenceDateFromUnix(static_cast<double>(archive_entry_mtime(entry)));
        member.mode = static_cast<int>(archive_entry_perm(entry));
        member.rawPath = stored;

        body(member);
        Task::checkCancellation();
    }
}

int64_t SystemArchiveReader::pump(const Sink* sink, std::optional<int> fd, ArchiveOutputBudget* budget) {
    Task::checkCancellation();
    if (!buffer_) buffer_.reset(new char[blockSize]);
    char* const buffer = buffer_.get();
    int64_t count = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(handle_, buffer, blockSize);
        if (n == 0) return count;
        if (n < 0) fail(userText("读取归档失败。"));
        if (budget) budget->debit(static_cast<int64_t>(n));
        if (fd) writeAll(*fd, buffer, static_cast<size_t>(n));
        if (sink) (*sink)(buffer, static_cast<size_t>(n));
        count += n;
        report(currentPath_);
        Task::checkCancellation();
    }
}

int64_t SystemArchiveReader::transfer(std::optional<int> fd, ArchiveOutputBudget* budget) {
    return pump(nullptr, fd, budget);
}

int64_t SystemArchiveReader::transfer(const Sink& sink, ArchiveOutputBudget* budget) {
    return pump(&sink, std::nullopt, budget);
}

void SystemArchiveReader::report(const std::string& label) {
    // The clock first: it is far cheaper than looking up the bound callback per entry.
    const Clock::time_point now = Clock::now();
    if (now - lastReport <= std::chrono::duration<double>(reportInterval)) return;
    auto callback = ArchiveEngine::progress();
    if (!callback || !*callback) return;
    lastReport = now;
    const int64_t consumed = archive_filter_bytes(handle_, -1);
    (*callback)(label, std::min(std::max<int64_t>(consumed, 0), total_), total_);
}

}  // namespace tessiva
