// The rule names are drawn by, on UTF-16 units as every program holds them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/DisplayName.h"

using tessiva::drawnName;

TEST(DisplayNameTest, EachHiddenCodePointBecomesOneSpaceAndBrokenUnitsTheReplacementCharacter) {
    struct Case {
        const char* label;
        std::u16string raw;
        // An empty optional is a distinct answer: a name that needs no change must give no string
        // at all, not an equal copy.
        std::optional<std::u16string> drawn;  // none: drawn as it is
    };
    // U+E0020 takes two UTF-16 units yet gives one space. In D800 D83D DE00 the first unit is not
    // followed by a low surrogate, so it alone becomes FFFD, and the next two stay paired as
    // U+1F600.
    const Case cases[] = {
        {"empty", u"", std::nullopt},
        {"plain", u"report 2024.txt", std::nullopt},
        {"plain beyond the basic plane", u"\U0001F600\u4E2D.txt", std::nullopt},
        {"override", u"evil\u202Etxt.exe", u"evil txt.exe"},
        {"controls at both ends", u"\u0001a\u007F", u" a "},
        {"a format character beyond the basic plane is one space", u"a\U000E0020b", u"a b"},
        {"a lone high surrogate at the end", u"a\xD800", u"a\uFFFD"},
        {"a lone low surrogate first", u"\xDC00z", u"\uFFFDz"},
        {"two high surrogates then a pair", u"\xD800\xD83D\xDE00", u"\uFFFD\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(drawnName(c.raw), c.drawn) << c.label;
}
