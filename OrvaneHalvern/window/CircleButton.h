#pragma once
#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>

namespace halvern {

// A round toolbar button: a circle filled with the tint (the control face at
// 70 % without one) under a faint border, the symbol (or the drawn save
// glyph for "orv.save") in white on a tint, else in the text colour, dimmed
// when the button looks disabled. The look alone: whether the button takes
// clicks is set with setEnabled by the caller.
class CircleButton : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QString saveSymbol = QStringLiteral("orv.save");

    // `points`: the symbol's size in points (15 on the toolbar).
    CircleButton(const QString& symbol, const QString& title, int size, int points = 15,
                 QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    int side() const { return side_; }
    void setSide(int size);
    const std::optional<QColor>& tint() const { return tint_; }
    void setTint(std::optional<QColor> tint);
    bool looksDisabled() const { return looksDisabled_; }
    void setLooksDisabled(bool disabled);

    QSize sizeHint() const override { return QSize(side_, side_); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString symbol_;
    int side_;
    int points_;
    std::optional<QColor> tint_;
    bool looksDisabled_ = false;
};

// The toolbar's round button: symbol, title (tooltip and accessible name),
// size, tint, disabled flag and action.
CircleButton* roundButton(const QString& symbol, const QString& title, int size, std::optional<QColor> color,
                          bool disabled, std::function<void()> action, QWidget* parent);

}  // namespace halvern
