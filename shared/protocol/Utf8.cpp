/*
 * Checks, repairs, builds and slices UTF-8 by byte position. Validation and repair both advance by
 * utf8SequenceLength, where zero means failure for one and a replacement character for the other.
 * Counting and slicing look only at the top two bits of each byte, so they rely on well-formed
 * text. The slices are views into the caller's bytes and last no longer than those do.
 */
#include "protocol/Utf8.h"

namespace tessiva {

// Needs i below text.size(). For E2 82 41 the lead expects three bytes, 82 fits and 41 doesn't, so
// the result is 2 and the 41 is read afresh. A stray 80 has expected length 0 and gives 1, which
// keeps lossyUtf8 moving.
size_t utf8InvalidLength(std::string_view text, size_t i) {
    const utf8_detail::Lead expected = utf8_detail::leadOf(static_cast<unsigned char>(text[i]));
    size_t k = 1;
    while (k < expected.length && i + k < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (k == 1 ? (next < expected.low || next > expected.high) : (next < 0x80 || next > 0xBF)) break;
        ++k;
    }
    return k;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string lossyUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = utf8SequenceLength(text, i);
        if (length > 0) {
            result.append(text.substr(i, length));
            i += length;
        } else {
            result.append(replacementCharacter);
            i += utf8InvalidLength(text, i);
        }
    }
    return result;
}

void appendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

size_t codePointCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string_view firstCodePoints(std::string_view text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls at the lead byte of character n + 1, so the nth keeps its continuation
            // bytes.
            if (count == n) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

std::string_view lastCodePoints(std::string_view text, size_t n) {
    // Handled first because count is already 1 at its first comparison and would never match 0.
    if (n == 0) return text.substr(text.size());
    size_t count = 0;
    for (size_t i = text.size(); i-- > 0;) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (++count == n) return text.substr(i);
        }
    }
    return text;
}

}  // namespace tessiva
