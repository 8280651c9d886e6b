/*
 * Looks up interface texts in the active bundle and fills printf-style formats from typed
 * arguments. formatWithArguments scans the format once from left to right, gathers the flags,
 * width and precision of each conversion in a Spec, picks the argument, converts it and pads the
 * result. Each argument carries its own type, so one that does not match its conversion letter is
 * converted instead of misread. Lookup and filling are separate steps: the plural functions return
 * a form whose placeholders are still open.
 */
#include "foundation/HalvernText.h"

#include <cmath>

#include "foundation/HalvernLanguage.h"

namespace halvern {

QString halvernText(const QString& key) {
    return HalvernLanguage::activeBundle().localizedString(key, key, QString::fromLatin1(kLocalizableTable));
}

QString halvernTableText(const QString& table, const QString& key, const QString& value) {
    return HalvernLanguage::activeBundle().localizedString(key, value, table);
}

// The empty value makes the key itself the fallback. The count only selects the form and is not
// inserted here.
QString halvernPluralText(const QString& key, qlonglong count) {
    return HalvernLanguage::activeBundle().localizedPlural(key, {}, count,
                                                           QString::fromLatin1(kLocalizableTable));
}

QString halvernTablePluralText(const QString& table, const QString& key, const QString& value,
                               qlonglong count) {
    return HalvernLanguage::activeBundle().localizedPlural(key, value, count, table);
}

namespace {

// -1 means "not given", which differs from a given 0: "%.0f" prints no decimals, while "%f" takes
// the default of 6.
struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    bool grouping = false;
    int width = -1;
    int precision = -1;
};

// Width is a minimum, counted in UTF-16 units, so longer text is never cut. Left alignment wins
// over zero padding, and zeros are used for numbers only.
QString pad(QString text, const Spec& spec, bool numeric) {
    if (spec.width < 0 || text.size() >= spec.width) return text;
    const int missing = spec.width - int(text.size());
    if (spec.leftAlign) return text + QString(missing, QLatin1Char(' '));
    if (spec.zeroPad && numeric) {
        // Zeros go between sign and digits: "-5" at width 5 becomes "-0005". A leading space
        // counts as a sign, so "% 05d" of 42 gives " 0042".
        int signEnd = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ||
                       text.startsWith(QLatin1Char(' ')))
                          ? 1
                          : 0;
        return text.left(signEnd) + QString(missing, QLatin1Char('0')) + text.mid(signEnd);
    }
    return QString(missing, QLatin1Char(' ')) + text;
}

QString groupDigits(const QString& digits, const QLocale& locale) {
    // digits: optional '-' then ASCII digits
    const bool negative = digits.startsWith(QLatin1Char('-'));
    const QString body = negative ? digits.mid(1) : digits;
    QString out;
    const QString separator = locale.groupSeparator();
    for (int i = 0; i < body.size(); ++i) {
        // A separator goes before a digit when the digits left, itself included, are a multiple of
        // three: in "1234567" at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567 with a comma.
        // The locale supplies only the separator, not the group size.
        if (i > 0 && (body.size() - i) % 3 == 0) out += separator;
        out += body[i];
    }
    return negative ? QLatin1Char('-') + out : out;
}

// Minus comes first, then the plus flag, then the space flag, so "%+ d" of 5 gives "+5".
QString signPrefix(bool negative, const Spec& spec) {
    if (negative) return QStringLiteral("-");
    if (spec.plus) return QStringLiteral("+");
    if (spec.space) return QStringLiteral(" ");
    return {};
}

// Numbers are written without the locale here. Fifteen significant digits hide binary rounding, so
// 0.1 + 0.2 reads "0.3".
QString asText(const FormatArgument::Value& v) {
    if (auto s = std::get_if<QString>(&v)) return *s;
    if (auto n = std::get_if<qlonglong>(&v)) return QString::number(*n);
    if (auto u = std::get_if<qulonglong>(&v)) return QString::number(*u);
    return QString::number(std::get<double>(v), 'g', 15);
}

