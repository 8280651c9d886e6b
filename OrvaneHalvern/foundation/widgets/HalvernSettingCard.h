#pragma once
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace halvern {

// A settings card: the title (when not empty) in 13-point semibold secondary
// text, inset 8 points, then 11 points below it the content stacked without
// spacing across the full width on the surface colour in a rounded rectangle
// of radius 16. Rows go in with addRow; the title is shown as given.
class HalvernSettingCard : public QWidget {
    Q_OBJECT
public:
    explicit HalvernSettingCard(const QString& title, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // A thin line between rows.
    void addSeparator();
    QVBoxLayout* contentLayout() const { return content_; }
    QWidget* contentWidget() const { return surface_; }
    QLabel* titleLabel() const { return title_; }  // null for an empty title

protected:
    bool event(QEvent* event) override;

private:
    void restyle();
    QLabel* title_ = nullptr;
    QWidget* surface_ = nullptr;
    QVBoxLayout* content_ = nullptr;
};

}  // namespace halvern
