#pragma once
#include <QAbstractScrollArea>
#include <QList>
#include <QUrl>
#include <vector>

class QLabel;
class QToolButton;

namespace halvern {

// The creation dialog's list of chosen items: one row per item (icon, name, remove button,
// the full path as tooltip), 19 high with 4 between rows and 3 above and below. Only the
// rows the list can show at once exist: scrolling binds them to other items, so a selection
// of 100,000 files costs a handful of widgets and icon look-ups, not one of each per file.
class CompressionSourceList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int rowHeight = 19;
    static constexpr int rowSpacing = 4;
    static constexpr int margin = 3;

    explicit CompressionSourceList(QWidget* parent = nullptr);

    // Shares the list (no copy); the rows follow at once.
    void setSources(const QList<QUrl>& sources);
    const QList<QUrl>& sources() const { return sources_; }
    // The height all rows take, margins included.
    int contentHeight() const;

signals:
    // A row's minus button: the item it shows.
    void removeRequested(const QUrl& item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        QLabel* icon = nullptr;
        QLabel* name = nullptr;
        QToolButton* remove = nullptr;
        QUrl item;
        bool bound = false;
    };

    // As many rows as the tallest list the dialog shows can need at once.
    int rowsNeeded() const;
    void updateRange();
    void placeRows();
    void bind(Row& row, const QUrl& item);

    QList<QUrl> sources_;
    std::vector<Row> rows_;
};

}  // namespace halvern
