#pragma once
#include <QStyledItemDelegate>

namespace halvern {

// Paints one row of a Java outline: the icon (18 pt at x 3), the title at
// x 29 truncated in the middle, the short type label at the right in the
// width the row asks for (86, 52 or 12 pt). A selected row of the focused
// outline is drawn emphasized.
class JavaCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    static constexpr int rowSpacing = 1;

    explicit JavaCell(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    struct Frames {
        QRect icon;
        QRect title;
        QRect detail;
    };
    // Where the parts of a cell lie for its rectangle and detail width.
    static Frames frames(const QRect& cell, int detailWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace halvern
