/*
 * Maps a stored number of days to an update interval and turns that interval into seconds, a menu
 * label and a test for whether a check is due.
 */
#include "shell/UpdateFrequency.h"

#include "foundation/HalvernText.h"

namespace halvern::UpdateFrequencies {

std::optional<UpdateFrequency> fromRawValue(qint64 days) {
    for (UpdateFrequency frequency : all)
        if (rawValue(frequency) == days) return frequency;
    return std::nullopt;
}

qint64 seconds(UpdateFrequency frequency) { return rawValue(frequency) * 86400; }

QString title(UpdateFrequency frequency) {
    if (frequency == UpdateFrequency::daily) return halvernText(QStringLiteral("每天"));
    return halvernFormat(QStringLiteral("每 %d 天"), int(rawValue(frequency)));
}

bool isDue(UpdateFrequency frequency, const std::optional<QDateTime>& lastCheck, const QDateTime& now) {
    if (!lastCheck) return true;
    if (*lastCheck > now) return true;
    // Daily is not due after 86,399 seconds but is after 86,400.
    return lastCheck->secsTo(now) >= seconds(frequency);
}

}  // namespace halvern::UpdateFrequencies
