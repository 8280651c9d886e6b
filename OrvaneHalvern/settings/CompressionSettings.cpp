/*
 * Turns the compression page's clicks into stored settings and reads back what the page should
 * show. No state is kept here: each query reads the bindings afresh. A choice of format or level
 * first finds the selected purpose, then saves both values together under it, so the one not being
 * changed is passed along from the store.
 */
#include "settings/CompressionSettings.h"

#include "settings/SettingsBindings.h"

namespace halvern {

const QList<FormatName>& formatNames() {
    static const QList<FormatName> names = {
        {QStringLiteral("zip"), QStringLiteral("ZIP")},
        {QStringLiteral("7z"), QStringLiteral("7-Zip")},
        {QStringLiteral("tar"), QStringLiteral("TAR")},
        {QStringLiteral("tgz"), QStringLiteral("TAR.GZ")},
        {QStringLiteral("tbz2"), QStringLiteral("TAR.BZ2")},
        {QStringLiteral("txz"), QStringLiteral("TAR.XZ")},
    };
    return names;
}

// Counts from the end: six names minus four starts at "tar". A format added after "txz" would push
// "tar" out of this list.
QList<FormatName> tarFormatNames() { return formatNames().mid(formatNames().size() - 4); }

namespace CompressionSettings {
namespace {
const QString kDefaultFormat = QStringLiteral("defaultFormat");
const QString kCompressionLevel = QStringLiteral("compressionLevel");
}  // namespace

CompressionPurpose selectedPurpose(const SettingsBindings& bindings) {
    return CompressionPurpose::fromRawValue(bindings.stringValue(QStringLiteral("defaultPurpose")))
        .value_or(CompressionPurpose::general);
}

QString formatSegment(const SettingsBindings& bindings) {
    const QString format = bindings.stringValue(kDefaultFormat);
    return format == QLatin1String("zip") || format == QLatin1String("7z") ? format : QStringLiteral("tar");
}

bool showsTarRow(const SettingsBindings& bindings) { return formatSegment(bindings) == QLatin1String("tar"); }

bool levelEnabled(const SettingsBindings& bindings) {
    // Compares the stored value, not the segment: "tgz" shows under the "tar" segment yet keeps
    // its level.
    return bindings.stringValue(kDefaultFormat) != QLatin1String("tar");
}

void choosePurpose(SettingsBindings& bindings, const CompressionPurpose& purpose) {
    purpose.useAsDefault(bindings.store());
}

void chooseFormat(SettingsBindings& bindings, const QString& format) {
    selectedPurpose(bindings).save(format, static_cast<int>(bindings.integerValue(kCompressionLevel)),
                                   bindings.store());
}

void chooseLevel(SettingsBindings& bindings, int level) {
    // The stored format is passed, not the segment, so "txz" stays "txz" when its level changes.
    selectedPurpose(bindings).save(bindings.stringValue(kDefaultFormat), level, bindings.store());
}

void reset(SettingsBindings& bindings) {
    CompressionPurpose::reset(bindings.store());
    bindings.setBool(QStringLiteral("defaultSplit"), false);
    bindings.setBool(QStringLiteral("excludeMacMetadata"), true);
    bindings.setExclusions({});
}

}  // namespace CompressionSettings
}  // namespace halvern
