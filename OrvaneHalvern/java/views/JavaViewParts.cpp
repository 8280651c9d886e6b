#include "java/views/JavaViewParts.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"

namespace halvern {

namespace {

class Divider : public QWidget {
public:
    Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
        if (orientation == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), WindowColors::quaternaryLabel());
    }
};

}  // namespace

QWidget* javaDivider(QWidget* parent, Qt::Orientation orientation) {
    return new Divider(orientation, parent);
}

QLabel* javaSymbol(const QString& symbol, int side, const QColor& tint, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(symbol, QSize(side, side), tint, label->devicePixelRatioF()));
    label->setFixedSize(side + 2, side + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QToolButton* javaIconButton(const QString& symbol, const QString& title, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(symbolPixmap(symbol, QSize(14, 14), WindowColors::secondaryLabel(), 2.0)));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(plainToolTip(title));
    button->setAccessibleName(title);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

QToolButton* javaTextButton(const QString& text, QWidget* parent, const QString& symbol, bool accent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setText(literalMnemonicText(text));
    const QColor colour = accent ? appPurple() : WindowColors::label();
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    button->setFont(HalvernStyle::font(12, QFont::Medium));
    if (!symbol.isEmpty()) {
        button->setIcon(QIcon(symbolPixmap(symbol, QSize(12, 12), colour, 2.0)));
        button->setIconSize(QSize(12, 12));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return button;
}

QFont javaMonospace(qreal points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A design point is a logical pixel at 96 dpi, as in the shared style.
    font.setPointSizeF(points * 72.0 / 96.0);
    return font;
}

QColor javaTintedBackground(qreal opacity) {
    const QColor base = WindowColors::textBackground();
    const QColor tint = appPurple();
    auto mix = [&](float a, float b) { return a * float(1 - opacity) + b * float(opacity); };
    return QColor::fromRgbF(mix(base.redF(), tint.redF()), mix(base.greenF(), tint.greenF()),
                            mix(base.blueF(), tint.blueF()));
}

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(plainToolTip(text));
    setAccessibleName(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1))); }

JavaRowButton::JavaRowButton(const QString& text, const QFont& font, QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

void JavaRowButton::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

int JavaRowButton::heightForWidth(int width) const {
    const QRect bound = fontMetrics().boundingRect(QRect(0, 0, std::max(width - 14, 10), 10000),
                                                   Qt::TextWordWrap | Qt::AlignLeft, text());
    return bound.height() + 14;
}

QSize JavaRowButton::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 200)); }

void JavaRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (highlighted_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(path, WindowColors::withOpacity(appPurple(), 0.15));
    }
    p.setPen(isEnabled() ? WindowColors::label() : WindowColors::tertiaryLabel());
    p.drawText(rect().adjusted(7, 7, -7, -7), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
}

}  // namespace halvern
