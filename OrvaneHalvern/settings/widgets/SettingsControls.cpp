/*
 * Builds the small parts of a settings row: a switch that writes a stored key and listens for
 * changes to it, a switch over a value its caller keeps, and a divider line.
 */
#include "settings/widgets/SettingsControls.h"

#include <QFrame>
#include <QHBoxLayout>

#include "settings/SettingsBindings.h"

namespace halvern {

// The handlers hold `bindings` by reference, so it must outlive the switch; both connections end
// with the switch, their context object.
HalvernSwitch* flag(SettingsBindings& bindings, const QString& key, const QString& title, QWidget* parent) {
    auto* control = new HalvernSwitch(title, parent);
    control->setChecked(bindings.boolValue(key));
    QObject::connect(control, &HalvernSwitch::toggled, control, [&bindings, key](bool on) {
        // A key not yet in the store is written even when the shown value already equals `on`.
        if (bindings.boolValue(key) != on || !bindings.store().contains(key)) {
            bindings.setBool(key, on);
        }
    });
    QObject::connect(&bindings, &SettingsBindings::settingChanged, control,
                     [control, &bindings, key](const QString& changed) {
                         if (changed == key) {
                             // Without the block, following a change made elsewhere would emit
                             // toggled and run the write handler above.
                             const QSignalBlocker block(control);
                             control->setChecked(bindings.boolValue(key));
                         }
                     });
    return control;
}

HalvernSwitch* flag(bool value, const QString& title, std::function<void(bool)> write, QWidget* parent) {
    auto* control = new HalvernSwitch(title, parent);
    // Set before the connection exists, so the starting value never reaches `write`.
    control->setChecked(value);
    QObject::connect(control, &HalvernSwitch::toggled, control, [write = std::move(write)](bool on) {
        if (write) {
            write(on);
        }
    });
    return control;
}

QWidget* separator(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(18, 0, 18, 0);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: palette(mid); background: palette(mid); border: none;"));
    layout->addWidget(line);
    return holder;
}

}  // namespace halvern
