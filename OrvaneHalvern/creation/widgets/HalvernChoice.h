#pragma once
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QHBoxLayout;

namespace halvern {

// A labelled segmented choice: one segment per (key, title, symbol), the one whose key equals
// the value highlighted. Activating a segment emits its key, also when it is the value already;
// the owner decides what that means and sets the value back.
class HalvernChoice : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString key;
        QString title;
        QString symbol;  // icon name; empty for none
    };
    // Fixed at the default width of 280.
    HalvernChoice(const QString& label, const QList<Item>& choices, QWidget* parent = nullptr);
    // Fixed at `width` when present, else as wide as the container offers.
    HalvernChoice(const QString& label, const QList<Item>& choices, std::optional<int> width,
                  QWidget* parent = nullptr);

    void setValue(const QString& key);
    QString value() const { return value_; }
    std::optional<int> fixedWidthValue() const { return width_; }
    QAbstractButton* segment(const QString& key) const;

signals:
    void activated(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build(const QString& label, const QList<Item>& choices);
    QString value_;
    std::optional<int> width_;
    QList<QAbstractButton*> segments_;
};

// The compression level 1...9 with five marks, three scale words and the level's description.
// It writes every pointer position of a press or drag as a level (levelWritten), does nothing
// while disabled, and presents itself to assistive technologies as a slider.
class CompressionStrengthSlider : public QWidget {
    Q_OBJECT
public:
    explicit CompressionStrengthSlider(QWidget* parent = nullptr);

    void setLevel(int level);
    int level() const { return level_; }

    // Geometry of the track for a width: the knob centre and the level under a position.
    static double knobCentre(double width, int level);
    static double markCentre(double width, int k);
    static int levelAt(double width, double position);
    static QString description(int level);

    QSize sizeHint() const override;

signals:
    void levelWritten(int level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void pointerAt(const QPointF& position);
    int level_ = 5;
    bool tracking_ = false;
};

}  // namespace halvern
