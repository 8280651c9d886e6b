#pragma once
#include <QColor>
#include <QWidget>
#include <functional>

namespace halvern {

// A plain rounded rectangle behind other widgets: the cards of the full
// window and the inspector, the compact window's toolbar. The colour is
// asked for on every paint, so the face follows the appearance.
class RoundedFace : public QWidget {
public:
    RoundedFace(std::function<QColor()> colour, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> colour_;
    qreal radius_;
};

}  // namespace halvern
