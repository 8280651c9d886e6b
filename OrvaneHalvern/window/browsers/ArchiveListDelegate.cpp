/*
 * Paints the cells of the archive list and supplies the in-place editor for renaming a row. The
 * view calls in with an index, which the owner's items turn into a node; thumbnails, the compact
 * layout and the locate button's visibility also come from the owner. Painting, editing and
 * tooltips share the same geometry helpers, so the label, the rename field and the button's hover
 * area stay aligned. An edit runs from creating the field, through filling it from the node, to
 * handing the text to the model.
 */
#include "window/browsers/ArchiveListDelegate.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <optional>

#include "foundation/DisplayName.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"
#include "window/browsers/ArchiveList.h"
#include "window/browsers/BrowserCounters.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"

namespace halvern {

namespace {

// Both the icon's rectangle and the label's start are computed from this, so they move together.
constexpr int kIconSide = 19;
constexpr int kLocateSide = 24;

}  // namespace

// The list is also the QObject parent, so it deletes the delegate and the stored reference does
// not outlive it.
ArchiveListDelegate::ArchiveListDelegate(ArchiveList& owner) : QStyledItemDelegate(&owner), owner_(owner) {}

// Both the painted button and its tooltip area use this rectangle. It leaves three pixels free at
// the right: a cell whose right() is 299 gives a button from x 273 to 296.
QRect ArchiveListDelegate::locateButtonRect(const QRect& cell) {
    return QRect(cell.right() - 3 - kLocateSide + 1, cell.center().y() - kLocateSide / 2, kLocateSide,
                 kLocateSide);
}

// Offset from the cell's left edge: 4 + 19 + 10 = 33 pixels, or 29 in the mini form.
int ArchiveListDelegate::labelLeft(const QRect& cell) const {
    const int iconLeft = cell.left() + 4;
    return iconLeft + kIconSide + (owner_.mini() ? 6 : 10);
}

void ArchiveListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const ArchiveNode* node = owner_.items()->node(index);
    // An index without a node leaves the cell wholly unpainted, background included.
    if (!node) return;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* view = opt.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    // The selection's own background, without the item's default text and icon.
    opt.text.clear();
    opt.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, view);

    const bool selected = opt.state & QStyle::State_Selected;
    const QColor textColour = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QRect cell = option.rect;
    painter->save();
    // Holds for the other columns; the name column replaces it with labelLeft().
    int left = cell.left() + (owner_.mini() ? 9 : 6);
    int right = cell.right() - 2;
    if (index.column() == ArchiveListModel::nameColumn) {
        ++BrowserCounters::shared().listCellsPainted;
        const QRect iconRect(cell.left() + 4, cell.center().y() - kIconSide / 2, kIconSide, kIconSide);
        if (const std::optional<QImage> picture = owner_.thumbnail(node); picture && !picture->isNull()) {
            QSizeF size = picture->size();
            // The picture is fitted whole into the square: 64 by 32 becomes 19 by 9.5.
            size.scale(iconRect.size(), Qt::KeepAspectRatio);
            // QRect::center() rounds down to a whole pixel, half a pixel short of the middle of a
            // 19-pixel side; the 0.5 restores it.
            const QRectF placed(iconRect.center().x() - size.width() / 2 + 0.5,
                                iconRect.center().y() - size.height() / 2 + 0.5, size.width(), size.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(placed, *picture);
        } else {
            memberIcon(*node).paint(painter, iconRect);
        }
        left = labelLeft(cell);
        if (owner_.showsLocateButtons()) {
            const QRect button = locateButtonRect(cell);
            symbolIcon(QStringLiteral("folder")).paint(painter, button.adjusted(4, 4, -4, -4));
            right = button.left() - 2;
        }
        painter->setFont(HalvernStyle::font(13));
    } else {
        painter->setFont(HalvernStyle::font(12));
    }
    painter->setPen(textColour);
    // In a very narrow column the right edge can fall left of the label's start, so the width is
    // held at zero.
    const QRect label(left, cell.top(), std::max(0, right - left), cell.height());
    const QString text = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideMiddle, label.width());
    painter->drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter->restore();
}

QSize ArchiveListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The gap between rows is part of the cell: 36 + 2 = 38 pixels. The width stays the base
    // class's.
    size.setHeight(ArchiveList::rowHeight + ArchiveList::rowGap);
    return size;
}

QWidget* ArchiveListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex&) const {
    auto* field = new QLineEdit(parent);
    field->setFont(HalvernStyle::font(13));
    // The outline's selection colours are the row's: over that row the
    // field's selected text would not read.
    field->setPalette(WindowColors::renameFieldPalette(field->palette()));
    return field;
}

void ArchiveListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* field = qobject_cast<QLineEdit*>(editor);
    const ArchiveNode* node = owner_.items()->node(index);
    if (!field || !node) return;
    const QString name = node->name();
    field->setText(name);
    // The name without its extension is selected, ready to be typed over.
    field->setSelection(0, nameStemLength(name, node->folder));
}

void ArchiveListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    // Only passes the text on; what an edit does is up to the model's setData().
    if (auto* field = qobject_cast<QLineEdit*>(editor)) model->setData(index, field->text(), Qt::EditRole);
}

void ArchiveListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const {
    const QRect cell = option.rect;
    const int left = labelLeft(cell) - 3;
    const int height = std::min(cell.height(), editor->sizeHint().height());
    // The field keeps at least 40 pixels, even if it then reaches past a narrow cell.
    editor->setGeometry(left, cell.center().y() - height / 2, std::max(40, cell.right() - 2 - left), height);
}

bool ArchiveListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const ArchiveNode* node = owner_.items()->node(index);
    // Anything but a tooltip request on a real row takes the default handling.
    if (!node || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip = displayName(node->path());
    // The button's hint replaces the path only while the button is shown and the pointer is over
    // it.
    if (index.column() == ArchiveListModel::nameColumn && owner_.showsLocateButtons() &&
        locateButtonRect(option.rect).contains(event->pos()))
        tip = halvernText(QStringLiteral("前往所在文件夹"));
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
    return true;
}

// Length of the part before the last dot: "report.tar.gz" gives 10. Folders count whole, so "v1.2"
// gives 4, as do names with no dot or only a leading one: ".profile" gives 8.
int ArchiveListDelegate::nameStemLength(const QString& name, bool folder) {
    if (folder) return int(name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? int(name.size()) : int(dot);
}

}  // namespace halvern
