/*
 * Checks the two readers that turn streamed tool output into progress numbers, and the UTF-8
 * helpers. SevenPercentStatus picks the last percentage out of 7zz's drawing; TarCommandStatus
 * pairs "In:" and "Current:" lines and answers in thousandths of an entry. A read may end in the
 * middle of a number or line, so both keep state between consume calls, and the order of calls
 * within a test matters. Some tests look at that kept state directly.
 */
#include <gtest/gtest.h>

#include "engine/tools/ToolProgress.h"
#include "protocol/Utf8.h"

namespace {

using tessiva::SevenPercentStatus;
using tessiva::TarCommandStatus;

TEST(SevenPercentStatus, ReportsTheLastPercentageOfARead) {
    SevenPercentStatus status;
    // Both percentages are complete, but one read gives one result, the latest.
    EXPECT_EQ(status.consume("  12% 3 + a.bin\b\b\b\b  47% 4 + b.bin"), 47);
}

TEST(SevenPercentStatus, CarryJoinsASplitPercentage) {
    SevenPercentStatus status;
    // There is no percent sign yet, so nothing is reported, but the "5" is kept and joins the "0%"
    // of the next read.
    EXPECT_EQ(status.consume("\b\b\b  5"), std::nullopt);
    EXPECT_EQ(status.consume("0% + x"), 50);
}

TEST(SevenPercentStatus, EmptyReadRepeatsTheCarriedPercentage) {
    SevenPercentStatus status;
    EXPECT_EQ(status.consume("... 45%"), 45);
    // The carried text still holds "45%", so even an empty read finds it again.
    EXPECT_EQ(status.consume(""), 45);
}

TEST(SevenPercentStatus, ACarriedPercentageIsNeverReadCut) {
    // The carry keeps "0%\r" of "100%\r" with the digits before it: the next read repeats 100.
    SevenPercentStatus status;
    EXPECT_EQ(status.consume(" 42% a\r100%\r"), 100);
    // Keeping just three characters would leave "0%\r" and make progress fall from 100 to 0. After
    // this read the last three are "\rb.", so the percentage is gone by the next one.
    EXPECT_EQ(status.consume("b."), 100);
    EXPECT_EQ(status.consume("txt"), std::nullopt);
    // Digits a later read completes still count.
    SevenPercentStatus split;
    EXPECT_EQ(split.consume("  9"), std::nullopt);
    EXPECT_EQ(split.consume("9%"), 99);
}

TEST(SevenPercentStatus, NumbersAboveHundredAreNotReported) {
    SevenPercentStatus status;
    // The last match decides: 101 is refused, and the earlier 20 does not step in for it.
    EXPECT_EQ(status.consume("  20% then 101%"), std::nullopt);
    SevenPercentStatus fourDigits;
    // The leftmost match of one to three digits before "%" in "1234%" is 234.
    EXPECT_EQ(fourDigits.consume("1234%"), std::nullopt);
    SevenPercentStatus hundred;
    EXPECT_EQ(hundred.consume("1100%"), 100);
}

TEST(SevenPercentStatus, TextWithoutPercentagesReportsNothingAndKeepsThreeCharacters) {
    SevenPercentStatus status;
    EXPECT_EQ(status.consume("Scanning 漢字文件"), std::nullopt);
    // The carry counts characters, not bytes; these three take 9 bytes in UTF-8.
    EXPECT_EQ(status.carry, "字文件");
    EXPECT_EQ(status.consume("%"), std::nullopt);
}

// Recorded from 7zz 26.02 "a -bsp2" on standard error.
TEST(SevenPercentStatus, RecordedProgressStream) {
    const std::string recorded =
        "  0M Scan\b\b\b\b\b\b\b\b\b         \b\b\b\b\b\b\b\b\b  0%\b\b\b\b    \b\b\b\b 12% 2 + big.bin"
        "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b               \b\b\b\b\b\b\b\b\b\b\b\b\b\b\b 25% 2 + big.bin";
    SevenPercentStatus status;
    // Byte 60 falls inside the 12% drawing, just after its plus sign, so this read already has 12
    // and the next one finds 25.
    EXPECT_EQ(status.consume(recorded.substr(0, 60)), 12);
    EXPECT_EQ(status.consume(recorded.substr(60)), 25);
}

TEST(TarCommandStatus, NoEntriesNeverReports) {
    TarCommandStatus status;
    // With zero entries there is no total to measure against, so the data is neither parsed nor
    // stored.
    EXPECT_EQ(status.consume("In: 3 files, 10 bytes\nCurrent: a (512/1024 bytes)\n", 0), std::nullopt);
    EXPECT_EQ(status.pendingText, "");
    EXPECT_EQ(status.fileCount, std::nullopt);
}

TEST(TarCommandStatus, ReportsUnitsOfTheCurrentEntry) {
    TarCommandStatus status;
    // The third entry is under way, so two are done: 2 × 1000 + 512 × 1000 / 1024 = 2500.
    EXPECT_EQ(status.consume("In: 3 files, 39519232 bytes; Out: 39519232 bytes, compression 0%\n"
                             "Current: src/f1 (512/1024 bytes)\n",
                             4),
              2500);
}

// One consume call on a fresh status. An empty expected value means that there is nothing to
// report.
struct TarCase {
    const char* name;
    std::string data;
    int64_t entries;
    std::optional<int64_t> expected;
};

void PrintTo(const TarCase& c, std::ostream* os) { *os << c.name; }

class TarCommandStatusTable : public ::testing::TestWithParam<TarCase> {};

TEST_P(TarCommandStatusTable, Parses) {
    TarCommandStatus status;
    EXPECT_EQ(status.consume(GetParam().data, GetParam().entries), GetParam().expected);
}

// The size is read from the last parenthesis, so "(2/8 bytes)" in entry 2 gives 1000 + 250 = 1250
// whatever the name holds. Empty parts between slashes are skipped, but exactly two numbers must
// remain. An unreadable "In:" line forgets the count, while an unreadable "Current:" line leaves
// an earlier result standing. The highest value is entries × 1000, here 4000.
INSTANTIATE_TEST_SUITE_P(
    Cases, TarCommandStatusTable,
    ::testing::Values(
        TarCase{"CurrentBeforeIn", "Current: a (512/1024 bytes)\n", 4, std::nullopt},
        TarCase{"SizeZero", "In: 1 files\nCurrent: a (0/0 bytes)\n", 4, std::nullopt},
        TarCase{"CountAboveEntries", "In: 5 files\nCurrent: a (1/2 bytes)\n", 4, std::nullopt},
        TarCase{"CountZero", "In: 0 files\nCurrent: a (1/2 bytes)\n", 4, std::nullopt},
        TarCase{"DoneAboveSize", "In: 1 files\nCurrent: a (3/2 bytes)\n", 4, std::nullopt},
        TarCase{"NameWithParenthesis", "In: 2 files\nCurrent: 档案 (1)/x(y (2/8 bytes)\n", 4, 1250},
        TarCase{"UnfinishedLineWaits", "In: 2 files\nCurrent: a (1/2 bytes)", 4, std::nullopt},
        TarCase{"LastUsableLineWins",
                "In: 1 files\nCurrent: a (1/2 bytes)\nIn: 2 files\nCurrent: b (1/4 bytes)\n"
                "Current: junk\n",
                4, 1250},
        TarCase{"InWithoutNumberClearsCount", "In: 2 files\nIn: many\nCurrent: a (1/2 bytes)\n", 4,
                std::nullopt},
        TarCase{"EmptySegmentsDropped", "In:   3 files\nCurrent: a (//1//2// bytes)\n", 4, 2500},
        TarCase{"ThreeSegmentsRefused", "In: 1 files\nCurrent: a (1/2/3 bytes)\n", 4, std::nullopt},
        TarCase{"SignedCount", "In: +2 files\nCurrent: a (2/2 bytes)\n", 4, 2000},
        TarCase{"NegativeDoneRefused", "In: 2 files\nCurrent: a (-1/2 bytes)\n", 4, std::nullopt},
        TarCase{"WholeEntry", "In: 4 files\nCurrent: a (1024/1024 bytes)\n", 4, 4000}),
    [](const ::testing::TestParamInfo<TarCase>& info) { return std::string(info.param.name); });

TEST(TarCommandStatus, LinesSplitAcrossReadsAreJoined) {
    TarCommandStatus status;
    EXPECT_EQ(status.consume("In: 3 fi", 4), std::nullopt);
    EXPECT_EQ(status.consume("les\nCurrent: a (1/", 4), std::nullopt);
    // The count is taken as soon as its line is complete, while "Current: a (1/" still waits for
    // its end.
    EXPECT_EQ(status.fileCount, 3);
    EXPECT_EQ(status.consume("4 bytes)\n", 4), 2250);
    EXPECT_EQ(status.pendingText, "");
}

TEST(TarCommandStatus, EmptyDataChangesNothing) {
    TarCommandStatus status;
    status.consume("In: 2 files\nCurr", 4);
    EXPECT_EQ(status.consume("", 4), std::nullopt);
    // The unfinished line and the count both survive an empty read.
    EXPECT_EQ(status.pendingText, "Curr");
    EXPECT_EQ(status.fileCount, 2);
}

TEST(TarCommandStatus, LongLineKeepsOnlyItsLast8192Characters) {
    TarCommandStatus status;
    std::string line = "名";
    line += std::string(9000, 'x');
    line += "尾";
    status.consume(line, 4);
    EXPECT_EQ(tessiva::codePointCount(status.pendingText), 8192u);
    // Of 9002 characters the first 810 are dropped. The cut counts code points, so the three-byte
    // last character stays whole.
    EXPECT_EQ(status.pendingText, std::string(8191, 'x') + "尾");
}

TEST(TarCommandStatus, InvalidBytesAreReplaced) {
    TarCommandStatus status;
    // Bad bytes in the name do not spoil the numbers: 5 of 10 in the first entry is 500.
    EXPECT_EQ(status.consume("In: 1 files\nCurrent: \xff\xfe (5/10 bytes)\n\xff", 4), 500);
    // The waiting text is stored already decoded, with the replacement mark in it.
    EXPECT_EQ(status.pendingText, "\xEF\xBF\xBD");
}

TEST(Utf8, LossyDecodingReplacesEachBadSequence) {
    using tessiva::isValidUtf8;
    using tessiva::lossyUtf8;
    EXPECT_EQ(lossyUtf8("a\xffz"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(lossyUtf8("\xE6\xBC"), "\xEF\xBF\xBD");  // truncated 3-byte sequence: one mark
    EXPECT_EQ(lossyUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(lossyUtf8("漢字"), "漢字");
    EXPECT_TRUE(isValidUtf8("漢字 ok"));
    // An overlong form of "/", which UTF-8 forbids.
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
    // This would be U+110000, one above the last code point.
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));
}

}  // namespace
