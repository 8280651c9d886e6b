/*
 * Prepares names and messages for drawing by passing their UTF-16 units to drawnName, which
 * returns a new text only when one is needed.
 */
#include "foundation/DisplayName.h"

#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/DisplayName.h"

namespace halvern {

QString displayName(const QString& raw) {
    // A view into raw's own units, without a copy; raw must outlive it.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(raw.utf16()), size_t(raw.size()));
    const std::optional<std::u16string> drawn = tessiva::drawnName(units);
    if (!drawn) return raw;
    return QString::fromUtf16(drawn->data(), qsizetype(drawn->size()));
}

QString displayLines(const QString& text) {
    // Split first, because a line break is itself a control character and would be drawn as a
    // space.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = displayName(line);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace halvern
