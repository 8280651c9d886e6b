/*
 * Builds the small widgets the Java views share, together with the text layout behind them. The
 * free functions make a widget for the parent they are given, while the two labels keep the full
 * string in `full_` and work out the displayed string from it again on each resize. In NameLabel
 * the displayed string can hold invisible break marks, so its copy shortcut, middle-click
 * selection and context menu take their text from copied(), which strips them. The row button
 * paints its own wrapped text, and its height calculation relies on the same padding as its
 * painting.
 */
#include "java/views/JavaViewParts.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextBoundaryFinder>

#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"

namespace halvern {

namespace {

// Fixes only its thickness, so the layout stays free to stretch it along the other direction.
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
        // The colour is fetched at each paint instead of being stored at construction.
        QPainter(this).fillRect(rect(), WindowColors::quaternaryLabel());
    }
};

}  // namespace

QWidget* javaDivider(QWidget* parent, Qt::Orientation orientation) {
    return new Divider(orientation, parent);
}

// The label is two pixels larger than the symbol each way, so a side of 14 gives a 16 by 16 label
// with the picture centred. The pixmap is drawn once, for the pixel ratio the label has at this
// moment.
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
    // Qt reads an ampersand in button text as a shortcut marker, so the text is converted before
    // it is set.
    button->setText(literalMnemonicText(text));
    // One colour serves both text and symbol, which keeps the two matching.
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

// A design size of 12 becomes 12 * 72 / 96 = 9 points.
QFont javaMonospace(qreal points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A design point is a logical pixel at 96 dpi, as in the shared style.
    font.setPointSizeF(points * 72.0 / 96.0);
    return font;
}

QColor javaTintedBackground(qreal opacity) {
    const QColor base = WindowColors::textBackground();
    const QColor tint = appPurple();
    // Blends each channel linearly and gives an opaque colour: at opacity 0.25, a base of 1.0 and
    // a tint of 0.4 mix to 0.75 + 0.1 = 0.85. The opacity has to stay between 0 and 1 for the
    // channels to stay in range.
    auto mix = [&](float a, float b) { return a * float(1 - opacity) + b * float(opacity); };
    return QColor::fromRgbF(mix(base.redF(), tint.redF()), mix(base.greenF(), tint.greenF()),
                            mix(base.blueF(), tint.blueF()));
}

namespace {

// A plain-text label in the given font and text colour.
void setUpPlainLabel(QLabel& label, const QFont& font, const QColor& colour) {
    // Without this, QLabel could take a name with angle brackets for rich text and hide part of
    // it.
    label.setTextFormat(Qt::PlainText);
    label.setFont(font);
    QPalette p = label.palette();
    p.setColor(QPalette::WindowText, colour);
    label.setPalette(p);
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
    setUpPlainLabel(*this, font, colour);
    // Ignoring the text's own width lets a layout make the label narrower than its text, which is
    // what gives elide() something to shorten.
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

// Starts from `full_` and not from text(), so characters dropped at a narrow width return when the
// label widens.
void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1))); }

namespace {

// A zero-width space: invisible, but a place where word wrap may start a new line.
constexpr QChar kBreak(0x200B);

bool nameSeparator(QChar c) { return QStringLiteral("./$,()<>[]:;").contains(c); }

}  // namespace

NameLabel::NameLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QLabel(parent) {
    setUpPlainLabel(*this, font, colour);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Tells layouts to ask heightForWidth(), since a narrower label needs more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFullText(text);
}

void NameLabel::setFullText(const QString& text) {
    full_ = text;
    setAccessibleName(text);
    // Until the label has its width, the name as it is; resizing breaks it.
    setText(text);
    // Neither condition holds during construction, so the first breaking is left to resizeEvent().
    if (testAttribute(Qt::WA_Resized) || isVisible()) rebreak();
    updateGeometry();
}

