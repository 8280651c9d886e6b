/*
 * Turns the status text of bsdtar and 7zz into progress numbers, one read at a time. Each consumer
 * joins what it kept from earlier reads with the new bytes, returns the last usable number or
 * nothing, and keeps the tail for the next call, so reads must arrive in order. The tar side also
 * remembers a file number between lines, while the 7zz side needs only a few characters.
 */
#include "engine/tools/ToolProgress.h"

#include <charconv>
#include <limits>
#include <type_traits>
#include <vector>

#include "protocol/Utf8.h"

namespace tessiva {

namespace {

// A decimal integer as Int64/UInt64 parse it: an optional sign, then digits only.
template <typename Integer>
std::optional<Integer> parseDecimal(std::string_view text) {
    // std::from_chars accepts no leading plus sign, so it is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (std::is_unsigned_v<Integer> && text.front() == '-') return std::nullopt;
    if (text.front() == '-' && (text.size() == 1 || text[1] == '+' || text[1] == '-')) return std::nullopt;
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing text, as in "12x", leaves end short of the input, and a number too large for the
    // type sets error; both give nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<int64_t> TarCommandStatus::consume(std::string_view data, int64_t entries) {
    if (entries < 1 || data.empty()) return std::nullopt;
    std::string text = pendingText + lossyUtf8(data);

    std::vector<std::string_view> lines;
    std::string_view rest(text);
    for (size_t feed; (feed = rest.find('\n')) != std::string_view::npos;) {
        lines.push_back(rest.substr(0, feed));
        rest.remove_prefix(feed + 1);
    }
    // An overlong unfinished line keeps its end and loses its start, which bounds the memory held
    // between reads.
    std::string pending(lastCodePoints(rest, pendingLimit));

    std::optional<int64_t> result;
    for (const std::string_view line : lines) {
        if (line.starts_with("In: ")) {
            std::string_view words = line.substr(4);
            const size_t start = words.find_first_not_of(' ');
            if (start == std::string_view::npos) {
                fileCount.reset();
                continue;
            }
            words.remove_prefix(start);
            // "In: 3 files, ..." gives 3. A first word that is no number clears the count, so
            // "Current: " lines are skipped until the next good "In: " line.
            fileCount = parseDecimal<int64_t>(words.substr(0, words.find(' ')));
        } else if (line.starts_with("Current: ") && line.ends_with(" bytes)")) {
            if (!fileCount || *fileCount < 1 || *fileCount > entries) continue;
            // Searched from the right because the name itself may contain a parenthesis.
            const size_t open = line.rfind('(');
            if (open == std::string_view::npos) continue;
            const size_t begin = open + 1;
            const size_t end = line.size() - 7;
            if (begin > end) continue;
            std::vector<std::string_view> parts;
            std::string_view numbers = line.substr(begin, end - begin);
            while (!numbers.empty()) {
                const size_t slash = numbers.find('/');
                const std::string_view part = numbers.substr(0, slash);
                if (!part.empty()) parts.push_back(part);
                if (slash == std::string_view::npos) break;
                numbers.remove_prefix(slash + 1);
            }
            if (parts.size() != 2) continue;
            const auto done = parseDecimal<uint64_t>(parts[0]);
            const auto size = parseDecimal<uint64_t>(parts[1]);
            // A zero size would mean dividing by zero, so an empty file reports nothing.
            if (!done || !size || *size == 0 || *size < *done) continue;
            const double fraction = static_cast<double>(*done) / static_cast<double>(*size);
            // Files before the current one count in full: file 3 at 512 of 2048 bytes gives 2 *
            // 1000 + 250 = 2250.
            result = (*fileCount - 1) * unitsPerEntry +
                     static_cast<int64_t>(fraction * static_cast<double>(unitsPerEntry));
        }
    }
    pendingText = std::move(pending);
    return result;
}

std::optional<int64_t> SevenPercentStatus::consume(std::string_view data) {
    const std::string text = carry + lossyUtf8(data);
    std::optional<int64_t> result;
    // The last '%' with a digit right before it; the number is at most the three
    // digits that precede it, as the leftmost match of ([0-9]{1,3})% would take.
    for (size_t percent = text.rfind('%'); percent != std::string::npos && percent > 0;
         percent = text.rfind('%', percent - 1)) {
        size_t start = percent;
        while (start > 0 && percent - start < 3 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
        if (start == percent) continue;
        const auto value = parseDecimal<int64_t>(std::string_view(text).substr(start, percent - start));
        // A number above 100, as in "250%", gives nothing; the search does not fall back to an
        // older percentage.
        if (value && *value <= 100) result = value;
        break;
    }
    // The digits right before the kept characters go with them: the "0%" cut from "100%"
    // would read as 0 with the next read.
    size_t start = text.size() - lastCodePoints(text, carryLength).size();
    // Three more digits are enough, since a match takes at most three.
    for (size_t n = 0; n < carryLength && start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9'; ++n)
        --start;
    carry = text.substr(start);
    return result;
}

}  // namespace tessiva
