#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QToolButton>

namespace halvern {

// Small pieces the Java views share: dividers, symbols, plain buttons,
// a middle-truncated label and a tinted row button. Every text they show
// is plain text.

QWidget* javaDivider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
QLabel* javaSymbol(const QString& symbol, int side, const QColor& tint, QWidget* parent);
// A plain button showing a symbol; `title` is its tooltip and accessible name.
QToolButton* javaIconButton(const QString& symbol, const QString& title, QWidget* parent);
// A plain button with a text and an optional symbol, in the accent colour
// when `accent` (or when it has a symbol and is the reader's back button).
QToolButton* javaTextButton(const QString& text, QWidget* parent, const QString& symbol = {},
                            bool accent = true);
QFont javaMonospace(qreal points);
// The accent colour at `opacity` over the text background.
QColor javaTintedBackground(qreal opacity);

// A one-line label truncated in the middle, with the full text as tooltip.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString full_;
};

// A name (a class, a package path, a type) shown whole however narrow the
// label: as it is while it fits on one line, else wrapped at the name's
// separators and at the humps of its words, and inside a word only where that
// word alone is wider than the label. Copying
// its selection gives the name as it is, without the break marks.
class NameLabel : public QLabel {
public:
    NameLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // The name with zero-width spaces where a line may break for `width`.
    static QString breakable(const QString& name, const QFontMetrics& metrics, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void rebreak();
    QString copied() const;
    QString full_;
};

// A flat full-width button over lines of plain text, highlighted with the
// accent at 0.15 when chosen.
class JavaRowButton : public QAbstractButton {
public:
    JavaRowButton(const QString& text, const QFont& font, QWidget* parent);
    void setHighlighted(bool highlighted);
    bool highlighted() const { return highlighted_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool highlighted_ = false;
};

}  // namespace halvern
