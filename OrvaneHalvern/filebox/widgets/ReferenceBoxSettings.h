#pragma once
#include <QAbstractButton>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;

namespace halvern {

class HalvernSwitch;
class ReferenceBox;
class BoxTintedSurface;

// One colour swatch of the settings page: a 24 x 24 circle, ringed while it is the stored tint.
class BoxSwatch : public QAbstractButton {
    Q_OBJECT
public:
    BoxSwatch(int index, QWidget* parent = nullptr);
    bool ringed() const;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
};

// The one-line status of the box for the welcome guide: "文件盒已开启" or "文件盒暂未开启".
class ReferenceBoxStatus : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceBoxStatus(QWidget* parent = nullptr);
    QString text() const;

private:
    QLabel* label_ = nullptr;
};

// The settings window's page "文件盒": the service problem with its retry, the switch, the idle
// delay, a live preview of the tint, and the colour and strength.
class ReferenceBoxSettings : public QWidget {
    Q_OBJECT
public:
    explicit ReferenceBoxSettings(ReferenceBox& box, QWidget* parent = nullptr);

    QWidget* problemRow() const { return problemRow_; }
    QLabel* problemText() const { return problemText_; }
    QPushButton* retryButton() const { return retry_; }
    HalvernSwitch* boxSwitch() const { return switch_; }
    QSlider* idleSlider() const { return idle_; }
    QLabel* idleValue() const { return idleValue_; }
    QSlider* strengthSlider() const { return strength_; }
    QLabel* strengthValue() const { return strengthValue_; }
    const std::vector<BoxSwatch*>& swatches() const { return swatches_; }
    BoxTintedSurface* preview() const { return preview_; }

    // The texts of the two values for stored numbers (whole seconds, a whole percentage).
    static QString secondsText(double seconds);
    static QString percentText(double intensity);

private:
    void sync();
    ReferenceBox& box_;
    QWidget* problemRow_ = nullptr;
    QLabel* problemText_ = nullptr;
    QPushButton* retry_ = nullptr;
    HalvernSwitch* switch_ = nullptr;
    QSlider* idle_ = nullptr;
    QLabel* idleValue_ = nullptr;
    QSlider* strength_ = nullptr;
    QLabel* strengthValue_ = nullptr;
    std::vector<BoxSwatch*> swatches_;
    BoxTintedSurface* preview_ = nullptr;
};

}  // namespace halvern
