/*
 * Replaces the characters of a name that draw nothing or reorder text, and leaves every other name
 * alone. A first pass only looks for something to change, so a string is built only when the
 * result would differ. Both passes step through the name with the same decoder, so they agree on
 * where each code point starts and which surrogates are unpaired.
 */
#include "protocol/DisplayName.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tessiva {

namespace {

using Range = std::pair<char32_t, char32_t>;

// The general categories Cc and Cf, sorted and merged (Unicode 15: U+13439 to
// U+1343F joined Cf then).
constexpr Range drawnAsSpaceRanges[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool isSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at raw[i] and the units it takes; a lone surrogate is
// U+FFFD in one unit.
std::pair<char32_t, size_t> pointAt(std::u16string_view raw, size_t i) {
    const char16_t unit = raw[i];
    if (!isSurrogate(unit)) return {unit, 1};
    // A high and a low surrogate carry ten bits each: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (isHigh(unit) && i + 1 < raw.size() && isLow(raw[i + 1]))
        return {0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(raw[i + 1]) - 0xDC00), 2};
    return {0xFFFD, 1};
}

bool changes(std::u16string_view raw) {
    for (size_t i = 0; i < raw.size();) {
        const char16_t unit = raw[i];
        // Printable ASCII, the bulk of every name, is drawn as it is.
        if (unit >= 0x20 && unit < 0x7F) {
            ++i;
            continue;
        }
        const auto [point, length] = pointAt(raw, i);
        // A U+FFFD already in the name stays as it is; only one that stands for a lone surrogate
        // is a change.
        if (drawnAsSpace(point) || (point == 0xFFFD && isSurrogate(unit))) return true;
        i += length;
    }
    return false;
}

}  // namespace

bool drawnAsSpace(char32_t c) {
    // Finds the first range that starts after c, so only the one before it can hold c; this needs
    // the table sorted and without overlaps. For U+2010 the range before is 200B to 200F, which
    // ends too early, so the answer is false.
    const auto* after = std::upper_bound(std::begin(drawnAsSpaceRanges), std::end(drawnAsSpaceRanges), c,
                                         [](char32_t value, const Range& r) { return value < r.first; });
    if (after == std::begin(drawnAsSpaceRanges)) return false;
    return c <= std::prev(after)->second;
}

std::optional<std::u16string> drawnName(std::u16string_view raw) {
    if (!changes(raw)) return std::nullopt;
    std::u16string out;
    // No replacement is longer than what it replaces, so this is enough: U+E0001 shrinks from two
    // units to one space.
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        const auto [point, length] = pointAt(raw, i);
        if (drawnAsSpace(point))
            out.push_back(u' ');
        else if (point == 0xFFFD && isSurrogate(raw[i]))
            out.push_back(char16_t(0xFFFD));
        else
            out.append(raw.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace tessiva
