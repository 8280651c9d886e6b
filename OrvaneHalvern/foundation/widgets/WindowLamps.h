#pragma once
#include <QWidget>

class QAbstractButton;

namespace halvern {

// The three window buttons a borderless window draws itself: close,
// minimise and zoom at x 0, 20 and 40 (tags 0, 1, 2) in a 62 x 20 strip.
class WindowLamps : public QWidget {
    Q_OBJECT
public:
    explicit WindowLamps(QWidget* parent = nullptr);

    QAbstractButton* button(int tag) const;

    QSize sizeHint() const override { return QSize(62, 20); }

    // What a button does to the window it is in: tag 0 closes it (its close
    // event may refuse), tag 1 minimises it, any other tag toggles full
    // screen, or zooms (maximises) while Alt is held. Nothing without a window.
    struct LampActions {
        static void act(QWidget* sender, int tag, Qt::KeyboardModifiers modifiers);
    };
};

}  // namespace halvern
