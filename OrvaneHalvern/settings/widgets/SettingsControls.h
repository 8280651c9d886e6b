#pragma once
#include <QRect>
#include <QString>
#include <QWidget>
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

// The divider between consecutive rows of a card: one line, 1 point high,
// inset 18 points from the card's left and right edges.
class SettingsSeparator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 18;
    explicit SettingsSeparator(QWidget* parent = nullptr);
    // Where the line is drawn, in the divider's own coordinates.
    QRect lineRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A new divider between consecutive rows of a card.
QWidget* separator(QWidget* parent = nullptr);

}  // namespace halvern
