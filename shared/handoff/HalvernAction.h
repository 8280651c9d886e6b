#pragma once
#include <QString>
#include <array>
#include <optional>

namespace halvern {

// The seven external actions, by their text raw values.
enum class HalvernAction {
    browse,
    extractHere,
    extractTo,
    compressQuick,
    compressEach,
    compressOptions,
    sendToBox
};

// Every action in declaration order.
const std::array<HalvernAction, 7>& allHalvernActions();

QString rawValue(HalvernAction action);

// The action whose raw value is exactly `raw` (letter case and spaces count).
std::optional<HalvernAction> halvernAction(const QString& raw);

}  // namespace halvern
