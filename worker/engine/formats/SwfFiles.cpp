/*
 * Reads the short header of a Flash file and presents the file as one uncompressed member. The
 * same header check serves listing and extraction. For extraction the signature picks one of three
 * ways to the output: a plain copy, a 7zz run, or an LZMA stream rebuilt on disk and read by
 * SystemArchiveReader. All three write to a file in a temporary folder and meet at one length
 * check, which has to pass before the file is published.
 */
#include "engine/formats/SwfFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/EngineErrors.h"
#include "engine/extraction/ArchiveOutputBudget.h"
#include "engine/extraction/ArchivePublish.h"
#include "engine/extraction/ArchiveQuarantine.h"
#include "engine/listing/SystemArchiveReader.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/InputFile.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"
#include "protocol/Uuid.h"
#include "protocol/WriteFully.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

// The first 8 bytes hold signature, version and length. In a ZWS file 4 bytes that are not used
// here follow, then 5 bytes of LZMA properties: 8 + 4 + 5 = 17.
constexpr size_t headerBytes = 17;
constexpr size_t chunkSize = 262'144;

struct SwfHeader {
    std::string signature;
    int64_t size = 0;    // the whole uncompressed file, header included
    std::string header;  // the bytes read, at most 17
};

[[noreturn]] void systemFailure(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

SwfHeader swfHeader(const fs::path& source) {
    const int fd = openInputFile(source).release();
    if (fd < 0) systemFailure(source.string());
    std::string bytes(headerBytes, '\0');
    size_t got = 0;
    // read may return less than asked, so it is repeated until 17 bytes or the end of the file. A
    // shorter file is not an error yet, as FWS and CWS need just 8.
    while (got < headerBytes) {
        const ssize_t n = ::read(fd, bytes.data() + got, headerBytes - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close can overwrite errno, so the value from read is kept for the message.
            const int error = errno;
            ::close(fd);
            errno = error;
            systemFailure(source.string());
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);

    SwfHeader header;
    header.header = bytes;
    if (got < 8) throw EngineFailure(userText("文件缺少有效的 SWF 文件头。"));
    for (int i = 0; i < 3; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            throw EngineFailure(userText("文件缺少有效的 SWF 文件头。"));
    header.signature = bytes.substr(0, 3);
    if (header.signature != "FWS" && header.signature != "CWS" && header.signature != "ZWS")
        throw EngineFailure(userText("文件缺少有效的 SWF 文件头。"));
    uint32_t length = 0;
    // The length is little-endian, so the loop starts at the highest byte: 10 27 00 00 in hex
    // gives 0x2710, or 10,000.
    for (int i = 7; i >= 4; --i) length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    header.size = length;
    // A length below 8 would make the body size in extractSWF negative, and a ZWS file without all
    // 17 bytes lacks its full properties.
    if (header.size < 8 || (header.signature == "ZWS" && got < headerBytes))
        throw EngineFailure(userText("SWF 文件头不完整。"));
    return header;
}

void writeAll(int fd, const char* data, size_t size) {
    if (const int error = writeFully(fd, data, size))
        throw std::system_error(error, std::generic_category(), "write");
}

// Streams everything readable from in to out, each chunk charged to budget first.
void copy(int in, int out, ArchiveOutputBudget& budget) {
    std::vector<char> buffer(chunkSize);
    for (;;) {
        Task::checkCancellation();
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            systemFailure("read");
        }
        if (n == 0) return;
        budget.debit(n);
        writeAll(out, buffer.data(), static_cast<size_t>(n));
    }
}

FileHandle openForReading(const fs::path& path) {
    FileHandle handle(openInputFile(path).release());
    if (!handle) systemFailure(path.string());
    return handle;
}

void closeChecked(FileHandle& handle) {
    const int fd = handle.release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) systemFailure("close");
}

// Lowest byte first: 1000 in 8 bytes is E8 03 followed by six zero bytes.
std::string littleEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace

std::string swfMemberName(const fs::path& source) {
    const std::string name = lastComponent(source.string());
    const size_t dot = name.rfind('.');
    // Just the last extension is cut: "a.b.swf" gives the stem "a.b". A name whose one dot comes
    // first, such as ".swf", is kept whole.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return stem + ".fws.swf";
}

std::vector<ArchiveEntry> listSWF(const fs::path& source) {
    const SwfHeader header = swfHeader(source);
    return {ArchiveEntry{swfMemberName(source), false, header.size, std::nullopt}};
}

std::vector<fs::path> extractSWF(const fs::path& source, const std::set<std::string>& chosen,
                                 const fs::path& destination) {
    const SwfHeader header = swfHeader(source);
    const std::string member = swfMemberName(source);
    if (!chosen.empty() && chosen != std::set<std::string>{member})
        throw EngineFailure(userText("选定的 SWF 条目不存在。"));

    ArchiveOutputBudget budget(source, destination);
    budget.begin(header.size, header.size);
    const fs::path work = temporary(destination);
    // Declared before the output handle, so on every exit the handle is destroyed first and the
    // folder is discarded after it.
    struct Discard {
        fs::path folder;
        ~Discard() { ArchiveStageReceipt::discard(folder); }
    } discard{work};
    const fs::path output = work / member;
    FileHandle out = freshHandle(output);

    if (header.signature == "CWS") {
        CommandOptions options;
        options.body = out.fd();
        options.budget = &budget;
        command(seven(), {"x", "-so", "-tSWFc", "--", source.string()}, options);
    } else if (header.signature == "FWS") {
        FileHandle in = openForReading(source);
        // An FWS file is already uncompressed, so it is copied whole, header included.
        copy(in.fd(), out.fd(), budget);
    } else {
        // The LZMA-alone form of the body: properties, uncompressed size, compressed data.
        const fs::path stream = work / (newUuid() + ".lzma");
        {
            // The inner scope ends before the reader opens the stream, so the file is complete and
            // closed by then.
            FileHandle lzma = freshHandle(stream);
            // The size covers the body without the 8 header bytes: a file length of 10,000 is
            // written as 9,992.
            const std::string prefix =
                header.header.substr(12, 5) + littleEndian(static_cast<uint64_t>(header.size - 8), 8);
            writeAll(lzma.fd(), prefix.data(), prefix.size());
            FileHandle in = openForReading(source);
            if (::lseek(in.fd(), static_cast<off_t>(headerBytes), SEEK_SET) < 0) systemFailure("seek");
            // The compressed copy has a budget of its own, so it does not use up the one for the
            // member.
            ArchiveOutputBudget streamBudget(source, destination);
            copy(in.fd(), lzma.fd(), streamBudget);
            closeChecked(lzma);
        }
        // These 8 bytes pass through neither copy nor transfer, so they are charged by hand.
        budget.debit(8);
        // Only the signature changes; version and length, bytes 3 to 7, are taken over.
        const std::string fws = "FWS" + header.header.substr(3, 5);
        writeAll(out.fd(), fws.data(), fws.size());
        SystemArchiveReader reader(stream, std::nullopt, {});
        int entries = 0;
        reader.visit([&](const EngineMember&) {
            if (++entries > 1) throw EngineFailure(userText("无效的 ZWS 数据流。"));
            reader.transfer(std::optional<int>(out.fd()), &budget);
        });
        if (entries == 0) throw EngineFailure(userText("ZWS 文件体为空。"));
    }

    // The offset is the count of bytes written by whichever branch ran, header included, as in
    // header.size.
    const off_t written = ::lseek(out.fd(), 0, SEEK_CUR);
    if (written != static_cast<off_t>(header.size))
        throw EngineFailure(userText("SWF 解压后的长度与文件头不符。"));
    closeChecked(out);

    Task::checkCancellation();
    // Applied while the file is still in the work folder, so it is done before publish puts the
    // file in place.
    ArchiveQuarantine(source).apply(output);
    return publish({output}, destination, true);
}

}  // namespace tessiva::ArchiveEngine
