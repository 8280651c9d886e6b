#pragma once
#include <QStyledItemDelegate>

namespace halvern {

class ArchiveList;

// The cells of the list: the member's picture and name, its size or date,
// and on search results a button that opens the member's folder. The name is
// edited in place through the item model.
class ArchiveListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ArchiveListDelegate(ArchiveList& owner);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the locate button of a name cell lies.
    static QRect locateButtonRect(const QRect& cell);
    // Where the name label of a name cell starts.
    int labelLeft(const QRect& cell) const;
    // The length of a name before its extension (the whole name of a folder
    // or of a name without one): the part a rename selects, ready to be typed over.
    static int nameStemLength(const QString& name, bool folder);

private:
    ArchiveList& owner_;
};

}  // namespace halvern
