/*
 * Turns association catalog JSON into sections, groups and suffix lists, and turns a suffix list
 * into its display label. A dictionary value and JSON text both end in decodeValue(), which
 * accepts the whole tree or nothing; the public readers turn its refusal into an empty list, so a
 * caller cannot tell a malformed catalog from an empty one. Labels are a separate path: volume()
 * classifies one suffix and associationSuffixes() folds neighbours that count upwards.
 */
#include "associations/AssociationCatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/Bundle.h"

namespace halvern {

namespace {

const QString catalogKey = QStringLiteral("TessivaAssociationCatalog");

// A missing key yields an undefined value, which fails the same isString() test as a value of the
// wrong kind; `into` is then left untouched.
bool text(const QJsonObject& object, const char* key, QString& into) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) return false;
    into = value.toString();
    return true;
}

// No value means malformed, while an engaged empty list is a valid empty array. One bad suffix
// deep in the tree drops every section, so a half-read catalog never gets out.
std::optional<QList<AssociationSection>> decodeValue(const QJsonValue& root) {
    if (!root.isArray()) return std::nullopt;
    QList<AssociationSection> sections;
    for (const QJsonValue& sectionValue : root.toArray()) {
        if (!sectionValue.isObject()) return std::nullopt;
        const QJsonObject sectionObject = sectionValue.toObject();
        AssociationSection section;
        if (!text(sectionObject, "id", section.id) || !text(sectionObject, "title", section.title))
            return std::nullopt;
        const QJsonValue groups = sectionObject.value(QLatin1String("groups"));
        if (!groups.isArray()) return std::nullopt;
        for (const QJsonValue& groupValue : groups.toArray()) {
            if (!groupValue.isObject()) return std::nullopt;
            const QJsonObject groupObject = groupValue.toObject();
            AssociationGroup group;
            if (!text(groupObject, "id", group.id) || !text(groupObject, "title", group.title))
                return std::nullopt;
            const QJsonValue extensions = groupObject.value(QLatin1String("extensions"));
            if (!extensions.isArray()) return std::nullopt;
            for (const QJsonValue& extension : extensions.toArray()) {
                if (!extension.isString()) return std::nullopt;
                group.extensions << extension.toString();
            }
            section.groups << group;
        }
        sections << section;
    }
    return sections;
}

struct Volume {
    QString prefix;
    qsizetype digits = 0;
    qint64 number = 0;
};

// Splits off the trailing digits and accepts two shapes: "001" gives an empty prefix, 3 digits and
// number 1, and "r00" gives prefix "r", 2 digits and number 0. "7z" ends in a letter and "mp3" has
// the prefix "mp", so both give none. The prefix test is case-sensitive.
std::optional<Volume> volume(const QString& suffix) {
    qsizetype start = suffix.size();
    while (start > 0 && suffix[start - 1].isDigit()) --start;
    const qsizetype digits = suffix.size() - start;
    if (digits == 0) return std::nullopt;
    const QString prefix = suffix.left(start);
    const bool shape = (prefix.isEmpty() && digits == 3) ||
                       ((prefix == QLatin1String("r") || prefix == QLatin1String("z")) && digits == 2);
    if (!shape) return std::nullopt;
    bool ok = false;
    const qint64 number = suffix.mid(start).toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return Volume{prefix, digits, number};
}

}  // namespace

QList<AssociationSection> AssociationSection::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) return {};
    // An object root is passed on as well, and decodeValue() refuses it because the root must be
    // an array.
    return decodeValue(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()))
        .value_or(QList<AssociationSection>());
}

QList<AssociationSection> AssociationSection::read(const std::optional<QVariantMap>& documentInfo) {
    if (documentInfo && documentInfo->contains(catalogKey))
        return decodeValue(QJsonValue::fromVariant(documentInfo->value(catalogKey)))
            .value_or(QList<AssociationSection>());
    // A resource path resolves only once its data is registered, so this comes before the open.
    Bundle::ensureCompiledResources();
    QFile resource(QStringLiteral(":/halvern/TessivaAssociationCatalog.json"));
    if (!resource.open(QIODevice::ReadOnly)) return {};
    return decode(resource.readAll());
}

// Keeps the input order and folds only neighbours that rise by exactly one: 7z, 001, 002, 004
// becomes ".7z  .001–.002  .004", while 002 followed by 001 stays as two pieces.
QString associationSuffixes(const QStringList& extensions) {
    QStringList pieces;
    for (qsizetype i = 0; i < extensions.size();) {
        const auto first = volume(extensions[i]);
        qsizetype end = i + 1;
        if (first) {
            qint64 last = first->number;
            while (end < extensions.size()) {
                const auto next = volume(extensions[end]);
                if (!next || next->prefix != first->prefix || next->digits != first->digits ||
                    next->number != last + 1)
                    break;
                last = next->number;
                ++end;
            }
        }
        if (end - i >= 2)
            pieces << QLatin1Char('.') + extensions[i] + QStringLiteral("\u2013.") + extensions[end - 1];
        else
            pieces << QLatin1Char('.') + extensions[i];
        // `end` is at least i + 1, so the loop advances even when the suffix is no volume.
        i = end;
    }
    return pieces.join(QStringLiteral("  "));
}

}  // namespace halvern
