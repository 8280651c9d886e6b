/*
 * Checks the text for byte counts: decimal units, rounding, the special wording for zero and
 * single bytes, and the locale's decimal separator.
 */
#include <gtest/gtest.h>

#include "foundation/ByteLabel.h"

using namespace halvern;

TEST(ByteLabelTest, DecimalFileSizes) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {
        {0, "零 KB"},
        {1, "1 字节"},
        {2, "2 字节"},
        {999, "999 字节"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {1024, "1 KB"},
        {999499, "999 KB"},
        {999999, "1 MB"},  // rounds up into the next unit
        {1000000, "1 MB"},
        {1234567, "1.2 MB"},
        {1500000, "1.5 MB"},
        {10'000'000, "10 MB"},
        {999'950'000, "1 GB"},
        {1'000'000'000, "1 GB"},
        {2'560'000'000, "2.56 GB"},
        {2'500'000'000, "2.5 GB"},
        {1'000'000'000'000, "1 TB"},
        {5'430'000'000'000'000, "5.43 PB"},
        {std::numeric_limits<qint64>::max(), "9.22 EB"},
        {-1, "-1 字节"},
        {-1500000, "-1.5 MB"},
        {std::numeric_limits<qint64>::min(), "-9.22 EB"},
    };
    // KB shows no decimals, MB up to one and larger units up to two, with trailing zeros dropped.
    // Rounding can change the unit: 999,950,000 is 999.95 MB, which rounds to 1000 MB and so
    // prints as 1 GB. The smallest qint64 has no positive counterpart, so plain negation would
    // overflow.
    for (const auto& c : cases) {
        EXPECT_EQ(byteLabel(c.count, english).toStdString(), std::string(c.text)) << c.count;
    }
}

TEST(ByteLabelTest, TheLocaleWritesTheNumber) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(byteLabel(1234567, german), QStringLiteral("1,2 MB"));
    EXPECT_EQ(byteLabel(2'560'000'000, german), QStringLiteral("2,56 GB"));
    EXPECT_EQ(byteLabel(3000, german), QStringLiteral("3 KB"));
}
