/*
 * Builds a clickable card from a symbol and two text labels, sizes it from those texts and colours
 * it by its checked state. The constructor sets up nested layouts, and the size functions combine
 * the widths of the longest words with the height this layout reports. recolour() runs at
 * construction, from checkStateSet() and on a palette change, and pushes colours into the child
 * labels. paintEvent() draws only the face and border beneath them, so both must agree on
 * isChecked().
 */
#include "creation/widgets/PurposeCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

constexpr int kSideMargin = 6;
constexpr int kEndMargin = 10;

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return c;
}

QLabel* cardText(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render a text that looks like markup as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // The card takes the clicks, wherever they land.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

PurposeCard::PurposeCard(const CompressionPurpose& purpose, const Look& look, QWidget* parent)
    : QAbstractButton(parent), purpose_(purpose), look_(look) {
    setCheckable(true);
    // paintEvent() never draws this text; the title label is what shows it.
    setText(purpose.title());
    setAccessibleName(purpose.title());
    setAccessibleDescription(purpose.hint());
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The layouts ask the card's layout, not the card, how tall it must be: a
    // strut beside the texts keeps the least height there.
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    frame->setSpacing(0);
    frame->addSpacerItem(new QSpacerItem(0, look_.leastHeight, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, kEndMargin, 0, kEndMargin);
    column->setSpacing(0);
    frame->addLayout(column, 1);
    symbol_ = new QLabel(this);
    symbol_->setFixedSize(look_.symbolSide, look_.symbolSide);
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_ = cardText(purpose.title(), look_.title, this);
    title_->setObjectName(QStringLiteral("purpose.title"));
    hint_ = cardText(purpose.hint(), look_.hint, this);
    hint_->setObjectName(QStringLiteral("purpose.hint"));
    // The equal stretches above and below centre the block when the card is taller than its
    // content. With a title of 17 and a hint of 30, the default 22 symbol, gaps and margins make
    // 99, so a height of 106 leaves 7 to share.
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(title_);
    column->addSpacing(4);
    column->addWidget(hint_);
    column->addStretch(1);

    // Must come last: it dereferences all three labels.
    recolour();
}

int PurposeCard::longestUnbreakable(const QString& text, const QFont& font) {
    // Laid out at no width, every line holds exactly one run that cannot be broken.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before measuring, as it decides which text the line takes and
        // where the next createLine() starts.
        line.setLineWidth(0);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up, since 31.2 cut to 31 would leave the word a fraction too little room.
    return int(std::ceil(widest));
}

int PurposeCard::leastTextWidth() const {
    return std::max({look_.symbolSide, longestUnbreakable(title_->text(), title_->font()),
                     longestUnbreakable(hint_->text(), hint_->font())});
}

// The width is that of the whole card, as the layout's total already includes the margins. A
// layout needing 99 under a least height of 106 gives 106; one needing 130 gives 130.
int PurposeCard::heightForWidth(int width) const {
    return std::max(look_.leastHeight, layout()->totalHeightForWidth(width));
}

// A minimum of 82 still asks for 96, while a minimum of 112 asks for 112.
QSize PurposeCard::sizeHint() const {
    // Every card asks for the same width, so a row shares its room equally.
    const int width = std::max(96, minimumSizeHint().width());
    return {width, heightForWidth(width)};
}

QSize PurposeCard::minimumSizeHint() const {
    // Adds back the side margins the layout takes away: texts needing 70 make a card of 82.
    const int width = leastTextWidth() + 2 * kSideMargin;
    return {width, heightForWidth(width)};
}

// isChecked() already returns the new state here, so recolour() picks the matching colours.
void PurposeCard::checkStateSet() {
    QAbstractButton::checkStateSet();
    recolour();
}

void PurposeCard::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // recolour() sets the palettes of the labels, not of the card, so it does not lead back here.
    if (event->type() == QEvent::PaletteChange) recolour();
}

void PurposeCard::recolour() {
    const bool selected = isChecked();
    // White on the purple face; the hint stays full white there, since the
    // purple leaves no room for a weaker white to stay readable.
    const QColor text = selected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    const QColor hint = selected                ? QColor(Qt::white)
                        : look_.hintOpacity > 0 ? withAlpha(text, look_.hintOpacity)
                                                : HalvernStyle::secondary();
    // Copying each label's palette and replacing one role leaves its other colours as they were.
    for (auto [label, colour] : {std::pair{title_, text}, std::pair{hint_, hint}}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    // The colour is baked into the pixmap, so it has to be made anew at each change.
    symbol_->setPixmap(symbolPixmap(purpose_.symbol(), QSize(look_.symbolSide, look_.symbolSide), text,
                                    devicePixelRatioF()));
    update();
}

void PurposeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel border inside the card: at a width of 100 the path
    // runs from 0.5 to 99.5 and its stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, look_.radius, look_.radius);
    const QColor face = look_.baseFace ? palette().color(QPalette::Base) : HalvernStyle::surface();
    painter.fillPath(shape, isChecked() ? HalvernStyle::purple() : face);
    painter.setPen(QPen(withAlpha(HalvernStyle::secondary(), 0.2), 1));
    painter.drawPath(shape);
}

}  // namespace halvern

#include "moc_PurposeCard.cpp"
