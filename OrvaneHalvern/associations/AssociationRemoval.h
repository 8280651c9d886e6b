#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "associations/AssociationCatalog.h"
#include "associations/AssociationSystem.h"
#include "protocol/Cancellation.h"

namespace halvern {

// Where the types of a group go when the group is given back.
struct AssociationRemoval {
    // Types that go to the same destination.
    struct Choice {
        QString id;  // the first type's id; the key of the user's selection
        QList<AssociationType> types;
        // Exactly the previous handler when there is one, else every other application the
        // system offers for the first type; may be empty.
        QList<AssociationApplication> apps;
        bool hasPrevious = false;
    };

    AssociationGroup group;
    QList<Choice> choices;
    QStringList linked;  // suffixes outside the group that change too, sorted

    // Groups the types: one choice per previous handler, one per set of candidates, one
    // without applications. Queries the system per type, off the GUI thread; a cancelled
    // token gives an empty list.
    static QList<Choice> choicesFor(const QList<AssociationType>& types,
                                    const QHash<QString, QString>& backups, const QString& targetId,
                                    const AssociationSystem& system,
                                    const tessiva::CancellationToken& cancelled = {});

    // No decision needed and nothing outside the group touched.
    bool canRestoreDirectly() const;
    QList<AssociationType> editableTypes() const;
    // The label of the group's suffixes the types cover, in the group's order.
    QString suffixes(const QList<AssociationType>& types) const;
    // Type id -> destination; none when a choice of several is undecided or nothing is left.
    std::optional<QHash<QString, AssociationApplication>> destinations(
        const QHash<QString, QString>& selections) const;
};

}  // namespace halvern
