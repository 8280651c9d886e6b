#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <ostream>
#include <string>

// Readable failure output for Qt texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(", ").toStdString() << ']';
}
QT_END_NAMESPACE
