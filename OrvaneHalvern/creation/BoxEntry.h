#pragma once
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <chrono>
#include <optional>

#include "protocol/ReferenceDate.h"

namespace halvern {

// One item of the file box: a reference (source set: a file or folder that stays where it is)
// or a product (no source: an item the box made, in its own product folder). It lives beside
// BatchBoxStore, the batch queue's contract with the box, which speaks in it: the file box sits
// above the creation folder and implements that contract.
struct BoxEntry {
    QUuid id;
    QString name;
    // The file URL text exactly as given (scheme "file", percent-encoded path, a trailing "/"
    // kept); compared on this text, never re-encoded.
    std::optional<QString> source;
    // Seconds since 2001-01-01 00:00:00 UTC, kept as the double the index holds.
    double added = 0;

    bool isProduct() const { return !source.has_value(); }
    QDateTime addedDate() const {
        return QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(tessiva::unixFromReferenceDate(added) * 1000.0), Qt::UTC);
    }
    static double now() {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return tessiva::referenceDateFromUnix(std::chrono::duration<double>(since).count());
    }

    friend bool operator==(const BoxEntry&, const BoxEntry&) = default;
};

}  // namespace halvern
