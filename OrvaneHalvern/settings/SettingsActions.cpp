#include "settings/SettingsActions.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "creation/CompressionPurpose.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "settings/SettingsBindings.h"
#include "shell/TessivaUpdates.h"

namespace halvern {

SettingsEffects SettingsEffects::standard() {
    SettingsEffects effects;
    effects.applyAppearance = [] { HalvernAppearance::apply(); };
    effects.finderPreferencesChanged = [] { postFinderPreferencesChanged(); };
    effects.updatePreferencesChanged = [] { TessivaUpdates::shared().preferencesChanged(); };
    return effects;
}

bool postFinderPreferencesChanged() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    return bus.send(QDBusMessage::createSignal(QStringLiteral("/local/halvern/Orvane"),
                                               QStringLiteral("local.halvern.Orvane"),
                                               QStringLiteral("finderPreferencesChanged")));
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
    } else if (key == TessivaUpdates::automaticKey || key == TessivaUpdates::frequencyKey ||
               key == TessivaUpdates::installKey) {
        run(effects_.updatePreferencesChanged);
    }
}

void resetAllSettings(SettingsBindings& b) {
    Defaults& store = b.store();
    // The update settings.
    b.setBool(TessivaUpdates::automaticKey, true);
    b.setInteger(TessivaUpdates::frequencyKey, 1);
    b.setBool(TessivaUpdates::installKey, true);
    // Every registered setting of the window, the two quick-action keys
    // removed so they read their registered values again.
    resetHalvernDefaults(store);
    // The per-purpose choices go; purpose, format and level of new archives
    // are the general ones again.
    CompressionPurpose::reset(store);
    // The settings of the window nobody registers.
    b.setBool(QStringLiteral("defaultSplit"), false);
    b.setString(QStringLiteral("extractCustomPath"), QString());
    b.setBool(QStringLiteral("revealPassword"), false);
    b.setBool(QStringLiteral("finderExternalVolumes"), false);
    b.setExclusions({});
    b.setString(QStringLiteral("appearance"), QStringLiteral("system"));
    b.setBool(QStringLiteral("skipDMGVerification"), false);
    b.setBool(QStringLiteral("quitWhenIdle"), false);
    // The interface language follows the system again from the next start.
    if (b.stringValue(QStringLiteral("appLanguage")) != QLatin1String("system")) {
        b.setString(QStringLiteral("appLanguage"), QStringLiteral("system"));
        HalvernLanguage::select(QStringLiteral("system"), store);
        b.setLanguageChanged(true);
    }
}

}  // namespace halvern
