#pragma once
#include <QList>
#include <QString>

#include "creation/CompressionPurpose.h"

namespace halvern {

class SettingsBindings;

// The formats the settings window names, in its order: (value, label).
struct FormatName {
    QString value;
    QString label;
};
const QList<FormatName>& formatNames();
// The TAR variants: the last four of formatNames.
QList<FormatName> tarFormatNames();

// The compression page's rules over the stored settings. The selected purpose
// is always derived from "defaultPurpose"; every write goes through
// CompressionPurpose, so the selected purpose's own keys follow the shared ones.
namespace CompressionSettings {

// The purpose "defaultPurpose" names; general for anything else.
CompressionPurpose selectedPurpose(const SettingsBindings& bindings);
// The format segment shown: "zip" and "7z" as stored, "tar" for every other value.
QString formatSegment(const SettingsBindings& bindings);
// Whether the TAR row shows: "defaultFormat" is neither "zip" nor "7z".
bool showsTarRow(const SettingsBindings& bindings);
// The level slider is off while "defaultFormat" is exactly "tar".
bool levelEnabled(const SettingsBindings& bindings);

// A tile's click.
void choosePurpose(SettingsBindings& bindings, const CompressionPurpose& purpose);
// A format segment or TAR variant: stored for the selected purpose with the current level.
void chooseFormat(SettingsBindings& bindings, const QString& format);
// A slider level: stored for the selected purpose with the current format.
void chooseLevel(SettingsBindings& bindings, int level);
// "恢复默认值": the purposes back to their built-in values, split off, the
// auxiliary files left out, no exclusion rules. Other pages' settings stay.
void reset(SettingsBindings& bindings);

}  // namespace CompressionSettings
}  // namespace halvern
