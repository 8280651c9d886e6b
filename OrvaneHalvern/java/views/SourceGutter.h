#pragma once
#include <QString>
#include <QWidget>
#include <vector>

namespace halvern {

class CodePane;

// The line numbers at the left of the source pane. Lines start after every
// line feed (a lone carriage return starts none); only the lines in view
// are numbered, found by binary search over the line starts.
class SourceGutter : public QWidget {
    Q_OBJECT
public:
    explicit SourceGutter(CodePane& pane);

    // The UTF-16 offset of every line's first unit: [0] for the empty text.
    void reset(const QString& text);
    const std::vector<qsizetype>& starts() const { return starts_; }
    // 46 pt below 10,000 lines, 62 pt from then on.
    int wantedWidth() const { return starts_.size() < 10000 ? 46 : 62; }
    // The numbers the last paint drew, top to bottom.
    const std::vector<int>& drawn() const { return drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CodePane& pane_;
    std::vector<qsizetype> starts_{0};
    qsizetype length_ = 0;
    std::vector<int> drawn_;
};

}  // namespace halvern
