#pragma once
#include <QString>
#include <QUuid>
#include <optional>

namespace halvern {

// Dates of the book: seconds relative to 2001-01-01T00:00:00Z.
using BookDate = double;
// The distant past, for records added by hand and never used: 0001-01-01T00:00:00Z.
inline constexpr BookDate kDistantPast = -63114076800.0;

// One saved password. Equality compares all five fields.
struct ReferencePasswordRecord {
    QUuid id = QUuid::createUuid();
    QString name;
    QString password;
    std::optional<QString> archiveHint;  // 64 lower-case hex digits, or none for records added by hand
    BookDate used = kDistantPast;

    ReferencePasswordRecord() = default;
    ReferencePasswordRecord(QUuid id, QString name, QString password, std::optional<QString> archiveHint,
                            BookDate used = kDistantPast)
        : id(id),
          name(std::move(name)),
          password(std::move(password)),
          archiveHint(std::move(archiveHint)),
          used(used) {}

    bool operator==(const ReferencePasswordRecord&) const = default;

    // Overwrites the name and the password of this copy.
    void wipe();
};

}  // namespace halvern
