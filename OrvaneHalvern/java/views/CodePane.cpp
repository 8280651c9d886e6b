/*
 * Shows source text in a read-only editor, colours it and turns clicks on link runs into calls of
 * linkClicked. render() is the entry: it stores the text and its spans, records the dropped "\r"
 * offsets, translates the spans into document positions for the highlighter and resets the gutter.
 * The mouse handlers go the other way, from a viewport point through characterAt() and toText() to
 * a span in text offsets. Both directions share dropped_, so a range is meaningful only for the
 * text last rendered.
 */
#include "java/views/CodePane.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

#include "java/views/JavaViewParts.h"
#include "java/views/SourceGutter.h"
#include "window/WindowColors.h"

namespace halvern {

namespace {

QColor colourOf(CodeSpan::Kind kind) {
    switch (kind) {
        case CodeSpan::comment:
            return WindowColors::secondaryLabel();
        case CodeSpan::literal:
            return WindowColors::systemGreen();
        case CodeSpan::keyword:
            return WindowColors::systemPurple();
        case CodeSpan::type:
            return WindowColors::systemBlue();
        case CodeSpan::link:
            return WindowColors::link();
        case CodeSpan::number:
            return WindowColors::systemOrange();
    }
    return WindowColors::label();
}

// Applies the precomputed runs block by block (document positions).
class SpanHighlighter : public QSyntaxHighlighter {
public:
    explicit SpanHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}
    std::vector<CodeSpan> spans;  // document positions, in order

protected:
    void highlightBlock(const QString& text) override {
        const qsizetype start = currentBlock().position();
        const qsizetype end = start + text.size();
        // Finds the first run that ends after the block's start, so a run begun in an earlier
        // block is still included. The binary search needs the runs sorted and free of overlaps.
        auto it = std::lower_bound(spans.begin(), spans.end(), start,
                                   [](const CodeSpan& s, qsizetype at) { return s.end() <= at; });
        for (; it != spans.end() && it->start < end; ++it) {
            // A run may cross blocks, so it is cut to this one and made relative to its start: run
            // 5 to 20 in a block at 10 to 15 colours characters 0 to 5.
            const qsizetype from = std::max(it->start, start);
            const qsizetype to = std::min(it->end(), end);
            if (to <= from) continue;
            QTextCharFormat format;
            format.setForeground(colourOf(it->kind));
            setFormat(int(from - start), int(to - from), format);
        }
    }
};

}  // namespace

CodePane::CodePane(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("java.code"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(javaMonospace(12.5));
    // The container inset: 8 pt at the sides, 10 pt above and below.
    document()->setDocumentMargin(8);
    // Without tracking, move events come only while a button is down, and the cursor could not
    // change over a link.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    gutter_ = new SourceGutter(*this);
    highlighter_ = new SpanHighlighter(document());
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero dy means the viewport scrolled, so the gutter's pixels move along; otherwise
        // only the strip beside the changed rectangle is repainted.
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, gutter_, qOverload<>(&QWidget::update));
    placeGutter();
}

CodePane::~CodePane() = default;

void CodePane::render(const QString& text, std::vector<CodeSpan> spans) {
    text_ = text;
    dropped_.clear();
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n')) dropped_.push_back(i);
    spans_ = std::move(spans);
    std::vector<CodeSpan> positions;
    positions.reserve(spans_.size());
    for (const CodeSpan& s : spans_) {
        const qsizetype from = toDocument(s.start);
        positions.push_back(CodeSpan{from, toDocument(s.end()) - from, s.kind});
    }
    // The runs must be in place before setPlainText(), because the text change sets off the
    // highlighting; set later, the new text would be coloured with the old runs.
    auto* highlighter = static_cast<SpanHighlighter*>(highlighter_);
    highlighter->spans = std::move(positions);
    setPlainText(text);
    gutter_->reset(text);
    placeGutter();
    QTextCursor cursor(document());
    cursor.setPosition(0);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(0);
}

// Subtracts the number of dropped "\r" that lie before the offset. In "a\r\nb" the "b" at offset 3
// becomes position 2, and both halves of the line break become position 1.
qsizetype CodePane::toDocument(qsizetype offset) const {
    const auto before = std::lower_bound(dropped_.begin(), dropped_.end(), offset);
    return offset - (before - dropped_.begin());
}

