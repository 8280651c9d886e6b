#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "associations/AssociationCatalog.h"
#include "associations/AssociationSystem.h"
#include "protocol/Cancellation.h"

namespace halvern {

// What the system does for the whole catalog at one moment.
struct AssociationSnapshot {
    // By group id: the group's usable types, in the order the group's suffixes reached them,
    // each with the group's suffixes of that type.
    QHash<QString, QList<AssociationType>> groups;
    // By type id: every suffix that opens with the type, catalog suffixes first (in catalog
    // order), then its other declared suffixes sorted.
    QHash<QString, QStringList> aliases;
    // By type id: the type's handler now; types without one have no entry.
    QHash<QString, AssociationApplication> current;

    // Asks the system once or more per suffix, so it runs off the GUI thread. A cancelled
    // token ends the read early with what it has (the caller drops it).
    static AssociationSnapshot read(const QList<AssociationSection>& sections,
                                    const AssociationSystem& system,
                                    const tessiva::CancellationToken& cancelled = {});

    // Types no suffix can be associated through: the unknown type, folders and the catch-alls.
    static bool unavailable(const QString& type);
};

// How much of one group is ours.
struct AssociationCoverage {
    int owned = 0;
    int total = 0;
    int unavailable = 0;

    bool canAssociate() const { return owned < total - unavailable; }
    // Against total: a group with a suffix that cannot be associated is never full.
    bool full() const { return total > 0 && owned == total; }
    bool partial() const { return owned > 0 && !full(); }
    bool operator==(const AssociationCoverage&) const = default;
};

}  // namespace halvern
