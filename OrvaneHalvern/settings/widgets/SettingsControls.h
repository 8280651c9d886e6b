#pragma once
#include <QString>
#include <functional>

#include "foundation/widgets/HalvernSwitch.h"

class QWidget;

namespace halvern {

class SettingsBindings;

// The on/off switch of a settings row, bound to a Bool setting of `bindings`:
// it shows the shown value, writes the key at once when toggled and follows
// changes made elsewhere. Only the switch shows; `title` is its accessible name.
HalvernSwitch* flag(SettingsBindings& bindings, const QString& key, const QString& title,
                    QWidget* parent = nullptr);

// The same switch over any Bool the caller keeps: starts at `value`, `write`
// runs on every toggle; the caller sets it again when its value changes.
HalvernSwitch* flag(bool value, const QString& title, std::function<void(bool)> write,
                    QWidget* parent = nullptr);

// The divider between consecutive rows of a card, inset 18 points on both sides.
QWidget* separator(QWidget* parent = nullptr);

}  // namespace halvern
