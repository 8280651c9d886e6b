/*
 * Works out which files make up a multi-volume archive from the text 7zz prints about its first
 * volume, then checks them on disk. sourceVolumes resolves and checks the first volume, runs 7zz
 * and hands its output to volumesFromProperties. That cuts the header into property blocks, picks
 * a naming scheme by archive type and builds the volume paths. The list is returned only if the
 * file sizes add up to the reported total; a layout it does not recognise gives an empty list,
 * while a volume whose attributes cannot be read throws.
 */
#include "engine/listing/SourceVolumes.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/listing/ArchiveListing.h"
#include "engine/listing/SevenList.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "protocol/UserText.h"

namespace fs = std::filesystem;

namespace tessiva::ArchiveEngine {

namespace {

// std::from_chars accepts a leading minus but no plus, so one plus is dropped first. The whole
// value must be a number that fits: "+12" gives 12, while "12 KB", an empty value or an overflow
// gives nothing, the same as a missing key.
std::optional<int64_t> integer(const std::map<std::string, std::string>& fields, const std::string& key) {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    std::string_view text = it->second;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// U+000A..U+000D, U+0085, U+2028, U+2029 in UTF-8.
bool holdsLineBreak(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up are negative and would never equal 0xC2 or 0xE2
        // without this cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

// The format must take exactly one long long; "%03lld" with 7 gives "007".
std::string numbered(const char* format, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<long long>(value));
    return text;
}

// Always returns at least one part, the whole text when the separator is absent, so callers may
// use element 0 unchecked. The parts are views into text and must not outlive it.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
}

// The volumes of a RAR set named name.partN.rar: N's digits replaced by 1 ... count, at
// least as wide as N was written. Nothing when the name has no such part number.
std::optional<std::vector<fs::path>> partVolumes(const fs::path& first, int64_t count) {
    // Traced for set.part01.rar with a count of 3: digitsEnd is 10, digitsStart is 8 and width is
    // 2, giving part01, part02 and part03. With part1.rar the width is 1, so volume 10 simply
    // grows to part10.
    const std::string name = first.filename().string();
    const std::string lowered = asciiLowered(name);
    if (lowered.size() < 4 || lowered.compare(lowered.size() - 4, 4, ".rar") != 0) return std::nullopt;
    const size_t digitsEnd = name.size() - 4;
    size_t digitsStart = digitsEnd;
    while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9') --digitsStart;
    if (digitsStart == digitsEnd || digitsStart < 5 || lowered.compare(digitsStart - 5, 5, ".part") != 0)
        return std::nullopt;
    const int width = static_cast<int>(digitsEnd - digitsStart);
    std::vector<fs::path> volumes;
    for (int64_t i = 1; i <= count; ++i) {
        char digits[64];
        std::snprintf(digits, sizeof digits, "%0*lld", width, static_cast<long long>(i));
        volumes.push_back(first.parent_path() /
                          (name.substr(0, digitsStart) + digits + name.substr(digitsEnd)));
    }
    return volumes;
}

}  // namespace

std::map<std::string, std::string> propertyFields(std::string_view block) {
    if (size_t nested = block.find("\n----\n"); nested != std::string_view::npos)
        block = block.substr(0, nested);
    std::map<std::string, std::string> fields;
    for (std::string_view line : splitAt(block, "\n")) {
        const size_t separator = line.find(" = ");
        if (separator == std::string_view::npos) continue;
        auto [it, inserted] =
            fields.emplace(std::string(line.substr(0, separator)), std::string(line.substr(separator + 3)));
        // A repeated key leaves no way to tell which value counts, so the whole block is dropped;
        // volumesFromProperties then finds no fields and gives up.
        if (!inserted) return {};
    }
    return fields;
}

std::vector<fs::path> volumesFromProperties(const fs::path& first, std::string_view listing) {
    std::string_view header = listing;
    // The member table starts at the dashed line; cutting there keeps member properties from being
    // read as archive properties.
    if (size_t members = listing.find("\n----------"); members != std::string_view::npos)
        header = listing.substr(0, members);
    // Text before the first marker is not properties. Each further marker opens the block of an
    // archive nested in the previous one, so blocks[0] is the outermost.
    const size_t marker = header.find("\n--\n");
    if (marker == std::string_view::npos) return {};
    const std::vector<std::string_view> blocks = splitAt(header.substr(marker + 4), "\n--\n");
    const auto props = propertyFields(blocks[0]);

    const auto count = integer(props, "Volumes");
    if (props.empty() || !count || *count < 2 || *count > 999) return {};
    const auto total = integer(props, "Total Physical Size");
    if (!total) return {};

    const fs::path base = withoutExtension(first);
    std::optional<std::string> type;
    if (auto it = props.find("Type"); it != props.end()) type = asciiLowered(it->second);
    const std::string ext = lowerExtensionOf(first);

    std::vector<fs::path> volumes;
    if (type == "split" && ext == "001" && blocks.size() >= 2) {
        const auto inner = propertyFields(blocks[1]);
        const auto innerSize = integer(inner, "Physical Size");
        // The joined parts must be exactly one inner archive: its size equals the total, with no
        // tail bytes after it.
        if (!innerSize || *innerSize != *total || inner.count("Tail Size")) return {};
        for (int64_t i = 1; i <= *count; ++i) volumes.push_back(withExtension(base, numbered("%03lld", i)));
    } else if (type == "zip" && ext == "zip") {
        const auto index = integer(props, "Volume Index");
        // The index counts from zero and the .zip file comes last, so a count of 3 needs index 2
        // and gives z01, z02, zip. The limit of 100 keeps the numbers within z99.
        if (!index || *index != *count - 1 || *count > 100) return {};
        for (int64_t i = 1; i < *count; ++i) volumes.push_back(withExtension(base, numbered("z%02lld", i)));
        volumes.push_back(first);
    } else if (type == "rar" || type == "rar5") {
        auto multivolume = props.find("Multivolume");
        if (ext != "rar" || multivolume == props.end() || multivolume->second != "+") return {};
        if (auto parts = partVolumes(first, *count)) {
            volumes = std::move(*parts);
        } else {
            // Old-style names start at r00 after the .rar file: a count of 3 gives rar, r00, r01,
            // and 101 volumes end at r99.
            if (*count > 101) return {};
            volumes.push_back(first);
            for (int64_t i = 0; i < *count - 1; ++i)
                volumes.push_back(withExtension(base, numbered("r%02lld", i)));
        }
    } else {
        return {};
    }

    int64_t sum = 0;
    for (const fs::path& volume : volumes) {
        // lstat does not follow symbolic links, so a linked volume fails the regular-file test
        // below and yields an empty list.
        struct stat info {};
        if (::lstat(volume.c_str(), &info) != 0)
            throw EngineFailure(
                userText("无法读取分卷 %1$@：%2$@", volume.filename().string(), std::strerror(errno)));
        const auto size = static_cast<int64_t>(info.st_size);
        // Comparing with what remains keeps sum from passing total, so the addition cannot
        // overflow. For a total of 250 and sizes 100, 100 and 50, the remainders are 250, 150 and
        // 50.
        if (!S_ISREG(info.st_mode) || size < 1 || size > *total - sum) return {};
        sum += size;
    }
    if (sum != *total) return {};
    return volumes;
}

std::vector<fs::path> sourceVolumes(const fs::path& archive, const std::optional<std::string>& password) {
    const fs::path first = firstVolume(archive);
    requireArchiveFile(first);
    // The listing is parsed line by line, so a path holding a line break could add lines that read
    // as properties.
    if (holdsLineBreak(first.string())) return {};

    // This build's 7zz has no RAR handler, so it cannot tell a RAR set's volumes.
    if (looksLikeRar(first)) throw EngineFailure(userText(rarUnsupportedMessage));
    CommandOptions options;
    options.password = password;
    options.respectCancellation = true;
    // "-x!*" leaves the members out, as only archive properties are needed, and "--" ends the
    // switches so a path starting with a dash is still taken as a file name.
    return volumesFromProperties(
        first, command(seven(), {"l", "-slt", "-bd", "-sccUTF-8", "-x!*", "--", first.string()}, options));
}

}  // namespace tessiva::ArchiveEngine
