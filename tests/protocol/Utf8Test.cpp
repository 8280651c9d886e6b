// The one UTF-8 reader every member name, tool output and reply text goes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Utf8.h"

using namespace tessiva;

namespace {

struct Sequence {
    std::string bytes;
    char32_t value;  // 0 with length 0: not well-formed at the start
    size_t length;
};

}  // namespace

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
    const std::vector<Sequence> cases = {
        {"A", U'A', 1},
        {std::string("\0", 1), 0, 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"中", 0x4E2D, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"😀", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        // Overlong forms.
        {"\xC0\xAF", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x80\xAF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x80\x80\xAF", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        // Surrogates and values above U+10FFFF.
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        // Stray continuation bytes, and sequences cut short or broken.
        {"\x80", 0, 0},
        {"\xBF", 0, 0},
        {"\xE4\xB8", 0, 0},
        {"\xF0\x9F\x98", 0, 0},
        {"\xE4\x41\xAD", 0, 0},
        {"\xC3\xC3\xA9", 0, 0},
    };
    for (const Sequence& c : cases) {
        const Utf8CodePoint point = decodeUtf8(c.bytes, 0);
        EXPECT_EQ(point.length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8SequenceLength(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
        if (c.length > 0) {
            EXPECT_EQ(point.value, c.value) << testing::PrintToString(c.bytes);
            std::string encoded;
            appendUtf8(encoded, c.value);
            EXPECT_EQ(encoded, c.bytes.substr(0, c.length));
        }
        EXPECT_EQ(isValidUtf8(c.bytes), c.length == c.bytes.size()) << testing::PrintToString(c.bytes);
    }
    // Decoding inside a longer text reads only the sequence at the offset.
    EXPECT_EQ(decodeUtf8("a中b", 1).value, U'中');
    EXPECT_EQ(decodeUtf8("a中b", 2).length, 0u);
}

TEST(Utf8, OneReplacementForEachMaximalIllFormedSubpart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain 中文", "plain 中文"},
        {"a\xFFz", "a\uFFFDz"},
        {"\xE6\xBC", "\uFFFD"},  // one cut-short sequence
        {"\xE6\xBC"
         "a",
         "\uFFFD"
         "a"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate: no valid start
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
        {"\xF0\x9F\x98"
         "x",
         "\uFFFD"
         "x"},
        // The standard's own example of maximal subparts.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(lossyUtf8(bytes), expected) << testing::PrintToString(bytes);
        EXPECT_TRUE(isValidUtf8(lossyUtf8(bytes)));
    }
}

TEST(Utf8, CountsAndCutsOnCodePoints) {
    const std::string text = "a中😀b";
    EXPECT_EQ(codePointCount(text), 4u);
    EXPECT_EQ(codePointCount(""), 0u);
    EXPECT_EQ(firstCodePoints(text, 0), "");
    EXPECT_EQ(firstCodePoints(text, 2), "a中");
    EXPECT_EQ(firstCodePoints(text, 9), text);
    EXPECT_EQ(lastCodePoints(text, 0), "");
    EXPECT_EQ(lastCodePoints(text, 2), "😀b");
    EXPECT_EQ(lastCodePoints(text, 9), text);
}