// Text that is not a whole number gives 0; spaces around it are ignored.
qlonglong asSigned(const FormatArgument::Value& v) {
    if (auto n = std::get_if<qlonglong>(&v)) return *n;
    if (auto u = std::get_if<qulonglong>(&v)) return static_cast<qlonglong>(*u);
    if (auto d = std::get_if<double>(&v)) return static_cast<qlonglong>(*d);
    return std::get<QString>(v).trimmed().toLongLong();
}

// A negative signed value wraps as in C: -1 becomes 18446744073709551615.
qulonglong asUnsigned(const FormatArgument::Value& v) {
    if (auto u = std::get_if<qulonglong>(&v)) return *u;
    if (auto n = std::get_if<qlonglong>(&v)) return static_cast<qulonglong>(*n);
    if (auto d = std::get_if<double>(&v)) return static_cast<qulonglong>(*d);
    return std::get<QString>(v).trimmed().toULongLong();
}

// Integers beyond 2^53 may be rounded here. Text is read with a dot as decimal separator, whatever
// the locale.
double asDouble(const FormatArgument::Value& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto n = std::get_if<qlonglong>(&v)) return double(*n);
    if (auto u = std::get_if<qulonglong>(&v)) return double(*u);
    return std::get<QString>(v).trimmed().toDouble();
}

}  // namespace

