#pragma once
#include <QList>
#include <QLocale>
#include <QString>
#include <string>
#include <type_traits>
#include <variant>

namespace halvern {

// Marks a user text for the translation files without looking it up (for
// tables of texts that are looked up later with halvernText).
#define HALVERN_TEXT(text) text
// The same for a text of another table, looked up later with halvernTableText.
#define HALVERN_TABLE_TEXT(table, key, value) value
// The same for a count text of another table, looked up later with halvernTablePluralText.
#define HALVERN_TABLE_PLURAL(table, key, value) value

// The table of most user texts.
inline constexpr const char* kLocalizableTable = "Localizable";

// The text for a Chinese source text in the active language (table
// "Localizable"); the key itself when there is no translation. Keys are looked
// up exactly as written, leading spaces included. Callable from any thread.
QString halvernText(const QString& key);

// A text of another table ("ArchiveBatch", "BatchCompression", "EditedCopies",
// ...): `key` is the Chinese text or a short ASCII key, `value` the Chinese
// text shown when the table has no entry (the key itself when empty).
QString halvernTableText(const QString& table, const QString& key, const QString& value = {});

// One argument of a format: text, signed or unsigned integer, or a number.
class FormatArgument {
public:
    using Value = std::variant<QString, qlonglong, qulonglong, double>;
    FormatArgument(const QString& s) : value_(s) {}
    FormatArgument(const char* s) : value_(QString::fromUtf8(s)) {}
    FormatArgument(const std::string& s) : value_(QString::fromStdString(s)) {}
    FormatArgument(QLatin1String s) : value_(QString(s)) {}
    FormatArgument(QChar c) : value_(QString(c)) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArgument(T n) : value_(static_cast<qlonglong>(n)) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
    FormatArgument(T n) : value_(static_cast<qulonglong>(n)) {}
    template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    FormatArgument(T d) : value_(static_cast<double>(d)) {}

    const Value& value() const { return value_; }

private:
    Value value_;
};

// Fills a printf-style format of the other platform's kind: %@ (any value as
// text), %d %i %ld %lld, %u %lu %llu, %x %X %o, %f %e %g, %s, %c, %%; flags
// - 0 + space ' (grouping), width and precision; positions as %1$@. Floating
// point numbers use the locale's decimal separator, the ' flag its grouping.
// A missing argument gives an empty text; the function never fails.
QString formatWithArguments(const QString& format, const QList<FormatArgument>& arguments,
                            const QLocale& locale = QLocale());

// halvernText of the key, filled with the arguments in the user's locale.
template <typename... Args>
QString halvernFormat(const QString& key, const Args&... args) {
    return formatWithArguments(halvernText(key), QList<FormatArgument>{FormatArgument(args)...});
}

// A count text: the key is the Chinese text (which has one form), each
// translation gives one form per plural category of its language (English:
// "%lld item", "%lld items"). The form for `count` is filled with the
// arguments, or with the count alone when none are given.
QString halvernPluralText(const QString& key, qlonglong count);

// The form for `count` of a plural entry of another table (`key` and `value`
// as for halvernTableText).
QString halvernTablePluralText(const QString& table, const QString& key, const QString& value,
                               qlonglong count);

template <typename... Args>
QString halvernPlural(const QString& key, qlonglong count, const Args&... args) {
    if constexpr (sizeof...(Args) == 0)
        return formatWithArguments(halvernPluralText(key, count),
                                   QList<FormatArgument>{FormatArgument(count)});
    else
        return formatWithArguments(halvernPluralText(key, count),
                                   QList<FormatArgument>{FormatArgument(args)...});
}

}  // namespace halvern
