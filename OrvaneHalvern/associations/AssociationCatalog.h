#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace halvern {

// One group of archive suffixes that the associations page turns on and off together.
struct AssociationGroup {
    QString id;
    QString title;           // a text key
    QStringList extensions;  // without the leading dot, as written (case kept)
};

struct AssociationSection {
    QString id;  // "common" and "volumes" have a meaning of their own on the page
    QString title;
    QList<AssociationGroup> groups;

    // The catalog. The application has no information dictionary of its own, so without
    // one (none) the catalog compiled into the program is read. A given dictionary's
    // "TessivaAssociationCatalog" value is read instead of the resource whenever the key
    // is present, even when it cannot be read. Anything malformed (a missing key, a value
    // of the wrong kind) gives an empty catalog; other keys are ignored.
    static QList<AssociationSection> read(const std::optional<QVariantMap>& documentInfo = std::nullopt);
    // The strict reader itself, over JSON text; exposed for tests.
    static QList<AssociationSection> decode(const QByteArray& json);
};

// The label of a suffix list: ".zip  .7z", with ascending runs of volume suffixes folded
// into ".001–.003" (three digits, or "r"/"z" and two digits, the same prefix and width).
QString associationSuffixes(const QStringList& extensions);

}  // namespace halvern
