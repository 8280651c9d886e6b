// The one rule every program draws names by: each Cc and Cf character as one
// space, nothing removed, and the raw text shared when nothing changes.
#include <gtest/gtest.h>

#include <QChar>
#include <QString>

#include "foundation/DisplayName.h"
#include "foundation/UserPrompts.h"
#include "protocol/DisplayName.h"
#include "support/qt/HostileNames.h"
#include "support/qt/ScriptedPresenter.h"

using namespace halvern;

TEST(DisplayNameTest, EveryControlAndFormatCharacterOfThePlatformIsDrawnAsSpace) {
    // The rule's table against the platform's own Unicode data, code point by
    // code point: nothing of Cc or Cf is missed, and nothing else is taken
    // but characters this Qt does not know yet.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are halves of UTF-16 pairs and not characters in their own right, so the rule
        // is not compared for them here.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QChar::Category category = QChar::category(c);
        const bool platform = category == QChar::Other_Control || category == QChar::Other_Format;
        if (platform) {
            // An assertion that stops at the first mismatch keeps a wrong range from printing
            // thousands of failures.
            ASSERT_TRUE(tessiva::drawnAsSpace(c)) << std::hex << uint32_t(c);
        } else if (tessiva::drawnAsSpace(c)) {
            // The table may be newer than Qt's data. A character it takes that Qt has as
            // unassigned is accepted, but one that Qt places in another category is an error.
            ASSERT_EQ(category, QChar::Other_NotAssigned) << std::hex << uint32_t(c);
        }
    }
    // Fixed samples that hold whatever Unicode version Qt was built with, including direction
    // marks, the soft hyphen and a tag character beyond the basic plane.
    for (const char32_t c : {U'\u202A', U'\u202E', U'\u2066', U'\u2069', U'\u200E', U'\u200F', U'\u061C',
                             U'\u00AD', U'\u0000', U'\u007F', U'\u0085', U'\uFEFF', char32_t(0xE0001)})
        EXPECT_TRUE(tessiva::drawnAsSpace(c)) << std::hex << uint32_t(c);
    // Near misses that must stay: the no-break space and the line separator U+2028 are separators,
    // and U+0301 is a combining mark, so none of them is Cc or Cf.
    for (const char32_t c : {U' ', U'a', U'.', U'\u00A0', U'\u4E2D', U'\u0301', U'\u2028', char32_t(0x1F600)})
        EXPECT_FALSE(tessiva::drawnAsSpace(c)) << std::hex << uint32_t(c);
}

TEST(DisplayNameTest, NamesAreDrawnWithEachHiddenCharacterAsOneSpace) {
    for (const qttest::HostileName& name : qttest::hostileNames())
        EXPECT_EQ(displayName(name.raw), name.drawn) << name.label;
    struct Case {
        const char* label;
        QString raw;
        QString drawn;
    };
    // Lengths are counted in characters, not UTF-16 units: U+E0067 is stored as the pair DB40 DC67
    // yet becomes one space, while nine direction controls become nine spaces.
    const Case cases[] = {
        {"empty", QString(), QString()},
        {"every bidirectional control",
         QStringLiteral("\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069"),
         QStringLiteral("         ")},
        {"a tag character outside the basic plane is one space, not two",
         QStringLiteral("flag") + QString::fromUcs4(U"\U000E0067") + QStringLiteral(".png"),
         QStringLiteral("flag .png")},
        {"an emoji outside the basic plane stays", QString::fromUcs4(U"\U0001F600.txt"),
         QString::fromUcs4(U"\U0001F600.txt")},
        {"a lone surrogate is the replacement character", QString(QChar(0xD800)) + QStringLiteral("x"),
         QStringLiteral("\uFFFDx")},
        {"a combining accent stays", QStringLiteral("e\u0301.txt"), QStringLiteral("e\u0301.txt")},
        {"carriage return and delete", QStringLiteral("a\rb\u007F"), QStringLiteral("a b ")},
    };
    for (const Case& c : cases) EXPECT_EQ(displayName(c.raw), c.drawn) << c.label;
    EXPECT_FALSE(tessiva::drawnName(u"plain name.txt").has_value()) << "an unchanged name is shared";
    const QString plain = QStringLiteral("plain.txt");
    // Sharing means both strings use the same buffer, so drawing an ordinary name makes no copy of
    // its text.
    EXPECT_TRUE(displayName(plain).isSharedWith(plain));
}

TEST(DisplayNameTest, MessagesKeepTheirLineBreaksAndDrawTheRestByTheNamesRule) {
    // Newline and tab are both control characters, but only the newline is kept; the tab and
    // U+202E each turn into one space.
    EXPECT_EQ(displayLines(QStringLiteral("无法解压“evil\u202Etxt.exe”\n磁盘已满。\tx")),
              QStringLiteral("无法解压“evil txt.exe”\n磁盘已满。 x"));
}

TEST(DisplayNameTest, AnErrorAlertDrawsTheNamesItQuotes) {
    ScopedPresenter scope;
    // The answer is set up first because the alert is raised within notifyError, which is given no
    // presenter here and yet reaches this scope's.
    scope->answerAlert(1000);
    notifyError(QStringLiteral("无法打开“a\u2066b\u2069.zip”"),
                QStringLiteral("“evil\u202Etxt.exe”已损坏。\n第二行"));
    // Has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(scope->alerts.size(), 1);
    EXPECT_EQ(scope->alerts.front().messageText, QStringLiteral("无法打开“a b .zip”"));
    EXPECT_EQ(scope->alerts.front().informativeText, QStringLiteral("“evil txt.exe”已损坏。\n第二行"));
}
