#include "settings/SettingsBindings.h"

#include <cmath>

namespace halvern {
namespace {

bool ofKind(const QJsonValue& v, SettingKind kind) {
    switch (kind) {
        case SettingKind::Bool:
            return v.isBool();
        case SettingKind::Integer:
            return v.isDouble() && std::isfinite(v.toDouble()) && std::floor(v.toDouble()) == v.toDouble();
        case SettingKind::Text:
            return v.isString();
    }
    return false;
}

SettingBinding row(const char* member, const char* key, SettingKind kind, QJsonValue fallback,
                   bool registered, QJsonValue reset, std::function<bool(const QJsonValue&)> accepts = {}) {
    return {QString::fromLatin1(member), QString::fromLatin1(key), kind, fallback, registered, reset,
            std::move(accepts)};
}

bool updateInterval(const QJsonValue& v) {
    const double days = v.toDouble();
    return days == 1 || days == 3 || days == 7 || days == 15;
}

}  // namespace

const std::vector<SettingBinding>& SettingsBindings::table() {
    using K = SettingKind;
    static const std::vector<SettingBinding> rows = {
        row("checkForUpdates", "TessivaChecksForUpdates", K::Bool, true, false, true),
        row("updateFrequency", "TessivaUpdateIntervalDays", K::Integer, 1, false, 1, updateInterval),
        row("installUpdates", "TessivaInstallsUpdatesOnQuit", K::Bool, true, false, true),
        row("afterExtract", "afterExtract", K::Text, "keep", true, "keep"),
        row("defaultOpenAction", "defaultOpenAction", K::Text, "browse", true, "browse"),
        row("appearance", "appearance", K::Text, "system", false, "system"),
        row("appLanguage", "appLanguage", K::Text, "system", false, "system"),
        row("skipDMGVerification", "skipDMGVerification", K::Bool, false, false, false),
        row("quitWhenIdle", "quitWhenIdle", K::Bool, false, false, false),
        row("defaultPurpose", "defaultPurpose", K::Text, "general", false, "general"),
        row("defaultSplit", "defaultSplit", K::Bool, false, false, false),
        row("extractCustomPath", "extractCustomPath", K::Text, "", false, ""),
        row("revealExtracted", "revealExtracted", K::Bool, true, true, true),
        row("autoCloseAfterExtract", "autoCloseAfterExtract", K::Bool, true, true, true),
        row("extractFilterAuxiliary", "extractFilterAuxiliary", K::Bool, true, true, true),
        row("extractFilterDMG", "extractFilterDMG", K::Bool, true, true, true),
        row("miniLiquidGlass", "miniLiquidGlass", K::Bool, true, true, true),
        row("miniColoredControls", "miniColoredControls", K::Bool, false, true, false),
        row("miniSwapControls", "miniSwapControls", K::Bool, false, true, false),
        row("hoverVideo", "hoverVideo", K::Bool, true, true, true),
        row("hoverAudio", "hoverAudio", K::Bool, true, true, true),
        row("hoverMute", "hoverMute", K::Bool, true, true, true),
        row("hoverMediaLimitMB", "hoverMediaLimitMB", K::Integer, 100, true, 100),
        row("revealPassword", "revealPassword", K::Bool, false, false, false),
        row("maxArchiveCores", "maxArchiveCores", K::Integer, 0, true, 0),
        row("finderExternalVolumes", "finderExternalVolumes", K::Bool, false, false, false),
        row("defaultMini", "defaultMini", K::Bool, false, true, false),
        row("mainView", "mainView", K::Text, "list", true, "list"),
        row("miniView", "miniView", K::Text, "list", true, "list"),
        row("doubleAction", "doubleAction", K::Text, "preview", true, "preview"),
        row("extractTarget", "extractTarget", K::Text, "beside", true, "beside"),
        row("showHidden", "showHidden", K::Bool, false, true, false),
        row("pinnedProgress", "pinnedProgress", K::Bool, true, true, true),
        row("hoverPreview", "hoverPreview", K::Bool, false, true, false),
        row("nearPointer", "nearPointer", K::Bool, true, true, true),
        row("defaultFormat", "defaultFormat", K::Text, "zip", true, "zip"),
        row("compressionLevel", "compressionLevel", K::Integer, 5, true, 5),
        row("excludeMacMetadata", "excludeMacMetadata", K::Bool, true, true, true),
    };
    return rows;
}

const SettingBinding* SettingsBindings::find(const QString& keyOrMember) {
    for (const SettingBinding& r : table()) {
        if (r.key == keyOrMember || r.member == keyOrMember) {
            return &r;
        }
    }
    return nullptr;
}

SettingsBindings::SettingsBindings(Defaults& store, QObject* parent) : QObject(parent), store_(store) {
    shown_.reserve(table().size());
    for (const SettingBinding& r : table()) {
        shown_.push_back(read(r));
    }
    connect(&store_, &Defaults::changed, this, &SettingsBindings::storeChanged);
}

SettingsBindings& SettingsBindings::shared() {
    static SettingsBindings* bindings = new SettingsBindings(Defaults::standard());
    return *bindings;
}

QJsonValue SettingsBindings::read(const SettingBinding& r) const {
    const QJsonValue v = store_.value(r.key);
    if (!ofKind(v, r.kind) || (r.accepts && !r.accepts(v))) {
        return r.fallback;
    }
    return v;
}

QJsonValue SettingsBindings::value(const QString& key) const {
    const SettingBinding* r = find(key);
    return r ? read(*r) : QJsonValue(QJsonValue::Undefined);
}

bool SettingsBindings::boolValue(const QString& key) const { return value(key).toBool(); }
qint64 SettingsBindings::integerValue(const QString& key) const { return value(key).toInteger(); }
QString SettingsBindings::stringValue(const QString& key) const { return value(key).toString(); }

void SettingsBindings::set(const QString& key, const QJsonValue& v) {
    const SettingBinding* r = find(key);
    store_.set(r ? r->key : key, v);
}

void SettingsBindings::storeChanged(const QString& key) {
    const auto& rows = table();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].key != key) {
            continue;
        }
        const QJsonValue now = read(rows[i]);
        if (now != shown_[i]) {
            shown_[i] = now;
            emit settingChanged(key);
        }
        return;
    }
}

QStringList SettingsBindings::exclusions() const {
    if (!exclusionsRead_) {
        exclusionsRead_ = true;
        exclusions_ = store_.stringListValue(QStringLiteral("exclusions"));
    }
    return exclusions_;
}

void SettingsBindings::setExclusions(const QStringList& rules) {
    exclusions();
    if (rules == exclusions_) {
        return;
    }
    exclusions_ = rules;
    emit exclusionsChanged();
}

void SettingsBindings::setLanguageChanged(bool changed) {
    if (changed == languageChanged_) {
        return;
    }
    languageChanged_ = changed;
    emit languageChangedChanged();
}

}  // namespace halvern
