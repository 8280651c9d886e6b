/*
 * Turns a byte count into a short text with a unit. Zero and counts below 1000 have their own
 * wording; larger ones are divided down to a unit, rounded to that unit's decimals and written in
 * the given locale. The sign is set aside first and put back at the end, so negative counts take
 * the same path.
 */
#include "foundation/ByteLabel.h"

#include <cmath>

#include "foundation/HalvernText.h"

namespace halvern {

QString byteLabel(qint64 count) { return byteLabel(count, QLocale()); }

QString byteLabel(qint64 count, const QLocale& locale) {
    if (count == 0) return halvernText(QStringLiteral("零 KB"));
    const bool negative = count < 0;
    // The magnitude of INT64_MIN does not fit a qint64; an unsigned one holds it.
    const quint64 magnitude = negative ? quint64(0) - quint64(count) : quint64(count);
    const QString sign = negative ? QStringLiteral("-") : QString();

    if (magnitude < 1000) {
        if (magnitude == 1) return sign + halvernText(QStringLiteral("1 字节"));
        return sign + halvernFormat(QStringLiteral("%@ 字节"), QString::number(magnitude));
    }

    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    constexpr int kUnits = 6;
    int unit = 0;
    double scaled = double(magnitude) / 1000.0;
    // 1,234,567 starts as 1234.567 KB, is divided once more to 1.234567 MB and is shown as "1.2
    // MB" in an English locale.
    while (scaled >= 1000.0 && unit < kUnits - 1) {
        scaled /= 1000.0;
        ++unit;
    }
    auto digitsFor = [](int u) { return u == 0 ? 0 : (u == 1 ? 1 : 2); };
    auto rounded = [](double v, int digits) {
        const double factor = std::pow(10.0, digits);
        return std::round(v * factor) / factor;
    };
    double value = rounded(scaled, digitsFor(unit));
    if (value >= 1000.0 && unit < kUnits - 1) {  // 999,999 bytes is "1 MB", not "1,000 KB"
        ++unit;
        // Divides the unrounded number again, so rounding happens once, with the new unit's
        // decimals.
        value = rounded(scaled / 1000.0, digitsFor(unit));
    }
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::DefaultNumberOptions);
    QString text = numbers.toString(value, 'f', digitsFor(unit));
    const QString point = numbers.decimalPoint();
    // Zeros are dropped only after a decimal point: "1.50" becomes "1.5" and "2.00" becomes "2",
    // but "500" stays whole.
    if (text.contains(point)) {
        while (text.endsWith(numbers.zeroDigit())) text.chop(numbers.zeroDigit().size());
        if (text.endsWith(point)) text.chop(point.size());
    }
    return sign + text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace halvern
