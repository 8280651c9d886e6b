#pragma once
#include <QWidget>

class QLabel;

namespace halvern {

// One settings row: the title (13.5-point semibold) and, when not empty, the
// detail (12 points, secondary colour, wrapping) on the left, at least 4
// points of space, the control on the right. Padded 20 left and right and 10
// above and below; at least 58 points high with a detail, 47 without. Title
// and detail are shown as given (callers look them up first).
class HalvernSettingRow : public QWidget {
    Q_OBJECT
public:
    HalvernSettingRow(const QString& title, const QString& detail, QWidget* control,
                      QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* detailLabel() const { return detail_; }  // null for an empty detail
    QWidget* control() const { return control_; }

    static constexpr int kMinimumHeightWithDetail = 58;
    static constexpr int kMinimumHeight = 47;

protected:
    bool event(QEvent* event) override;

private:
    void restyle();
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* control_ = nullptr;
};

}  // namespace halvern
