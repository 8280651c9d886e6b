/*
 * Turns an error message into the text of a failure reply, with the password hidden and the length
 * bounded. failureReply is the main path: failureText masks the message and then cuts it, and the
 * same two steps are applied to the arguments of the user text if there is one. The cut goes
 * through prefixCharacters, which decodes one code point at a time, classes it with kindOf and
 * decides whether a new character begins there. The range tables behind that decision are built on
 * first use and only read afterwards.
 */
#include "loop/FailureText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "loop/ArchiveWorker.h"
#include "protocol/UserText.h"
#include "protocol/Utf8.h"

namespace tessiva::ArchiveWorker {

// Copies the stretch before each hit, then the mask, and resumes after the hit, so matches never
// overlap and the mask itself is not searched. With password "aa", "aaab" becomes "•••ab".
std::string maskPassword(std::string_view text, std::string_view password) {
    // Needed for termination too: an empty needle is found at start every time, so the loop below
    // would never advance.
    if (password.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (true) {
        size_t hit = text.find(password, start);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(start, hit - start));
        out.append(passwordMask);
        start = hit + password.size();
    }
    // The tail after the last hit, or the whole text when there was none.
    out.append(text.substr(start));
    return out;
}

namespace {

using Range = std::pair<char32_t, char32_t>;

// Sorts and merges a range table once, for binary search.
std::vector<Range> prepared(std::initializer_list<Range> ranges) {
    // The ranges may be listed in any order, but merging looks only at the last merged range and
    // inTable searches by start, so both need them sorted.
    std::vector<Range> table(ranges);
    std::sort(table.begin(), table.end());
    std::vector<Range> merged;
    for (const Range& r : table) {
        // The + 1 also joins ranges that merely touch: 1–3 and 4–6 become 1–6. Taking the larger
        // end keeps a range that encloses the next one, so 1–9 followed by 2–3 stays 1–9.
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

// Expects a table from prepared: sorted and without overlaps, so the last range starting at or
// before c is the only one that can hold it. For 0x0370 in marks the search stops at 0x0483, steps
// back to 0x0300–0x036F and answers false, as c lies past its end.
bool inTable(const std::vector<Range>& table, char32_t c) {
    auto it = std::upper_bound(table.begin(), table.end(), c,
                               [](char32_t value, const Range& r) { return value < r.first; });
    // No range starts at or before c, so there is nothing to step back to.
    if (it == table.begin()) return false;
    --it;
    return c >= it->first && c <= it->second;
}

// Code points that never start a character of their own: combining marks,
// spacing vowel signs, variation selectors, emoji modifiers, tag characters.
const std::vector<Range>& marks() {
    static const std::vector<Range> table = prepared({
        {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
        {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x064B, 0x065F},   {0x0670, 0x0670},
        {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0711, 0x0711},
        {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x07EB, 0x07F3},   {0x07FD, 0x07FD},   {0x0816, 0x0819},
        {0x081B, 0x0823},   {0x0825, 0x0827},   {0x0829, 0x082D},   {0x0859, 0x085B},   {0x0898, 0x089F},
        {0x08CA, 0x08E1},   {0x08E3, 0x0903},   {0x093A, 0x093C},   {0x093E, 0x094F},   {0x0951, 0x0957},
        {0x0962, 0x0963},   {0x0981, 0x0983},   {0x09BC, 0x09BC},   {0x09BE, 0x09C4},   {0x09C7, 0x09C8},
        {0x09CB, 0x09CD},   {0x09D7, 0x09D7},   {0x09E2, 0x09E3},   {0x09FE, 0x09FE},   {0x0A01, 0x0A03},
        {0x0A3C, 0x0A3C},   {0x0A3E, 0x0A51},   {0x0A70, 0x0A71},   {0x0A75, 0x0A75},   {0x0A81, 0x0A83},
        {0x0ABC, 0x0ABC},   {0x0ABE, 0x0ACD},   {0x0AE2, 0x0AE3},   {0x0AFA, 0x0AFF},   {0x0B01, 0x0B03},
        {0x0B3C, 0x0B3C},   {0x0B3E, 0x0B4D},   {0x0B55, 0x0B57},   {0x0B62, 0x0B63},   {0x0B82, 0x0B82},
        {0x0BBE, 0x0BCD},   {0x0BD7, 0x0BD7},   {0x0C00, 0x0C04},   {0x0C3C, 0x0C3C},   {0x0C3E, 0x0C56},
        {0x0C62, 0x0C63},   {0x0C81, 0x0C83},   {0x0CBC, 0x0CBC},   {0x0CBE, 0x0CD6},   {0x0CE2, 0x0CE3},
        {0x0D00, 0x0D03},   {0x0D3B, 0x0D3C},   {0x0D3E, 0x0D4D},   {0x0D57, 0x0D57},   {0x0D62, 0x0D63},
        {0x0D81, 0x0D83},   {0x0DCA, 0x0DCA},   {0x0DCF, 0x0DDF},   {0x0DF2, 0x0DF3},   {0x0E31, 0x0E31},
        {0x0E33, 0x0E3A},   {0x0E47, 0x0E4E},   {0x0EB1, 0x0EB1},   {0x0EB3, 0x0EBC},   {0x0EC8, 0x0ECE},
        {0x0F18, 0x0F19},   {0x0F35, 0x0F35},   {0x0F37, 0x0F37},   {0x0F39, 0x0F39},   {0x0F3E, 0x0F3F},
        {0x0F71, 0x0F84},   {0x0F86, 0x0F87},   {0x0F8D, 0x0FBC},   {0x0FC6, 0x0FC6},   {0x102B, 0x103E},
        {0x1056, 0x1059},   {0x105E, 0x1060},   {0x1071, 0x1074},   {0x1082, 0x1086},   {0x108D, 0x108D},
        {0x109D, 0x109D},   {0x135D, 0x135F},   {0x1712, 0x1714},   {0x1732, 0x1733},   {0x1752, 0x1753},
        {0x1772, 0x1773},   {0x17B4, 0x17D3},   {0x17DD, 0x17DD},   {0x180B, 0x180D},   {0x180F, 0x180F},
        {0x1885, 0x1886},   {0x18A9, 0x18A9},   {0x1920, 0x192B},   {0x1930, 0x193B},   {0x1A17, 0x1A1B},
        {0x1A55, 0x1A7F},   {0x1AB0, 0x1ACE},   {0x1B00, 0x1B04},   {0x1B34, 0x1B44},   {0x1B6B, 0x1B73},
        {0x1B80, 0x1B82},   {0x1BA1, 0x1BAD},   {0x1BE6, 0x1BF3},   {0x1C24, 0x1C37},   {0x1CD0, 0x1CD2},
        {0x1CD4, 0x1CE8},   {0x1CED, 0x1CED},   {0x1CF4, 0x1CF4},   {0x1CF7, 0x1CF9},   {0x1DC0, 0x1DFF},
        {0x200C, 0x200C},   {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},   {0x2D7F, 0x2D7F},   {0x2DE0, 0x2DFF},
        {0x302A, 0x302F},   {0x3099, 0x309A},   {0xA66F, 0xA672},   {0xA674, 0xA67D},   {0xA69E, 0xA69F},
        {0xA6F0, 0xA6F1},   {0xA802, 0xA802},   {0xA806, 0xA806},   {0xA80B, 0xA80B},   {0xA823, 0xA827},
        {0xA82C, 0xA82C},   {0xA880, 0xA881},   {0xA8B4, 0xA8C5},   {0xA8E0, 0xA8F1},   {0xA8FF, 0xA8FF},
        {0xA926, 0xA92D},   {0xA947, 0xA953},   {0xA980, 0xA983},   {0xA9B3, 0xA9C0},   {0xA9E5, 0xA9E5},
        {0xAA29, 0xAA36},   {0xAA43, 0xAA43},   {0xAA4C, 0xAA4D},   {0xAA7C, 0xAA7C},   {0xAAB0, 0xAAB0},
        {0xAAB2, 0xAAB4},   {0xAAB7, 0xAAB8},   {0xAABE, 0xAABF},   {0xAAC1, 0xAAC1},   {0xAAEB, 0xAAEF},
        {0xAAF5, 0xAAF6},   {0xABE3, 0xABEA},   {0xABEC, 0xABED},   {0xFB1E, 0xFB1E},   {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F},   {0xFF9E, 0xFF9F},   {0x101FD, 0x101FD}, {0x102E0, 0x102E0}, {0x10376, 0x1037A},
        {0x10A01, 0x10A0F}, {0x10A38, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC},
        {0x10F46, 0x10F50}, {0x11000, 0x11002}, {0x11038, 0x11046}, {0x1107F, 0x11082}, {0x110B0, 0x110BA},
        {0x11100, 0x11102}, {0x11127, 0x11134}, {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0x1D17B, 0x1D182},
        {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A},
        {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    });
    return table;
}

// Format and control characters that always stand alone.
const std::vector<Range>& controls() {
    static const std::vector<Range> table = prepared({
        {0x0000, 0x0009},   {0x000B, 0x000C},   {0x000E, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},
        {0x061C, 0x061C},   {0x180E, 0x180E},   {0x200B, 0x200B},   {0x200E, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE001F}, {0xE0080, 0xE00FF}, {0xE01F0, 0xE0FFF},
    });
    return table;
}

// Pictographs that join into one emoji through U+200D.
const std::vector<Range>& pictographs() {
    static const std::vector<Range> table = prepared({
        {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
        {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x2328, 0x2328},
        {0x2388, 0x2388},   {0x23CF, 0x23CF},   {0x23E9, 0x23F3},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},
        {0x25AA, 0x25AB},   {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FE},   {0x2600, 0x2605},
        {0x2607, 0x2612},   {0x2614, 0x2685},   {0x2690, 0x2705},   {0x2708, 0x2712},   {0x2714, 0x2714},
        {0x2716, 0x2716},   {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2728, 0x2728},   {0x2733, 0x2734},
        {0x2744, 0x2744},   {0x2747, 0x2747},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
        {0x2757, 0x2757},   {0x2763, 0x2767},   {0x2795, 0x2797},   {0x27A1, 0x27A1},   {0x27B0, 0x27B0},
        {0x27BF, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
        {0x2B55, 0x2B55},   {0x3030, 0x3030},   {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},
        {0x1F000, 0x1F0FF}, {0x1F10D, 0x1F10F}, {0x1F12F, 0x1F12F}, {0x1F16C, 0x1F171}, {0x1F17E, 0x1F17F},
        {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1AD, 0x1F1E5}, {0x1F201, 0x1F20F}, {0x1F21A, 0x1F21A},
        {0x1F22F, 0x1F22F}, {0x1F232, 0x1F23A}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F3FA}, {0x1F400, 0x1F53D},
        {0x1F546, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D5, 0x1F7FF}, {0x1F80C, 0x1F80F},
        {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8FF}, {0x1F90C, 0x1F93A},
        {0x1F93C, 0x1F945}, {0x1F947, 0x1FAFF}, {0x1FC00, 0x1FFFD},
    });
    return table;
}

// The classes the boundary rules in prefixCharacters compare in pairs. Pictographs have no class
// of their own, because that property is tracked beside the kind.
enum class Kind { Other, CR, LF, Control, Mark, ZWJ, Regional, L, V, T, LV, LVT };

// Lies above 0x10FFFF, the last Unicode code point, so no decoded character can equal it.
constexpr char32_t invalidByte = 0xFFFFFFFF;

// Gives each code point exactly one kind, the first test that matches. CR and LF must come before
// the ASCII line, which would otherwise class them as Control and split a CR LF pair.
Kind kindOf(char32_t c) {
    if (c == invalidByte) return Kind::Control;  // a stray byte stands alone
    if (c == U'\r') return Kind::CR;
    if (c == U'\n') return Kind::LF;
    if (c == 0x200D) return Kind::ZWJ;
    if (c >= 0x1F1E6 && c <= 0x1F1FF) return Kind::Regional;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Kind::L;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Kind::V;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Kind::T;
    // Precomposed syllables come in blocks of 28, the first of each having no final consonant:
    // 0xAC00 and 0xAC1C are LV, while 0xAC01 to 0xAC1B are LVT.
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Kind::LV : Kind::LVT;
    // Settles the rest of ASCII without searching the tables.
    if (c < 0x80) return c < 0x20 || c == 0x7F ? Kind::Control : Kind::Other;
    if (inTable(controls(), c)) return Kind::Control;
    if (inTable(marks(), c)) return Kind::Mark;
    return Kind::Other;
}

// The code point at text[i] and its length; a malformed sequence is one byte.
std::pair<char32_t, size_t> decode(std::string_view text, size_t i) {
    const Utf8CodePoint point = decodeUtf8(text, i);
    // Reporting a length of 1 keeps the caller's loop moving past bytes that do not decode.
    if (point.length == 0) return {invalidByte, 1};
    return {point.value, point.length};
}

}  // namespace

// Counts a character when it begins and cuts where the one after the last wanted begins, so marks
// that follow the last one stay with it. For "e", U+0301, "x" and a count of 1, the mark opens no
// character and the cut falls before "x", after 3 bytes. Text with no more than count characters
// comes back whole.
std::string prefixCharacters(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    size_t characters = 0;
    Kind previous = Kind::Control;
    bool first = true;
    int regionalRun = 0;               // regional indicators just before this point
    bool pictographRun = false;        // a pictograph followed by marks only
    bool joinAfterPictograph = false;  // previous was U+200D after such a run
    for (size_t i = 0; i < text.size();) {
        auto [c, length] = decode(text, i);
        Kind kind = kindOf(c);
        bool pictograph = c != invalidByte && inTable(pictographs(), c);

        // The first matching rule decides, so the order matters: CR LF is kept together before the
        // general break around controls, and that break comes before the mark rule, so a mark
        // after a control starts a character of its own. Regional indicators pair up from the
        // start of their run: with four in a row, the third sees a run of 2 and opens a new
        // character, while the second and fourth join.
        bool boundary;
        if (first)
            boundary = true;
        else if (previous == Kind::CR && kind == Kind::LF)
            boundary = false;
        else if (previous == Kind::CR || previous == Kind::LF || previous == Kind::Control)
            boundary = true;
        else if (kind == Kind::CR || kind == Kind::LF || kind == Kind::Control)
            boundary = true;
        else if (previous == Kind::L &&
                 (kind == Kind::L || kind == Kind::V || kind == Kind::LV || kind == Kind::LVT))
            boundary = false;
        else if ((previous == Kind::LV || previous == Kind::V) && (kind == Kind::V || kind == Kind::T))
            boundary = false;
        else if ((previous == Kind::LVT || previous == Kind::T) && kind == Kind::T)
            boundary = false;
        else if (kind == Kind::Mark || kind == Kind::ZWJ)
            boundary = false;
        else if (previous == Kind::ZWJ && joinAfterPictograph && pictograph)
            boundary = false;
        else if (previous == Kind::Regional && kind == Kind::Regional)
            boundary = regionalRun % 2 == 0;
        else
            boundary = true;

        if (boundary) {
            // i is the start of character count + 1, hence the end of the prefix.
            if (characters == count) return std::string(text.substr(0, i));
            ++characters;
        }

        // Must read pictographRun before the lines below update it, since U+200D itself ends the
        // run. In U+1F468, U+200D, U+1F469 the joiner sets this flag, so the second pictograph
        // joins and starts a new run, which lets longer chains continue.
        joinAfterPictograph = kind == Kind::ZWJ && pictographRun;
        if (pictograph)
            pictographRun = true;
        else if (kind != Kind::Mark)
            pictographRun = false;
        regionalRun = kind == Kind::Regional ? regionalRun + 1 : 0;
        previous = kind;
        first = false;
        i += length;
    }
    return std::string(text);
}

// Masking comes first because a cut through the middle of the password would leave a beginning
// that no longer matches and stays readable.
std::string failureText(std::string_view message, const std::optional<std::string>& password) {
    std::string masked = password ? maskPassword(message, *password) : std::string(message);
    return prefixCharacters(masked, failureTextLimit);
}

ArchiveReply::Failure failureReply(std::string_view message, const std::optional<UserText>& text,
                                   const std::optional<std::string>& password) {
    // The user text starts out absent and is added only once the check below has passed.
    ArchiveReply::Failure reply{failureText(message, password), std::nullopt};
    if (!text) return reply;
    UserText masked{text->key, {}};
    for (const std::string& argument : text->arguments)
        masked.arguments.push_back(password ? maskPassword(argument, *password) : argument);
    const std::string whole = password ? maskPassword(message, *password) : std::string(message);
    // Compares uncut strings, since shortened arguments could word a different message. If the
    // password is "open a" and the message reads "open a.zip" with the argument "a.zip", the whole
    // gives "•••.zip" but the argument is left unmasked, so the wordings differ and only the
    // masked message is sent.
    if (masked.message() != whole) return reply;
    // The limit applies to each argument separately, not to their total.
    for (std::string& argument : masked.arguments) argument = prefixCharacters(argument, failureTextLimit);
    reply.text = std::move(masked);
    return reply;
}

// Built from a constant alone, so runWorker can send it before any request has been read.
ArchiveReply::Failure fixedFailure() { return {fixedFailureMessage, userText(fixedFailureMessage)}; }

}  // namespace tessiva::ArchiveWorker
