#include "settings/widgets/SettingsControls.h"

#include <QPainter>

#include "foundation/HalvernAppearance.h"
#include "foundation/widgets/HalvernStyle.h"
#include "settings/SettingsBindings.h"

namespace halvern {

HalvernSwitch* flag(SettingsBindings& bindings, const QString& key, const QString& title, QWidget* parent) {
    auto* control = new HalvernSwitch(title, parent);
    control->setChecked(bindings.boolValue(key));
    QObject::connect(control, &HalvernSwitch::toggled, control, [&bindings, key](bool on) {
        if (bindings.boolValue(key) != on || !bindings.store().contains(key)) {
            bindings.setBool(key, on);
        }
    });
    QObject::connect(&bindings, &SettingsBindings::settingChanged, control,
                     [control, &bindings, key](const QString& changed) {
                         if (changed == key) {
                             const QSignalBlocker block(control);
                             control->setChecked(bindings.boolValue(key));
                         }
                     });
    return control;
}

HalvernSwitch* flag(bool value, const QString& title, std::function<void(bool)> write, QWidget* parent) {
    auto* control = new HalvernSwitch(title, parent);
    control->setChecked(value);
    QObject::connect(control, &HalvernSwitch::toggled, control, [write = std::move(write)](bool on) {
        if (write) {
            write(on);
        }
    });
    return control;
}

QWidget* separator(QWidget* parent) { return new SettingsSeparator(parent); }

SettingsSeparator::SettingsSeparator(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    // A plain divider: no state and nothing for accessibility tools to announce.
    setAccessibleName(QString());
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { update(); });
}

QRect SettingsSeparator::lineRect() const { return QRect(kInset, 0, qMax(0, width() - 2 * kInset), 1); }

void SettingsSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor line = HalvernStyle::secondary();
    line.setAlphaF(line.alphaF() * 0.35);
    p.fillRect(lineRect(), line);
}

}  // namespace halvern
