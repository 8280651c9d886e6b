#pragma once
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace halvern {

// How often the automatic update check is due: the interval in days is the
// value stored under "TessivaUpdateIntervalDays".
enum class UpdateFrequency { daily = 1, everyThreeDays = 3, weekly = 7, everyFifteenDays = 15 };

namespace UpdateFrequencies {

// Every interval, in the order the frequency menu lists them.
inline constexpr std::array<UpdateFrequency, 4> all{UpdateFrequency::daily, UpdateFrequency::everyThreeDays,
                                                    UpdateFrequency::weekly,
                                                    UpdateFrequency::everyFifteenDays};

inline qint64 rawValue(UpdateFrequency frequency) { return qint64(frequency); }
// Exactly 1, 3, 7 and 15 name an interval; any other number none.
std::optional<UpdateFrequency> fromRawValue(qint64 days);
// The interval in seconds (86,400 a day).
qint64 seconds(UpdateFrequency frequency);
// The translated menu label: "每天", else "每 %d 天" with the days.
QString title(UpdateFrequency frequency);
// Whether an automatic check is due at `now`: always without a last check or
// when the last check lies after `now` (the clock was set back), otherwise
// once at least the interval has passed.
bool isDue(UpdateFrequency frequency, const std::optional<QDateTime>& lastCheck, const QDateTime& now);

}  // namespace UpdateFrequencies
}  // namespace halvern
