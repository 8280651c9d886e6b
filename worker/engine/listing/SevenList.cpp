/*
 * Obtains an archive's member list from 7zz's technical listing and turns each block of text into
 * an EngineMember. sevenList turns RAR files away by signature, runs the tool and hands its output
 * to parseSeven, which splits it into lines, gathers each block's fields and has memberOf build
 * one member per finished block. A single path budget and a single date cache serve the whole
 * pass, so the limits apply to the listing in total. Fields are views into the listing text, which
 * must stay alive until parsing ends. Malformed text throws EngineFailure, so no partial list is
 * returned.
 */
#include "engine/listing/SevenList.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <ctime>

#include "engine/core/EngineErrors.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/InputFile.h"
#include "protocol/ReferenceDate.h"
#include "protocol/UserText.h"

namespace fs = std::filesystem;

namespace tessiva::ArchiveEngine {

namespace {

struct Field {
    std::string_view key;
    std::string_view value;
};

// The fields of one member block, in the order given (a block has a few dozen at most).
class BlockFields {
public:
    // A key seen twice in one block is refused, since it suggests that a line break inside a name
    // has spilled into further fields or that two blocks have run together. The linear scan suits
    // the small blocks.
    void add(std::string_view key, std::string_view value) {
        for (const Field& field : fields_)
            if (field.key == key) throw EngineFailure(userText("归档条目不完整或文件名含有不支持的换行。"));
        fields_.push_back({key, value});
    }
    // Tells a missing field (null) from one that is present but empty. The pointer refers into
    // fields_, so it holds only until the next add or clear.
    const std::string_view* find(std::string_view key) const {
        for (const Field& field : fields_)
            if (field.key == key) return &field.value;
        return nullptr;
    }
    bool empty() const { return fields_.empty(); }
    void clear() { fields_.clear(); }

private:
    std::vector<Field> fields_;
};

// 7zz can print its password prompts into the same output as the listing; parseSeven skips these
// exact lines, which would otherwise fail for want of a separator.
bool isPrompt(std::string_view line) {
    return line == "Enter password:" || line == "Enter password (will not be echoed):";
}

// "yyyy-MM-dd HH:mm:ss" read as local time. Consecutive members usually share their minute,
// so the local-time conversion is made once per distinct minute.
class LocalDates {
public:
    // Only the first 19 characters count, so a fraction after the seconds is ignored. Text that is
    // shorter, misshapen or out of range gives nothing, and the member is then listed without a
    // time.
    std::optional<double> parse(std::string_view text) {
        if (text.size() < 19) return std::nullopt;
        text = text.substr(0, 19);
        static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
        for (size_t i = 0; i < shape.size(); ++i) {
            const bool digit = text[i] >= '0' && text[i] <= '9';
            if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
        }
        auto number = [&](size_t at, size_t length) {
            int value = 0;
            for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
            return value;
        };
        const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
        const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;

        // The key is the text up to the minute, "2024-05-01 12:34" for "2024-05-01 12:34:56". The
        // cached start is therefore taken at second 0, and the 56 is added after the lookup.
        const std::string_view minuteKey = text.substr(0, 16);
        if (!cachedValid_ || minuteKey != std::string_view(cachedKey_.data(), 16)) {
            std::tm parts{};
            parts.tm_year = year - 1900;
            parts.tm_mon = month - 1;
            parts.tm_mday = day;
            parts.tm_hour = hour;
            parts.tm_min = minute;
            parts.tm_sec = 0;
            // A negative value lets mktime decide whether daylight saving applied at that date.
            parts.tm_isdst = -1;
            const std::time_t start = std::mktime(&parts);
            // A day that does not exist in its month (February 30) is not a date.
            if (start == static_cast<std::time_t>(-1) || parts.tm_mday != day) {
                cachedValid_ = false;
                return std::nullopt;
            }
            std::memcpy(cachedKey_.data(), minuteKey.data(), 16);
            cachedStart_ = start;
            cachedValid_ = true;
        }
        return referenceDateFromUnix(static_cast<double>(cachedStart_ + second));
    }

private:
    std::array<char, 16> cachedKey_{};
    std::time_t cachedStart_ = 0;
    bool cachedValid_ = false;
};

// from_chars takes no leading "+", so one is removed first. Empty text, trailing characters,
// overflow and negative numbers all give nothing, which the member records as an unknown size.
std::optional<int64_t> parseSize(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// The eight hexadecimal digits of a "CRC" field; nothing for an empty or odd value.
std::optional<uint32_t> parseCrc(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Picks the Unix mode out of an attributes value: "D drwxr-xr-x" gives "drwxr-xr-x". A lone word
// is returned whole, and blank text gives an empty view.
std::string_view lastWord(std::string_view text) {
    size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return {};
    size_t start = text.find_last_of(' ', end);
    start = (start == std::string_view::npos) ? 0 : start + 1;
    return text.substr(start, end - start + 1);
}

// One member from its block; false when the block names the archive root as a folder.
bool memberOf(const BlockFields& fields, ArchiveDirectoryBudget& budget, LocalDates& dates,
              EngineMember& member) {
    const std::string_view* path = fields.find("Path");
    if (!path) throw EngineFailure(userText("归档条目缺少名称。"));
    const std::string_view raw = *path;
    // The path is charged as listed, before cleaning shortens it, so dropped "." and empty
    // components still count against the limits.
    budget.add(raw);
    std::string cleaned = clean(raw);

    const std::string_view* attributesField = fields.find("Attributes");
    const std::string_view attributes = attributesField ? *attributesField : std::string_view();
    std::string_view modeText;
    if (const std::string_view* mode = fields.find("Mode"))
        modeText = *mode;
    else
        modeText = lastWord(attributes);

    // Any one of four signs makes a folder. The trailing slash has to be looked for in the raw
    // path, because cleaning drops empty components and the slash with them.
    const std::string_view* folderField = fields.find("Folder");
    const bool folder = (folderField && *folderField == "+") || attributes.starts_with('D') ||
                        modeText.starts_with('d') || (!raw.empty() && raw.back() == '/');

    // A path such as "./" cleans to nothing: as a folder it is the archive root and is skipped, as
    // a file it has no usable name.
    if (cleaned.empty()) {
        if (folder) return false;
        throw EngineFailure(userText("归档含有空文件名。"));
    }

    const std::string_view* hardLink = fields.find("Hard Link");
    const std::string_view* symbolicLink = fields.find("Symbolic Link");
    using Kind = EngineMember::Kind;
    // The order decides: link signs outrank the folder sign, and a hard link outranks a symbolic
    // one. The link target further down is chosen with the same hard-link preference.
    Kind kind;
    if (hardLink && !hardLink->empty()) {
        kind = Kind::hard;
    } else if (modeText.starts_with('l')) {
        kind = Kind::symbolic;
    } else if (symbolicLink && !symbolicLink->empty()) {
        kind = Kind::symbolic;
    } else if (folder) {
        kind = Kind::directory;
    } else if (modeText.size() < 10) {
        // Too short for a full mode such as "-rw-r--r--", for example a bare "A" from the
        // attributes, so its first letter says nothing about special files.
        kind = Kind::file;
    } else {
        const char type = modeText.front();
        kind = (type == 'b' || type == 'c' || type == 'p' || type == 's') ? Kind::special : Kind::file;
    }

    std::optional<double> modified;
    if (const std::string_view* text = fields.find("Modified")) modified = dates.parse(*text);

    const std::string_view* sizeField = fields.find("Size");
    const std::optional<int64_t> size = sizeField ? parseSize(*sizeField) : std::nullopt;

    // Only executability is carried over: "-rwxr-xr-x" gives 0755 and "-rw-r--r--" stays 0644, as
    // does a member without a full mode.
    int mode = 0644;
    if (modeText.size() >= 10 && modeText.substr(1).find('x') != std::string_view::npos) mode = 0755;

    std::optional<std::string> link;
    if (hardLink && !hardLink->empty())
        link = std::string(*hardLink);
    else if (symbolicLink && !symbolicLink->empty())
        link = std::string(*symbolicLink);

    member.row.path = std::move(cleaned);
    member.row.isDirectory = folder;
    member.row.size = size.value_or(0);
    member.row.modified = modified;
    member.kind = kind;
    member.link = std::move(link);
    member.mode = mode;
    member.rawPath = std::string(raw);
    // Keeps an unknown size apart from a real zero, since row.size is 0 in both cases.
    member.sizeKnown = size.has_value();
    member.crc = std::nullopt;
    if (const std::string_view* crcField = fields.find("CRC")) member.crc = parseCrc(*crcField);
    return true;
}

}  // namespace

std::vector<EngineMember> parseSeven(std::string_view text) {
    ArchiveDirectoryBudget budget;
    LocalDates dates;
    std::vector<EngineMember> members;
    BlockFields fields;

    // Does nothing without fields, so blank lines at the start and the closing call at the end add
    // no member. Clearing afterwards keeps one block's keys from clashing with the next.
    auto finishBlock = [&]() {
        if (fields.empty()) return;
        EngineMember member;
        if (memberOf(fields, budget, dates, member)) members.push_back(std::move(member));
        fields.clear();
    };

    size_t position = 0;
    bool previousEmpty = false;  // two consecutive line feeds end a block
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        // The last line may lack a line feed; position then passes the end and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(position, end - position);
        position = end + 1;

        if (line.empty()) {
            if (!previousEmpty) finishBlock();
            previousEmpty = true;
            continue;
        }
        previousEmpty = false;
        if (isPrompt(line)) continue;
        // Splits at the first separator, so "Path = a = b.txt" keeps "a = b.txt" as its value. A
        // line without one, such as the tail of a name holding a line break, fails the whole
        // listing.
        const size_t separator = line.find(" = ");
        if (separator == std::string_view::npos)
            throw EngineFailure(userText("无法可靠识别这个归档的文件名。"));
        fields.add(line.substr(0, separator), line.substr(separator + 3));
    }
    // The last block need not be followed by an empty line.
    finishBlock();
    return members;
}

bool looksLikeRar(const fs::path& path) {
    // release() hands the descriptor over, so this function must close it itself. A file that
    // cannot be opened counts as not RAR, which leaves sevenList to go on to 7zz.
    const int fd = openInputFile(path).release();
    if (fd < 0) return false;
    std::array<char, 8> head{};
    ssize_t got = 0;
    // A read may return fewer bytes than asked or be interrupted, so it repeats until seven bytes
    // are in or the file ends.
    while (got < 7) {
        const ssize_t n = ::read(fd, head.data() + got, 7 - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (got < 7) return false;
    // Both signatures share six bytes; the seventh is 0x00 for the older format and 0x01 for RAR
    // 5.
    return std::memcmp(head.data(), "Rar!\x1a\x07", 6) == 0 && (head[6] == 0x00 || head[6] == 0x01);
}

std::vector<EngineMember> sevenList(const fs::path& archive, const std::optional<std::string>& password) {
    // Without a RAR handler 7zz either fails or, for a RAR split into .001 parts, lists the
    // joined file as one member: neither is the archive's listing.
    if (looksLikeRar(archive)) throw EngineFailure(userText(rarUnsupportedMessage));
    // The switches serve the parser: -slt gives the "Key = value" blocks, -ba leaves out banner
    // lines it would refuse, and -sccUTF-8 fixes the encoding of names. "--" ends the switches, so
    // an archive name starting with "-" is still read as a name.
    CommandOptions options;
    options.password = password;
    options.respectCancellation = true;
    return parseSeven(
        command(seven(), {"l", "-ba", "-slt", "-bd", "-sccUTF-8", "--", archive.string()}, options));
}

}  // namespace tessiva::ArchiveEngine
