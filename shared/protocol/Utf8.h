#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 as the worker reads and writes it: member names, tool output and reply texts.
// Well-formed means what the Unicode standard calls well-formed: no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut short.
namespace tessiva {

// The code point at text[i] and the bytes it takes; length 0 when no well-formed
// sequence starts there.
struct Utf8CodePoint {
    char32_t value = 0;
    size_t length = 0;
};

namespace utf8_detail {
// What a lead byte announces: the sequence length and the range of the byte after it.
// That range narrows after E0, ED, F0 and F4, which alone keeps out overlong forms,
// surrogates and values above U+10FFFF. Length 0: not a lead byte.
struct Lead {
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
};
inline Lead leadOf(unsigned char lead) {
    Lead expected;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected.length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected.length = 3;
        if (lead == 0xE0) expected.low = 0xA0;
        if (lead == 0xED) expected.high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected.length = 4;
        if (lead == 0xF0) expected.low = 0x90;
        if (lead == 0xF4) expected.high = 0x8F;
    }
    return expected;
}
}  // namespace utf8_detail

// Inline: the entries reply calls this for every non-ASCII character of 400,000 names.
inline Utf8CodePoint decodeUtf8(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    const utf8_detail::Lead expected = utf8_detail::leadOf(lead);
    if (expected.length == 0 || expected.length > text.size() - i) return {};
    if (byte(i + 1) < expected.low || byte(i + 1) > expected.high) return {};
    char32_t value = lead & (0x7F >> expected.length);
    for (size_t k = 1; k < expected.length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < 0x80 || next > 0xBF) return {};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, expected.length};
}

// The length of the well-formed sequence at text[i] (1 to 4), or 0 when none starts there.
inline size_t utf8SequenceLength(std::string_view text, size_t i) { return decodeUtf8(text, i).length; }

// The bytes one U+FFFD stands for at text[i], where no well-formed sequence starts: the
// longest start of one (at least 1 byte), as the standard's "maximal subpart" rule counts.
size_t utf8InvalidLength(std::string_view text, size_t i);

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isValidUtf8(std::string_view text);

// text with every maximal ill-formed subpart replaced by one U+FFFD.
std::string lossyUtf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t value);

// Number of code points in well-formed text (the bytes that are not continuation bytes),
// and the text of the first / last n of them.
size_t codePointCount(std::string_view text);
std::string_view firstCodePoints(std::string_view text, size_t n);
std::string_view lastCodePoints(std::string_view text, size_t n);

}  // namespace tessiva
