#pragma once
#include <QLocale>
#include <QString>

namespace halvern {

// A byte count as the file manager shows sizes: decimal units (1 KB = 1000
// bytes); bytes and KB without decimals, MB with one, GB and above with two,
// trailing zeros dropped; zero as "零 KB"; numbers in the user's locale.
QString byteLabel(qint64 count);
QString byteLabel(qint64 count, const QLocale& locale);

}  // namespace halvern
