/*
 * Checks how a failure message is prepared for sending: the password is replaced by a mask of
 * three bullets, and the result is then cut to 4,096 user-perceived characters. The first tests
 * take masking and cutting apart through tables of input and expected output. The later ones run
 * both in sequence, and check when a translatable key with its arguments may travel beside the
 * finished message.
 */
#include <gtest/gtest.h>

#include "loop/ArchiveWorker.h"
#include "loop/FailureText.h"

using namespace tessiva::ArchiveWorker;

namespace {

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Matches are taken from left to right without overlap: in "aaa" the password "aa" uses up the
// first two letters and the third stays. Adjacent matches each get their own mask, and case
// matters.
TEST(MaskPassword, ReplacesEveryExactOccurrence) {
    struct Case {
        std::string text, password, masked;
    };
    for (const Case& c : {
             Case{"bad pw pw!", "pw", "bad ••• •••!"},
             Case{"pwpwpw", "pw", "•••••••••"},
             Case{"aaa", "aa", "•••a"},
             Case{"PW pw", "pw", "PW •••"},
             Case{"no secret here", "secret!", "no secret here"},
             Case{"口令：密码123", "密码123", "口令：•••"},
             Case{"", "pw", ""},
             Case{"nothing to mask", "", "nothing to mask"},
         }) {
        EXPECT_EQ(maskPassword(c.text, c.password), c.masked) << c.text;
    }
}

// A character here is a whole grapheme cluster, so one count may cover several code points: a base
// with its accent, a joined emoji, a pair of regional indicators, or CR LF. A count beyond the end
// gives the whole text.
TEST(PrefixCharacters, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        size_t count;
        std::string prefix;
    };
    const std::string eAcute = "e\u0301";          // e + combining acute
    const std::string family = "👨\u200d👩\u200d👧";  // one emoji of five code points
    const std::string flagCN = "🇨🇳";
    const std::string flagJP = "🇯🇵";
    const std::string thumbs = "👍🏽";            // with skin tone modifier
    const std::string hangul = "\u1100\u1161\u11A8";  // a syllable as jamo
    for (const Case& c : {
             Case{"abcdef", 3, "abc"},
             Case{"abc", 3, "abc"},
             Case{"ab", 5, "ab"},
             Case{"abc", 0, ""},
             Case{"汉字测试", 2, "汉字"},
             Case{"é😀汉", 2, "é😀"},
             Case{eAcute + eAcute + "x", 1, eAcute},
             Case{eAcute + eAcute + "x", 2, eAcute + eAcute},
             Case{family + "x", 1, family},
             Case{flagCN + flagJP + flagCN, 1, flagCN},
             Case{flagCN + flagJP + flagCN, 2, flagCN + flagJP},
             Case{thumbs + "!", 1, thumbs},
             Case{hangul + "가", 1, hangul},
             Case{"a\r\nb", 2, "a\r\n"},
             Case{"\n\n\n", 2, "\n\n"},
             Case{"か\u3099き", 1, "か\u3099"},
             Case{"❤\ufe0f!", 1, "❤\ufe0f"},
         }) {
        EXPECT_EQ(prefixCharacters(c.text, c.count), c.prefix) << c.text << " / " << c.count;
    }
}

TEST(PrefixCharacters, NeverCutsInsideAMultiByteCharacter) {
    std::string text = repeat("é", 3000) + repeat("汉", 3000) + repeat("😀", 3000);
    std::string cut = prefixCharacters(text, 4096);
    // The 3,000 two-byte characters leave 4096 - 3000 = 1096 places for the three-byte ones.
    EXPECT_EQ(cut, repeat("é", 3000) + repeat("汉", 1096));
    cut = prefixCharacters(repeat("😀", 5000), 4096);
    EXPECT_EQ(cut.size(), 4096u * 4);
}

