/*
 * Maps the actions to their text names and back. The names are spelled only in rawValue; the
 * reverse lookup tries each action of the list against it, so an action absent from the list
 * cannot be found by name.
 */
#include "handoff/HalvernAction.h"

namespace halvern {

const std::array<HalvernAction, 7>& allHalvernActions() {
    static const std::array<HalvernAction, 7> all = {
        HalvernAction::browse,        HalvernAction::extractHere,  HalvernAction::extractTo,
        HalvernAction::compressQuick, HalvernAction::compressEach, HalvernAction::compressOptions,
        HalvernAction::sendToBox};
    return all;
}

// These texts go into hand-off URLs and store files, so both sides of a hand-off must agree on
// them.
QString rawValue(HalvernAction action) {
    switch (action) {
        case HalvernAction::browse:
            return QStringLiteral("browse");
        case HalvernAction::extractHere:
            return QStringLiteral("extractHere");
        case HalvernAction::extractTo:
            return QStringLiteral("extractTo");
        case HalvernAction::compressQuick:
            return QStringLiteral("compressQuick");
        case HalvernAction::compressEach:
            return QStringLiteral("compressEach");
        case HalvernAction::compressOptions:
            return QStringLiteral("compressOptions");
        case HalvernAction::sendToBox:
            return QStringLiteral("sendToBox");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return {};
}

std::optional<HalvernAction> halvernAction(const QString& raw) {
    for (HalvernAction action : allHalvernActions())
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

}  // namespace halvern
