#pragma once
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace halvern {

// The little key label beside a button's title ("↩", "空格"), shown as written.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(QString text, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    static QSize sizeFor(const QString& text);
    // Paints a key cap with its top-left corner at `at`.
    static void paint(QPainter& painter, const QPoint& at, const QString& text, bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace halvern
