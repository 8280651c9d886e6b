#pragma once
#include <QAbstractButton>
#include <QFont>
#include <QSize>
#include <vector>

namespace halvern {

// A plain button whose whole frame takes clicks, drawing a row of parts
// (symbols, texts and key caps) centred in a fixed frame.
class CapsuleActionButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Part {
        enum Kind { symbol, text, keyCap } kind;
        QString value;
    };
    CapsuleActionButton(std::vector<Part> parts, QSize frame, QFont font, int spacing,
                        QWidget* parent = nullptr);

    const std::vector<Part>& parts() const { return parts_; }
    void setFrame(QSize frame);
    QSize sizeHint() const override { return fitted(frame_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    // The width of the parts side by side.
    int contentWidth() const;
    // The frame, widened where the parts would not fit in it.
    QSize fitted(QSize frame) const;

    std::vector<Part> parts_;
    QSize frame_;
    int spacing_;
};

}  // namespace halvern
