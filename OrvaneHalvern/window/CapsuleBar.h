#pragma once
#include <QWidget>

namespace halvern {

// The floating capsule behind a row of buttons: the control face at 86 %,
// a faint border and a soft shadow; 7 of margin left and right, 3 above and below.
class CapsuleBar : public QWidget {
    Q_OBJECT
public:
    explicit CapsuleBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvern
