#pragma once

namespace tessiva {

// Dates on the wire are seconds since 2001-01-01 00:00:00 UTC (negative before).
inline constexpr double referenceDateOffsetFromUnix = 978307200.0;

inline constexpr double referenceDateFromUnix(double unixSeconds) {
    return unixSeconds - referenceDateOffsetFromUnix;
}
inline constexpr double unixFromReferenceDate(double referenceSeconds) {
    return referenceSeconds + referenceDateOffsetFromUnix;
}

}  // namespace tessiva