TEST(PrefixCharacters, BytesThatAreNotUTF8CountOneEach) {
    EXPECT_EQ(prefixCharacters("\xff\xfe\xfd", 2), "\xff\xfe");
    // The letter and the first stray byte use up the count of two, so the last byte is dropped.
    EXPECT_EQ(prefixCharacters("a\xe6\x96", 2), "a\xe6");  // truncated sequence
    EXPECT_EQ(prefixCharacters("\xc0\xaf"
                               "x",
                               1),
              "\xc0");                                                // overlong form
    EXPECT_EQ(prefixCharacters("\xed\xa0\x80z", 3), "\xed\xa0\x80");  // surrogate
    // Two combining accents of two bytes each form a single cluster, so a count of one keeps all
    // four bytes.
    EXPECT_EQ(prefixCharacters("\xcc\x81\xcc\x81", 1), "\xcc\x81\xcc\x81") << "marks with no base still join";
}

// The order shows in the secret case: cutting first would leave 4,096 of the 5,500 characters to
// mask, and the result would be shorter than the 2,000 expected here.
TEST(FailureText, MasksFirstThenCutsTo4096Characters) {
    EXPECT_EQ(failureText(repeat("x", 5000), std::nullopt), repeat("x", 4096));
    EXPECT_EQ(failureText(repeat("汉", 4096), std::nullopt), repeat("汉", 4096));
    // The password is longer than its mask: masking first keeps more of the text.
    std::string secret = repeat("s", 10);
    std::string text = repeat(secret + " ", 500);  // 5500 characters before masking
    std::string expected = repeat("••• ", 500);    // 2000 characters
    EXPECT_EQ(failureText(text, secret), expected);
    EXPECT_EQ(failureText("口令 pw 错误", std::string()), "口令 pw 错误");
}

// The reply keeps the key beside the message, with each argument masked as the message is;
// where masking the parts cannot give the masked message, no key travels.
TEST(FailureReply, CarriesTheKeyWithMaskedArguments) {
    using tessiva::userText;
    // An empty `sent` means that only the message goes out. In the third case the password "读取 a"
    // begins in the fixed text and ends in the argument "ab", so neither part contains it whole
    // and masking them separately would leave it readable.
    struct Case {
        const char* name;
        tessiva::UserText text;
        std::optional<std::string> password;
        std::string message;
        std::optional<tessiva::UserText> sent;
    } cases[] = {
        {"no password", userText("归档包含不安全的路径：%@", "c:x"), std::nullopt,
         "归档包含不安全的路径：c:x", userText("归档包含不安全的路径：%@", "c:x")},
        {"password inside a name", userText("无法读取 %1$@：%2$@", "pw-secret.zip", "x"), "secret",
         "无法读取 pw-•••.zip：x", userText("无法读取 %1$@：%2$@", "pw-•••.zip", "x")},
        {"password across the fixed text and a name", userText("无法读取 %@。", "ab"), "读取 a", "无法•••b。",
         std::nullopt},
        {"password only in the fixed text", userText("读取归档失败。"), "归档", "读取•••失败。",
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The message is rendered from the same text that is passed beside it, so both start out
        // in agreement before masking.
        const tessiva::ArchiveReply::Failure reply = failureReply(c.text.message(), c.text, c.password);
        EXPECT_EQ(reply.message, c.message) << c.name;
        EXPECT_EQ(reply.text, c.sent) << c.name;
    }
    // A long name is cut as the message is.
    const auto reply = failureReply(repeat("名", 5000), userText("%@", repeat("名", 5000)), std::nullopt);
    EXPECT_EQ(reply.message, repeat("名", 4096));
    // Must hold before the next line dereferences the optional.
    ASSERT_TRUE(reply.text.has_value());
    EXPECT_EQ(reply.text->arguments, std::vector<std::string>{repeat("名", 4096)});
    // Without a text there is no key; the fixed failure has its own.
    EXPECT_FALSE(failureReply("普通错误", std::nullopt, std::nullopt).text.has_value());
    EXPECT_EQ(fixedFailure().text, userText(fixedFailureMessage));
}

}  // namespace
