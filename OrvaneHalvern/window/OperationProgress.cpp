/*
 * Stores the state of a running operation and emits changed() after each setter call, even when
 * the value stays the same.
 */
#include "window/OperationProgress.h"

#include <algorithm>

namespace halvern {

void OperationProgress::setTitle(QString title) {
    title_ = std::move(title);
    emit changed();
}

void OperationProgress::setDetail(QString detail) {
    detail_ = std::move(detail);
    emit changed();
}

void OperationProgress::setFraction(std::optional<double> fraction) {
    fraction_ = fraction;
    emit changed();
}

std::optional<double> OperationProgress::fractionOf(int64_t done, int64_t total) {
    // This also rules out a division by zero. Below, 5 of 4 gives 1.0.
    if (total < 1) return std::nullopt;
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

}  // namespace halvern
