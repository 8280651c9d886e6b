#pragma once
#include <QHash>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <functional>
#include <optional>
#include <vector>

#include "java/JavaCodeSpans.h"
#include "java/JavaNavigation.h"

class QSyntaxHighlighter;

namespace halvern {

class SourceGutter;

// The read-only source pane: plain text in the monospace font, wrapped at
// any character, coloured from precomputed runs, with clickable type links
// and the line-number gutter at its left.
//
// The document starts a block at "\r", "\n" and "\r\n" and keeps one
// separator for "\r\n", so its positions drift from the text's UTF-16
// offsets; every range coming in or going out is in text offsets, through
// one map (the "\r" units dropped before an offset).
class CodePane : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodePane(QWidget* parent = nullptr);
    ~CodePane() override;

    // Shows `text` coloured with `spans` (text offsets), at the top, nothing selected.
    void render(const QString& text, std::vector<CodeSpan> spans);
    const QString& text() const { return text_; }
    SourceGutter* gutter() const { return gutter_; }

    qsizetype toDocument(qsizetype offset) const;
    qsizetype toText(qsizetype position) const;

    // Selects a range of the text (offsets) and scrolls it into view.
    void selectText(TextRange range);
    // The selection in text offsets.
    TextRange selectedText() const;
    // Briefly marks a range as the find indicator.
    void flash(TextRange range);
    bool flashing() const { return !extraSelections().isEmpty(); }

    // The link run under a point of the viewport, if any.
    std::optional<CodeSpan> linkAt(const QPoint& position) const;
    const std::vector<CodeSpan>& spans() const { return spans_; }
    // A click on a link: the run's token.
    std::function<void(const QString& token)> linkClicked;

    // The gutter's width for the pane's width and the text's lines.
    int gutterWidth() const;
    void placeGutter();
    // For the gutter: the content offset and a block's rectangle.
    QPointF contentOffsetForGutter() const { return contentOffset(); }
    QTextBlock firstShownBlock() const { return firstVisibleBlock(); }
    QRectF blockShape(const QTextBlock& block) const { return blockBoundingGeometry(block); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<qsizetype> characterAt(const QPoint& position) const;

    QString text_;
    std::vector<qsizetype> dropped_;  // offsets of "\r" followed by "\n"
    std::vector<CodeSpan> spans_;     // text offsets
    SourceGutter* gutter_;
    QSyntaxHighlighter* highlighter_;
    std::optional<CodeSpan> pressedLink_;
    int flashes_ = 0;
};

}  // namespace halvern