qsizetype CodePane::toText(qsizetype position) const {
    // The j-th dropped "\r" sits at document position dropped_[j] - j.
    qsizetype low = 0, high = qsizetype(dropped_.size());
    // Counts the dropped units whose document position lies before `position`; those positions
    // ascend, so halving works. In "a\r\nb" position 2 gives 3, while position 1, the separator,
    // gives 1, the "\r".
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (dropped_[size_t(mid)] - mid < position)
            low = mid + 1;
        else
            high = mid;
    }
    return position + low;
}

void CodePane::selectText(TextRange range) {
    QTextCursor cursor(document());
    cursor.setPosition(int(toDocument(range.location)));
    cursor.setPosition(int(toDocument(range.end())), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

TextRange CodePane::selectedText() const {
    const QTextCursor cursor = textCursor();
    const qsizetype from = toText(cursor.selectionStart());
    return TextRange{from, toText(cursor.selectionEnd()) - from};
}

void CodePane::flash(TextRange range) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(document());
    mark.cursor.setPosition(int(toDocument(range.location)));
    mark.cursor.setPosition(int(toDocument(range.end())), QTextCursor::KeepAnchor);
    mark.format.setBackground(QColor(255, 214, 10, 150));
    setExtraSelections({mark});
    const int flash = ++flashes_;
    QPointer<CodePane> self(this);
    // Only the latest flash may clear the mark: if a second one starts within the 700 ms, the
    // first timer finds a changed count and leaves the new mark alone.
    QTimer::singleShot(700, this, [self, flash] {
        if (self && self->flashes_ == flash) self->setExtraSelections({});
    });
}

int CodePane::gutterWidth() const { return std::min(gutter_->wantedWidth(), std::max(width(), 0)); }

void CodePane::placeGutter() {
    const int side = gutterWidth();
    // The margin moves the viewport right and frees the strip that the gutter then covers, so both
    // must use the same width.
    setViewportMargins(side, 0, 0, 0);
    const QRect inner = contentsRect();
    gutter_->setGeometry(QRect(inner.left(), inner.top(), side, inner.height()));
    gutter_->update();
}

void CodePane::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

std::optional<qsizetype> CodePane::characterAt(const QPoint& position) const {
    const QTextCursor cursor = cursorForPosition(position);
    qsizetype at = cursor.position();
    const QRect rect = cursorRect(cursor);
    // The cursor stands at the gap nearest the point, not on a character. On the right half of
    // character 4 it returns gap 5, whose edge lies right of the point, so one is taken off.
    if (position.x() < rect.left() && at > 0) --at;
    if (at < 0) return std::nullopt;
    return toText(at);
}

std::optional<CodeSpan> CodePane::linkAt(const QPoint& position) const {
    const std::optional<qsizetype> at = characterAt(position);
    if (!at) return std::nullopt;
    // Finds the first span ending after the offset; it holds the character only if it also starts
    // at or before it. This needs spans_ in ascending order.
    auto it = std::upper_bound(spans_.begin(), spans_.end(), *at,
                               [](qsizetype offset, const CodeSpan& s) { return offset < s.end(); });
    if (it == spans_.end() || it->start > *at || it->kind != CodeSpan::link) return std::nullopt;
    return *it;
}

void CodePane::mouseMoveEvent(QMouseEvent* event) {
    viewport()->setCursor(linkAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // While a link is held, moves stay away from the base class, which has not seen the press and
    // must not select text.
    if (pressedLink_) return;
    QPlainTextEdit::mouseMoveEvent(event);
}

void CodePane::mousePressEvent(QMouseEvent* event) {
    pressedLink_.reset();
    if (event->button() == Qt::LeftButton) {
        if (std::optional<CodeSpan> link = linkAt(event->position().toPoint())) {
            pressedLink_ = link;
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

void CodePane::mouseReleaseEvent(QMouseEvent* event) {
    if (pressedLink_) {
        const CodeSpan pressed = *pressedLink_;
        pressedLink_.reset();
        event->accept();
        const std::optional<CodeSpan> link = linkAt(event->position().toPoint());
        // The click counts only when the button is released over the same span that was pressed.
        // pressedLink_ is already reset here, so the callback may render another text.
        if (link && *link == pressed && linkClicked) linkClicked(text_.mid(pressed.start, pressed.length));
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

}  // namespace halvern
