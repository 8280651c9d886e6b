/*
 * Builds a picture of how the desktop handles the catalog's suffixes, in three passes over a
 * system interface. The first maps suffixes to types per group, the second adds each type's other
 * suffixes, and the third records current handlers. The later passes depend on the type list and
 * suffix set that the first one completes.
 */
#include "associations/AssociationSnapshot.h"

#include <QSet>
#include <map>

namespace halvern {

bool AssociationSnapshot::unavailable(const QString& type) {
    // QMimeDatabase reports application/octet-stream for a suffix it does not know, so an unknown
    // suffix arrives as a valid type and has to be filtered here.
    return type == QLatin1String("application/octet-stream") || type == QLatin1String("inode/directory") ||
           type == QLatin1String("all/all") || type == QLatin1String("all/allfiles");
}

AssociationSnapshot AssociationSnapshot::read(const QList<AssociationSection>& sections,
                                              const AssociationSystem& system,
                                              const tessiva::CancellationToken& cancelled) {
    AssociationSnapshot snapshot;
    QStringList typeOrder;  // every type met, once
    QSet<QString> catalogSuffixes;
    for (const AssociationSection& section : sections) {
        for (const AssociationGroup& group : section.groups) {
            // QHash has no stable order, so the order in which types first appear is kept beside
            // it.
            QStringList order;
            QHash<QString, AssociationType> types;
            for (const QString& suffix : group.extensions) {
                catalogSuffixes.insert(suffix);
                if (cancelled.isCancelled()) return snapshot;
                const auto type = system.typeFor(suffix);
                if (!type || unavailable(*type)) continue;
                if (!types.contains(*type)) {
                    order << *type;
                    types.insert(*type, AssociationType{*type, {}});
                }
                types[*type].extensions << suffix;
                if (!typeOrder.contains(*type)) typeOrder << *type;
                snapshot.aliases[*type] << suffix;
            }
            QList<AssociationType> list;
            for (const QString& id : order) list << types.value(id);
            // Stored even when the list is empty, as for a group whose suffixes all lack a usable
            // type.
            snapshot.groups.insert(group.id, list);
        }
    }
    // A separate loop because the catalog test below needs the suffixes of every group, not just
    // those read so far.
    for (const QString& type : typeOrder) {
        if (cancelled.isCancelled()) return snapshot;
        QStringList others;
        for (const QString& declared : system.declaredSuffixes(type)) {
            const QString lower = declared.toLower();
            if (catalogSuffixes.contains(lower) || others.contains(lower)) continue;
            // A declared suffix may resolve to a different type, and changing this type would not
            // affect it. A suffix with no type compares unequal as well.
            if (system.typeFor(lower) == type) others << lower;
        }
        std::sort(others.begin(), others.end());
        snapshot.aliases[type] << others;
    }
    for (const QString& type : typeOrder) {
        if (cancelled.isCancelled()) return snapshot;
        if (auto application = system.current(type)) snapshot.current.insert(type, *application);
    }
    return snapshot;
}

}  // namespace halvern
