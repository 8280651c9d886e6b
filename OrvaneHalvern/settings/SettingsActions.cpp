#include "settings/SettingsActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QProcess>

#include "creation/CompressionPurpose.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "handoff/SettingValues.h"
#include "settings/FinderRegistration.h"
#include "settings/SettingsBindings.h"
#include "shell/TessivaUpdates.h"

namespace halvern {

SettingsEffects SettingsEffects::standard() {
    SettingsEffects effects;
    effects.applyAppearance = [] { HalvernAppearance::apply(); };
    effects.finderPreferencesChanged = [] { postFinderPreferencesChanged(); };
    effects.updatePreferencesChanged = [] { TessivaUpdates::shared().preferencesChanged(); };
    effects.finderLanguageChanged = [] { refreshFinderActionFiles(finderHelperPath()); };
    return effects;
}

bool postFinderPreferencesChanged() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    return bus.send(QDBusMessage::createSignal(QStringLiteral("/local/halvern/Orvane"),
                                               QStringLiteral("local.halvern.Orvane"),
                                               QStringLiteral("finderPreferencesChanged")));
}

bool refreshFinderActionFiles(const QString& helper) {
    // The helper reads the settings file, already written, and ends by itself.
    return QProcess::startDetached(helper, {QStringLiteral("refresh")});
}

SettingsChangeHandlers::SettingsChangeHandlers(SettingsBindings& bindings, SettingsEffects effects,
                                               QObject* parent)
    : QObject(parent), bindings_(bindings), effects_(std::move(effects)) {
    connect(&bindings_, &SettingsBindings::settingChanged, this, &SettingsChangeHandlers::settingChanged);
    connect(&bindings_, &SettingsBindings::exclusionsChanged, this, [this] {
        bindings_.store().setStringList(QStringLiteral("exclusions"), bindings_.exclusions());
    });
}

void SettingsChangeHandlers::settingChanged(const QString& key) {
    auto run = [](const std::function<void()>& effect) {
        if (effect) effect();
    };
    if (key == QLatin1String("appearance")) {
        run(effects_.applyAppearance);
    } else if (key == QLatin1String("finderExternalVolumes") || key == QLatin1String("defaultFormat")) {
        run(effects_.finderPreferencesChanged);
    } else if (key == QLatin1String("appLanguage")) {
        // After the language choice has written its language order too.
        QMetaObject::invokeMethod(
            this, [this, run] { run(effects_.finderLanguageChanged); }, Qt::QueuedConnection);
    } else if (key == TessivaUpdates::automaticKey || key == TessivaUpdates::frequencyKey ||
               key == TessivaUpdates::installKey) {
        run(effects_.updatePreferencesChanged);
    }
}

void resetAllSettings(SettingsBindings& b) {
    Defaults& store = b.store();
    // Every registered setting of the window, the two quick-action keys
    // removed so they read their registered values again.
    resetHalvernDefaults(store);
    // The per-purpose choices go; purpose, format and level of new archives
    // are the general ones again.
    CompressionPurpose::reset(store);
    // The other keys the catalogue restores. The exclusion rules are the
    // window's own list, written back whole by its handler, and the language
    // goes back to the system only through the language choice.
    const QString exclusions = QStringLiteral("exclusions");
    const QString language = QStringLiteral("appLanguage");
    for (const tessiva::StoredSetting& row : tessiva::storedSettings()) {
        const QString key = QString::fromUtf8(row.key);
        if (row.registered || key == exclusions || key == language) continue;
        if (row.reset == tessiva::SettingReset::restore)
            b.set(key, settingDefault(row));
        else if (row.reset == tessiva::SettingReset::remove)
            store.remove(key);
    }
    QStringList noRules;
    for (const QJsonValue& rule : settingDefault(*settingRow(exclusions)).toArray())
        noRules << rule.toString();
    b.setExclusions(noRules);
    // The interface language follows the system again from the next start.
    const QString system = settingDefault(*settingRow(language)).toString();
    if (b.stringValue(language) != system) {
        b.setString(language, system);
        HalvernLanguage::select(system, store);
        b.setLanguageChanged(true);
    }
}

}  // namespace halvern
