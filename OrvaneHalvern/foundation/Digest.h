#pragma once
#include <QByteArray>
#include <QString>

namespace halvern {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray& bytes);

}  // namespace halvern
