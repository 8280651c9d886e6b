/*
 * Joins the settings catalogue to the store. The rows are built once from the catalogue and give
 * keys, kinds and defaults; reads and writes then go through the store by those rows. shown_ runs
 * parallel to table(), so index i means the same setting in both. A write goes to the store only,
 * and the store's changed signal leads back to storeChanged(), which decides whether listeners
 * hear of it.
 */
#include "settings/SettingsBindings.h"

#include "handoff/SettingValues.h"

namespace halvern {
namespace {

SettingKind kindOf(tessiva::SettingKind kind) {
    switch (kind) {
        case tessiva::SettingKind::flag:
            return SettingKind::Bool;
        case tessiva::SettingKind::integer:
            return SettingKind::Integer;
        // A text list has no kind of its own here and comes out as Text.
        case tessiva::SettingKind::text:
        case tessiva::SettingKind::textList:
            break;
    }
    return SettingKind::Text;
}

}  // namespace

// The rows of the catalogue that the window holds, in the catalogue's order. "Reset all"
// writes each one's default.
const std::vector<SettingBinding>& SettingsBindings::table() {
    static const std::vector<SettingBinding> rows = [] {
        std::vector<SettingBinding> out;
        for (const tessiva::StoredSetting& row : tessiva::storedSettings()) {
            if (row.windowMember.empty()) continue;
            const QJsonValue fallback = settingDefault(row);
            // The check captures the catalogue row by reference, so storedSettings() has to return
            // a container that outlives this static table.
            out.push_back({QString::fromUtf8(row.windowMember), QString::fromUtf8(row.key), kindOf(row.kind),
                           fallback, row.registered, fallback,
                           [&row](const QJsonValue& v) { return acceptedSetting(row, v).has_value(); }});
        }
        return out;
    }();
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
    // Filled before the connection is made, so storeChanged() finds an entry for each row.
    for (const SettingBinding& r : table()) {
        shown_.push_back(read(r));
    }
    connect(&store_, &Defaults::changed, this, &SettingsBindings::storeChanged);
}

SettingsBindings& SettingsBindings::shared() {
    static SettingsBindings* bindings = new SettingsBindings(Defaults::standard());
    return *bindings;
}

QJsonValue SettingsBindings::read(const SettingBinding& r) const { return store_.setting(r.key); }

QJsonValue SettingsBindings::value(const QString& key) const {
    const SettingBinding* r = find(key);
    // From Undefined the typed readers give false, 0 or an empty string.
    return r ? read(*r) : QJsonValue(QJsonValue::Undefined);
}

bool SettingsBindings::boolValue(const QString& key) const { return value(key).toBool(); }
qint64 SettingsBindings::integerValue(const QString& key) const { return value(key).toInteger(); }
QString SettingsBindings::stringValue(const QString& key) const { return value(key).toString(); }

void SettingsBindings::set(const QString& key, const QJsonValue& v) {
    const SettingBinding* r = find(key);
    // A member name is turned into its key first; an unknown name goes to the store as it is.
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
            // Updated before the signal, so a handler that writes the same key again is compared
            // with the new value.
            shown_[i] = now;
            emit settingChanged(key);
        }
        return;
    }
}

QStringList SettingsBindings::exclusions() const {
    if (!exclusionsRead_) {
        exclusionsRead_ = true;
        exclusions_ = store_.settingStringList(QStringLiteral("exclusions"));
    }
    return exclusions_;
}

void SettingsBindings::setExclusions(const QStringList& rules) {
    // Loads the stored rules first. Without this, a first call with an empty list would equal the
    // still unread, empty exclusions_ and be dropped, and a later exclusions() would overwrite a
    // new list.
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
