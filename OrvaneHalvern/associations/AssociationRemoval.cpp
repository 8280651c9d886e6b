/*
 * Works out which applications can take over a group's types and turns the user's selections into
 * one destination per type. choicesFor() merges types that share a previous handler or the same
 * set of alternatives, so that one decision covers them all. The remaining methods read the
 * finished plan: destinations() needs selections keyed by Choice::id, and it leaves out the same
 * choices without applications that editableTypes() leaves out.
 */
#include "associations/AssociationRemoval.h"

#include <QSet>
#include <map>

namespace halvern {

QList<AssociationRemoval::Choice> AssociationRemoval::choicesFor(
    const QList<AssociationType>& types, const QHash<QString, QString>& backups, const QString& targetId,
    const AssociationSystem& system, const tessiva::CancellationToken& cancelled) {
    // Result order follows the first type of each choice. byKey holds indexes rather than
    // pointers, because appending to the list may move its elements.
    QList<Choice> choices;
    // A previous handler's id, or the sorted ids of the alternatives.
    std::map<std::pair<bool, QStringList>, qsizetype> byKey;
    for (const AssociationType& type : types) {
        if (cancelled.isCancelled()) return {};
        QList<AssociationApplication> alternatives;
        for (const AssociationApplication& app : system.choices(type.type))
            if (app.id != targetId) alternatives << app;
        std::optional<AssociationApplication> previous;
        // A backup counts only while its application is still among the alternatives; otherwise
        // the type falls back to the full list.
        if (auto backup = backups.constFind(type.id()); backup != backups.constEnd())
            for (const AssociationApplication& app : alternatives)
                if (app.id == *backup) {
                    previous = app;
                    break;
                }
        QStringList keyIds;
        if (previous) {
            keyIds = {previous->id};
        } else {
            for (const AssociationApplication& app : alternatives) keyIds << app.id;
            // Sorted so that two types offering the same applications in a different order share a
            // key. Types with no alternatives all meet under the empty list.
            std::sort(keyIds.begin(), keyIds.end());
        }
        // The flag keeps a known previous handler "a" apart from a type whose single alternative
        // happens to be "a".
        const std::pair<bool, QStringList> key{previous.has_value(), keyIds};
        if (auto it = byKey.find(key); it != byKey.end()) {
            choices[it->second].types << type;
            continue;
        }
        byKey.emplace(key, choices.size());
        choices << Choice{type.id(),
                          {type},
                          previous ? QList<AssociationApplication>{*previous} : alternatives,
                          previous.has_value()};
    }
    return choices;
}

bool AssociationRemoval::canRestoreDirectly() const {
    // all_of is true for an empty range, so an empty plan has to be ruled out first.
    return !choices.isEmpty() && linked.isEmpty() &&
           std::all_of(choices.begin(), choices.end(), [](const Choice& c) { return c.hasPrevious; });
}

QList<AssociationType> AssociationRemoval::editableTypes() const {
    QList<AssociationType> types;
    for (const Choice& choice : choices)
        if (!choice.apps.isEmpty()) types << choice.types;
    return types;
}

QString AssociationRemoval::suffixes(const QList<AssociationType>& types) const {
    QSet<QString> covered;
    for (const AssociationType& type : types)
        for (const QString& suffix : type.extensions) covered.insert(suffix);
    QStringList shown;
    // Walking the group's list gives the order and drops covered suffixes that lie outside the
    // group.
    for (const QString& suffix : group.extensions)
        if (covered.contains(suffix)) shown << suffix;
    return associationSuffixes(shown);
}

// Every choice that has applications must resolve, or the whole result is none; a partly decided
// plan is never returned.
std::optional<QHash<QString, AssociationApplication>> AssociationRemoval::destinations(
    const QHash<QString, QString>& selections) const {
    QHash<QString, AssociationApplication> map;
    for (const Choice& choice : choices) {
        if (choice.apps.isEmpty()) continue;
        std::optional<AssociationApplication> destination;
        // A single application needs no selection, whether it is the previous handler or the lone
        // alternative, so any selection for it is ignored.
        if (choice.apps.size() == 1) {
            destination = choice.apps.first();
        } else {
            const auto selected = selections.constFind(choice.id);
            if (selected == selections.constEnd()) return std::nullopt;
            for (const AssociationApplication& app : choice.apps)
                if (app.id == *selected) {
                    destination = app;
                    break;
                }
            // The selected id is not among the applications offered in this choice.
            if (!destination) return std::nullopt;
        }
        for (const AssociationType& type : choice.types) map.insert(type.id(), *destination);
    }
    if (map.isEmpty()) return std::nullopt;
    return map;
}

}  // namespace halvern