QString formatWithArguments(const QString& format, const QList<FormatArgument>& arguments,
                            const QLocale& locale) {
    QString out;
    out.reserve(format.size() + 16);
    int next = 0;  // the next argument for a conversion without position
    const int n = int(format.size());
    int i = 0;
    while (i < n) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // Remembered so that an unfinished or unknown conversion can be copied to the output as
        // written.
        const int start = i;
        ++i;
        if (i < n && format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // Position: digits followed by '$'.
        int position = -1;
        {
            // Reads ahead with j and moves i only when '$' follows. In "%2$@" the position becomes
            // index 1; in "%12d" the digits are left to be read again as the width.
            int j = i;
            int value = 0;
            while (j < n && format[j].isDigit() && format[j].unicode() < 128)
                value = value * 10 + (format[j++].unicode() - '0');
            if (j > i && j < n && format[j] == QLatin1Char('$')) {
                position = value - 1;
                i = j + 1;
            }
        }
        Spec spec;
        // Flags may come in any order. A '0' is a flag only before the width starts: in "%010d"
        // the first 0 sets zero padding and 10 is the width. '#' is accepted without effect.
        for (; i < n; ++i) {
            const QChar f = format[i];
            if (f == QLatin1Char('-'))
                spec.leftAlign = true;
            else if (f == QLatin1Char('0'))
                spec.zeroPad = true;
            else if (f == QLatin1Char('+'))
                spec.plus = true;
            else if (f == QLatin1Char(' '))
                spec.space = true;
            else if (f == QLatin1Char('\''))
                spec.grouping = true;
            else if (f == QLatin1Char('#'))
                continue;
            else
                break;
        }
        if (i < n && format[i].isDigit()) {
            spec.width = 0;
            while (i < n && format[i].isDigit() && format[i].unicode() < 128)
                spec.width = spec.width * 10 + (format[i++].unicode() - '0');
        }
        // A dot without digits means precision 0, as in C.
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            spec.precision = 0;
            while (i < n && format[i].isDigit() && format[i].unicode() < 128)
                spec.precision = spec.precision * 10 + (format[i++].unicode() - '0');
        }
        // Length modifiers are skipped because the argument already carries its type, so "%d" and
        // "%lld" give the same result.
        while (i < n && (format[i] == QLatin1Char('l') || format[i] == QLatin1Char('h') ||
                         format[i] == QLatin1Char('q') || format[i] == QLatin1Char('z') ||
                         format[i] == QLatin1Char('j') || format[i] == QLatin1Char('t') ||
                         format[i] == QLatin1Char('L')))
            ++i;
        if (i >= n) {  // a dangling '%': keep it as written
            out += format.mid(start);
            break;
        }
        const char16_t conversion = format[i].unicode();
        ++i;
        // A positioned conversion does not move the running index: in "%2$@ %@" the second one
        // takes the first argument.
        const int index = position >= 0 ? position : next++;
        const bool have = index >= 0 && index < arguments.size();
        // Must live as long as arg, which refers to it when the argument is missing.
        const FormatArgument::Value empty = QString();
        const FormatArgument::Value& arg = have ? arguments[index].value() : empty;
        switch (conversion) {
            case u'@':
            case u's': {
                QString text = have ? asText(arg) : QString();
                // Precision cuts text before the width is applied: "%5.2s" of "abcd" gives three
                // spaces and "ab".
                if (spec.precision >= 0) text.truncate(spec.precision);
                out += pad(text, spec, false);
                break;
            }
            case u'c': {
                QString text;
                if (have) {
                    // Text gives its first UTF-16 unit; a number is taken as a UTF-16 code, so 65
                    // gives "A".
                    if (auto s = std::get_if<QString>(&arg))
                        text = s->left(1);
                    else
                        text = QChar(char16_t(asUnsigned(arg)));
                }
                out += pad(text, spec, false);
                break;
            }
            case u'd':
            case u'i':
            case u'D': {
                // A missing number adds nothing, not even padding, whereas the text conversions
                // above still fill their width.
                if (!have) break;
                const qlonglong v = asSigned(arg);
                // The magnitude is formed in unsigned arithmetic because the lowest qlonglong has
                // no positive counterpart; signPrefix puts the minus back.
                QString digits =
                    QString::number(v < 0 ? -static_cast<qulonglong>(v) : static_cast<qulonglong>(v));
                // Precision is the least number of digits, so "%.3d" of 7 gives "007". It comes
                // before grouping, so the added zeros are grouped too.
                if (spec.precision >= 0 && digits.size() < spec.precision)
                    digits = QString(spec.precision - digits.size(), QLatin1Char('0')) + digits;
                if (spec.grouping) digits = groupDigits(digits, locale);
                out += pad(signPrefix(v < 0, spec) + digits, spec, true);
                break;
            }
            case u'u':
            case u'U': {
                if (!have) break;
                QString digits = QString::number(asUnsigned(arg));
                if (spec.precision >= 0 && digits.size() < spec.precision)
                    digits = QString(spec.precision - digits.size(), QLatin1Char('0')) + digits;
                if (spec.grouping) digits = groupDigits(digits, locale);
                out += pad(digits, spec, true);
                break;
            }
            case u'x':
            case u'X':
            case u'o': {
                if (!have) break;
                // Negative values show their 64-bit two's complement: -1 in hexadecimal is sixteen
                // f's.
                QString digits = QString::number(asUnsigned(arg), conversion == u'o' ? 8 : 16);
                if (conversion == u'X') digits = digits.toUpper();
                out += pad(digits, spec, true);
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G': {
                if (!have) break;
                const double v = asDouble(arg);
                const int precision = spec.precision >= 0 ? spec.precision : 6;
                char form = 'f';
                if (conversion == u'e' || conversion == u'E') form = 'e';
                if (conversion == u'g' || conversion == u'G') form = 'g';
                // The options are set on a copy, so the caller's locale stays unchanged. QLocale
                // groups digits by default, hence the explicit option to omit the separators when
                // the ' flag is absent.
                QLocale numbers = locale;
                numbers.setNumberOptions(spec.grouping ? QLocale::DefaultNumberOptions
                                                       : QLocale::OmitGroupSeparator);
                // The absolute value is formatted and the sign added afterwards, so the plus and
                // space flags work as they do for integers.
                QString text = numbers.toString(std::fabs(v), form, precision);
                if (conversion == u'E' || conversion == u'G') text = text.toUpper();
                out += pad(signPrefix(v < 0, spec) + text, spec, true);
                break;
            }
            default:
                // Not a conversion we know: keep it as written.
                out += format.mid(start, i - start);
                // Gives back the argument index taken above, so an unknown conversion uses up no
                // argument and the next one still gets it.
                if (position < 0) --next;
                break;
        }
    }
    return out;
}

}  // namespace halvern
