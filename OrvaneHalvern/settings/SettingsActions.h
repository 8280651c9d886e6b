#pragma once
#include <QObject>
#include <functional>

namespace halvern {

class SettingsBindings;

// What the settings window does outside the settings file when a watched
// setting changes. The standard effects apply the appearance, send the
// file-manager signal, re-plan the update checks and write the file managers'
// action files again in the new interface language; tests count them.
struct SettingsEffects {
    std::function<void()> applyAppearance;
    std::function<void()> finderPreferencesChanged;
    std::function<void()> updatePreferencesChanged;
    std::function<void()> finderLanguageChanged;

    static SettingsEffects standard();
};

// The file-manager extension's "preferences changed" signal on the session
// bus (/local/halvern/Orvane, local.halvern.Orvane.finderPreferencesChanged,
// no arguments). False, and nothing sent, without a session bus.
bool postFinderPreferencesChanged();

// Starts `HalvernFinder refresh`, which writes the action files again where
// they are installed, in the language the settings now choose (the Nautilus
// scripts are named in it). False when the helper cannot be started.
bool refreshFinderActionFiles(const QString& helper);

// The change handlers of the settings window: each runs once for every change
// of the shown value of its setting, whoever made it (a page, the reset,
// another window), never for the value the window started with. The
// exclusion rules are written back whole on each change of the shared list.
class SettingsChangeHandlers : public QObject {
    Q_OBJECT
public:
    SettingsChangeHandlers(SettingsBindings& bindings, SettingsEffects effects, QObject* parent = nullptr);

private:
    void settingChanged(const QString& key);

    SettingsBindings& bindings_;
    SettingsEffects effects_;
};

// Puts every setting of the window back: the update settings, the registered
// settings (and the two quick-action keys removed), the compression purposes,
// the unregistered settings of the window, the exclusion rules and, when it
// is not "system" already, the interface language (which then takes effect
// at the next start). Every other key keeps its value.
void resetAllSettings(SettingsBindings& bindings);

}  // namespace halvern
