#pragma once
#include <QAbstractButton>
#include <functional>

namespace halvern {

// A toolbar button without chrome: the symbol drawn at 14 points (medium
// weight) centred in a size x size square, all of which takes clicks. The
// title is the tooltip and the accessible name, shown as given.
class ToolIcon : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDefaultSize = 29;

    ToolIcon(const QString& symbol, const QString& title, int size = kDefaultSize, QWidget* parent = nullptr);

    // The constructor in the order the callers write it: symbol, title, size, action.
    static ToolIcon* symbol(const QString& symbol, const QString& title, int size,
                            std::function<void()> action, QWidget* parent = nullptr);
    static ToolIcon* symbol(const QString& symbol, const QString& title, std::function<void()> action,
                            QWidget* parent = nullptr);

    const QString& symbolName() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // A tint other than the text colour (for example the accent when selected).
    void setTint(const QColor& tint);

    QSize sizeHint() const override { return QSize(side_, side_); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QString symbol_;
    int side_;
    QColor tint_;
};

}  // namespace halvern
