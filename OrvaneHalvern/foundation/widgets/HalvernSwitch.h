#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>

class QPainter;

namespace halvern {

// The look of the application's switch: a 54 x 24 capsule track with a white
// capsule knob (32 x 19, inset 3) at the trailing end when on and the leading
// end when off. In the mixed state (mixedValue set) the knob is 25 wide,
// centred, and carries a purple minus. The track is purple when on (0.72
// opacity when mixed) and the secondary colour at 0.19 when off or while the
// window is inactive.
class HalvernSwitchStyle {
public:
    HalvernSwitchStyle() = default;
    explicit HalvernSwitchStyle(std::optional<QString> mixedValue) : mixedValue_(std::move(mixedValue)) {}

    const std::optional<QString>& mixedValue() const { return mixedValue_; }
    bool isMixed() const { return mixedValue_.has_value(); }

    static constexpr QSize kSize{54, 24};

    QRectF trackRect(const QRectF& bounds) const;
    QRectF knobRect(const QRectF& bounds, bool on) const;
    QColor trackColor(bool on, bool active) const;
    void paint(QPainter& painter, const QRectF& bounds, bool on, bool active) const;

private:
    std::optional<QString> mixedValue_;
};

// A toggle drawn in HalvernSwitchStyle. A click anywhere on it flips the value
// (checked). The label is not drawn: it is the accessible name, and the
// mixed value the accessible description.
class HalvernSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit HalvernSwitch(const QString& label = {}, QWidget* parent = nullptr);

    void setSwitchStyle(const HalvernSwitchStyle& style);
    const HalvernSwitchStyle& switchStyle() const { return style_; }

    // Whether the window's controls are active (the window is the active one).
    bool controlsActive() const;

    QSize sizeHint() const override { return HalvernSwitchStyle::kSize; }
    QSize minimumSizeHint() const override { return HalvernSwitchStyle::kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    HalvernSwitchStyle style_;
};

}  // namespace halvern