// Works in two passes: the first marks natural break points, the second splits what is still too
// wide. When it has to break, "com.example.OrderItem2Dto" is marked as com. | example. | Order |
// Item2 | Dto.
QString NameLabel::breakable(const QString& name, const QFontMetrics& metrics, int width) {
    // A name that fits on one line is shown as it is.
    if (metrics.horizontalAdvance(name) <= width) return name;
    // Else first where a reader expects a name to break: after a separator, and
    // before a capital that starts a new word of a camel-case name.
    QString marked;
    marked.reserve(name.size() * 2);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // A capital after another capital gets no mark, so "HTTPServer" stays one run in this
        // pass.
        if (i > 0 && c.isUpper() && (name[i - 1].isLower() || name[i - 1].isDigit())) marked += kBreak;
        marked += c;
        // Only the last of several adjacent separators is followed by a mark: "a[],b" may break
        // after the comma but not inside "[],". A separator at the end of the name adds none.
        if (nameSeparator(c) && i + 1 < name.size() && !nameSeparator(name[i + 1])) marked += kBreak;
    }
    // Then inside every run still wider than the label, between its characters.
    QString out;
    out.reserve(marked.size() * 2);
    qsizetype start = 0;
    // The index runs one past the end so that the last run is handled too; the check before
    // appending `marked[i]` covers that extra step.
    for (qsizetype i = 0; i <= marked.size(); ++i) {
        if (i < marked.size() && marked[i] != kBreak && !marked[i].isSpace()) continue;
        const QString run = marked.mid(start, i - start);
        if (metrics.horizontalAdvance(run) <= width) {
            out += run;
        } else {
            // Stepping by grapheme keeps surrogate pairs and combining accents whole.
            // toNextBoundary() returns -1 after the end, which stops the loop.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
                if (from > 0) out += kBreak;
                out += run.mid(from, to - from);
                from = to;
            }
        }
        if (i < marked.size()) out += marked[i];
        start = i + 1;
    }
    return out;
}

// Measures the text rebreak() would show at this width, not the current text(), because a layout
// may ask about widths the label does not have yet. The very tall rectangle leaves room for all
// the lines.
int NameLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(1, width - m.left() - m.right());
    const QRect shown =
        fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap | int(alignment()),
                                   breakable(full_, fontMetrics(), inner));
    return shown.height() + m.top() + m.bottom();
}

QSize NameLabel::minimumSizeHint() const {
    // Any width will do: the name breaks wherever it has to.
    return {20, heightForWidth(20)};
}

void NameLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    rebreak();
}

void NameLabel::rebreak() {
    const QString shown = breakable(full_, fontMetrics(), std::max(1, contentsRect().width()));
    // Setting the text only when the marks have moved avoids a needless new layout after each
    // resize.
    if (shown != text()) setText(shown);
}

QString NameLabel::copied() const { return QString(selectedText()).remove(kBreak); }

void NameLabel::keyPressEvent(QKeyEvent* event) {
    // Handled before QLabel sees the key, as its own copy would put the break marks on the
    // clipboard.
    if (event == QKeySequence::Copy && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(copied());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void NameLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first because it finishes the selection and publishes it with the marks;
    // in the reverse order it would overwrite the stripped text.
    QLabel::mouseReleaseEvent(event);
    // The selection the label just offered to middle-click pastes.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(copied(), QClipboard::Selection);
}

void NameLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(halvernText(QStringLiteral("复制")));
    copy->setEnabled(hasSelectedText());
    connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(copied()); });
    QAction* all = menu.addAction(halvernText(QStringLiteral("全选")));
    // The length counts the displayed text, marks included: a name of 10 characters with 2 marks
    // needs 12 to be fully selected.
    connect(all, &QAction::triggered, this, [this] { setSelection(0, int(text().size())); });
    menu.exec(event->globalPos());
}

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

// The 14 is the 7 pixels paintEvent() leaves on each side, so both must change together. At width
// 200 the text wraps within 186, and a text 48 high gives a button 62 high. Below a width of 24
// the text is still measured at 10.
int JavaRowButton::heightForWidth(int width) const {
    const QRect bound = fontMetrics().boundingRect(QRect(0, 0, std::max(width - 14, 10), 10000),
                                                   Qt::TextWordWrap | Qt::AlignLeft, text());
    return bound.height() + 14;
}

QSize JavaRowButton::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 200)); }

void JavaRowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Filled before the text is drawn, so the tint lies beneath it.
    if (highlighted_) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(path, WindowColors::withOpacity(appPurple(), 0.15));
    }
    p.setPen(isEnabled() ? WindowColors::label() : WindowColors::tertiaryLabel());
    p.drawText(rect().adjusted(7, 7, -7, -7), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text());
}

}  // namespace halvern
