/*
 * Resolves the format, level and metadata rule of each compression purpose and stores the user's
 * choices. A purpose's value indexes both the shared catalogue, which gives its raw name, and the
 * local rows, which give its texts and symbol; its setting keys are derived from the raw name.
 * Choices are read through storedIn by the shared lookup functions. save writes them, and for the
 * active purpose also fills defaultFormat and compressionLevel, so useAsDefault has to switch the
 * purpose before its last save.
 */
#include "creation/CompressionPurpose.h"

#include <iterator>

#include "foundation/HalvernText.h"
#include "handoff/SettingValues.h"
#include "protocol/StoredSettings.h"

namespace halvern {

namespace {

// What the application adds to the catalogue's purposes (in the catalogue's order): the
// texts and the symbol. Names, formats and levels are the catalogue's.
struct PurposeRow {
    const char* title;
    const char* symbol;
    const char* hint;
};

// Indexed by Case, so the order here must match both that enum and tessiva::compressionPurposes();
// a row moved alone would give a purpose another's texts.
const PurposeRow rows[] = {
    {HALVERN_TEXT("通用分享"), "person.2", HALVERN_TEXT("兼顾兼容性与效率")},
    {HALVERN_TEXT("Windows 用户"), "square.grid.2x2.fill", HALVERN_TEXT("优化跨平台使用")},
    {HALVERN_TEXT("Mac 之间传递"), "desktopcomputer", HALVERN_TEXT("保留 macOS 辅助文件")},
    {HALVERN_TEXT("Linux 与服务器"), "terminal", HALVERN_TEXT("适合 Unix 目录归档")},
    {HALVERN_TEXT("尽可能小"), "leaf", HALVERN_TEXT("优先减小压缩包体积")},
};

const PurposeRow& rowOf(CompressionPurpose::Case value) { return rows[static_cast<int>(value)]; }

QString formatKey(const CompressionPurpose& p) {
    return QString::fromStdString(tessiva::purposeFormatKey(p.rawValue().toStdString()));
}
QString levelKey(const CompressionPurpose& p) {
    return QString::fromStdString(tessiva::purposeLevelKey(p.rawValue().toStdString()));
}

// The stored values only: a registered value is no choice of the user's, and the helper, which
// cannot see the registration, must come to the same format.
StoredLookup storedIn(const Defaults& d) {
    // Holds d by reference, so the lookup must not outlive it.
    return [&d](const QString& key) { return d.storedValue(key); };
}

}  // namespace

std::optional<CompressionPurpose> CompressionPurpose::fromRawValue(const QString& raw) {
    const auto names = tessiva::compressionPurposes();
    for (size_t i = 0; i < names.size() && i < std::size(rows); ++i)
        if (raw.toStdString() == names[i]) return CompressionPurpose(static_cast<Case>(i));
    return std::nullopt;
}

QList<CompressionPurpose> CompressionPurpose::allCases() { return {general, windows, mac, linux, small}; }

QString CompressionPurpose::rawValue() const {
    const std::string_view name = tessiva::compressionPurposes()[static_cast<size_t>(value_)];
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}
QString CompressionPurpose::title() const { return halvernText(QString::fromUtf8(rowOf(value_).title)); }
QString CompressionPurpose::hint() const { return halvernText(QString::fromUtf8(rowOf(value_).hint)); }
QString CompressionPurpose::symbol() const { return QString::fromLatin1(rowOf(value_).symbol); }
// Asks for the default of this purpose's own key, whatever the user has stored.
QString CompressionPurpose::defaultFormat() const {
    return Defaults::settingDefault(formatKey(*this)).toString();
}
int CompressionPurpose::defaultLevel() const { return Defaults::settingDefault(levelKey(*this)).toInt(); }

CompressionPurpose CompressionPurpose::active(const Defaults& d) {
    // A name that matches no purpose falls back to general.
    return fromRawValue(activePurpose(storedIn(d))).value_or(general);
}

QString CompressionPurpose::format(const Defaults& d) const { return purposeFormat(rawValue(), storedIn(d)); }

int CompressionPurpose::level(const Defaults& d) const { return purposeLevel(rawValue(), storedIn(d)); }

bool CompressionPurpose::excludeMetadata(const Defaults& d) const {
    // The metadata stays in for mac whatever the setting says; the other purposes follow it.
    if (value_ == mac) return false;
    return d.settingBool(QStringLiteral("excludeMacMetadata"));
}

void CompressionPurpose::save(const QString& format, int level, Defaults& d) const {
    d.setString(formatKey(*this), format);
    d.setInteger(levelKey(*this), level);
    // The two general keys mirror the active purpose, so saving any other purpose must leave them
    // alone.
    if (active(d) == *this) {
        d.setString(QStringLiteral("defaultFormat"), format);
        d.setInteger(QStringLiteral("compressionLevel"), level);
    }
}

void CompressionPurpose::useAsDefault(Defaults& d) const {
    const QString ownFormat = format(d);
    const int ownLevel = level(d);
    const CompressionPurpose old = active(d);
    // The old purpose's resolved values are pinned under its own keys while it is still active,
    // before the last save overwrites the general keys.
    old.save(old.format(d), old.level(d), d);
    d.setString(QStringLiteral("defaultPurpose"), rawValue());
    // Runs after the switch, so save finds this purpose active and updates the general keys too.
    // The values were read at the start, before anything was written.
    save(ownFormat, ownLevel, d);
}

void CompressionPurpose::reset(Defaults& d) {
    for (const CompressionPurpose& p : allCases()) {
        d.remove(formatKey(p));
        d.remove(levelKey(p));
    }
    // These three are written with their defaults, not removed like the keys above.
    for (const char* key : {"defaultPurpose", "defaultFormat", "compressionLevel"})
        d.set(QString::fromLatin1(key), Defaults::settingDefault(QString::fromLatin1(key)));
}

}  // namespace halvern
