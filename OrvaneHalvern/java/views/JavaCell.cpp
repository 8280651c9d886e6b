/*
 * Works out where the parts of an outline row go and paints them: a rounded selection, an 18-pixel
 * icon, a title and a detail label. Painting takes its values from the index's data roles, trims
 * the row's spacing and passes the rest to the geometry helper. Finished icon pictures stay in one
 * table shared by the whole process, so repeated repaints reuse them.
 */
#include "java/views/JavaCell.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "foundation/widgets/HalvernStyle.h"
#include "java/views/JavaOutlineModel.h"
#include "window/WindowColors.h"
#include "window/browsers/MemberPictures.h"

namespace halvern {

// The detail gives way first in a narrow cell. At width 300 with detailWidth 86, w is 266 and d is
// 86, so the title spans 29 to 203 and the detail 209 to 295. At width 100, d shrinks to 18 and
// the title keeps 42. Below width 82 the detail is gone and the title shrinks towards 0; no width
// turns negative.
JavaCell::Frames JavaCell::frames(const QRect& cell, int detailWidth) {
    const double midY = cell.top() + cell.height() / 2.0;
    const int w = std::max(cell.width() - 34, 0);
    const int d = std::min(std::max(w - 48, 0), detailWidth);
    Frames f;
    f.icon = QRect(cell.left() + 3, int(midY - 9), 18, 18);
    f.title = QRect(cell.left() + 29, int(std::floor(midY - 8)), std::max(w - d - 6, 0), 17);
    f.detail = QRect(cell.right() + 1 - d - 5, int(std::floor(midY - 7)), d, 15);
    return f;
}

void JavaCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool selected = option.state & QStyle::State_Selected;
    // Without a view in option.widget the cast gives null and the row is drawn as selected but
    // unfocused.
    const bool emphasized = selected && view && view->hasFocus();
    const QRect cell = option.rect.adjusted(0, 0, 0, -rowSpacing);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(cell).adjusted(0, 0, -2, 0), 6, 6);
        painter->fillPath(path, emphasized ? appPurple() : WindowColors::quaternaryLabel());
    }
    const bool folder = index.data(JavaOutlineModel::folderRole).toBool();
    const Frames f = frames(cell, index.data(JavaOutlineModel::detailWidthRole).toInt());
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Symbols take the row's tint (white when emphasized, cyan for
        // folders, grey for files); each tinted picture is made once.
        // The class-file picture is no symbol and keeps its colours.
        const bool tinted = icon.cacheKey() != classFileIcon().cacheKey();
        const QColor tint = emphasized ? QColor(Qt::white)
                            : folder   ? WindowColors::systemCyan()
                                       : WindowColors::secondaryLabel();
        // The key holds everything that changes the pixels, so a new tint or screen ratio makes a
        // new picture instead of reusing a wrong one.
        const QString key = QStringLiteral("%1/%2/%3/%4")
                                .arg(icon.cacheKey())
                                .arg(tinted ? tint.rgba() : 0)
                                .arg(ratio)
                                .arg(tinted);
        static QHash<QString, QPixmap> pictures;
        auto known = pictures.constFind(key);
        if (known == pictures.constEnd()) {
            QPixmap picture = icon.pixmap(QSize(18, 18), ratio);
            if (tinted) {
                QPixmap coloured(picture.size());
                coloured.setDevicePixelRatio(picture.devicePixelRatio());
                // A new pixmap has undefined contents, so it is cleared before drawing. SourceIn
                // then replaces the colour but keeps the symbol's alpha.
                coloured.fill(Qt::transparent);
                QPainter paint(&coloured);
                paint.drawPixmap(0, 0, picture);
                paint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                // The rectangle counts device pixels while the painter works in logical ones. At
                // ratio 2 it is 36 wide over a surface of 18, which still covers everything.
                paint.fillRect(coloured.rect(), tint);
                paint.end();
                picture = coloured;
            }
            known = pictures.insert(key, picture);
        }
        painter->drawPixmap(f.icon, known.value());
    }
    const QColor titleColour = emphasized ? QColor(Qt::white) : WindowColors::label();
    const QColor detailColour = emphasized ? QColor(Qt::white) : WindowColors::secondaryLabel();
    QFont titleFont = HalvernStyle::font(13, folder ? QFont::DemiBold : QFont::Normal);
    painter->setFont(titleFont);
    painter->setPen(titleColour);
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->drawText(f.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideMiddle, f.title.width()));
    const QString detail = index.data(JavaOutlineModel::detailRole).toString();
    if (f.detail.width() > 0 && !detail.isEmpty()) {
        QFont detailFont = HalvernStyle::font(11);
        painter->setFont(detailFont);
        painter->setPen(detailColour);
        painter->drawText(f.detail, (folder ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, f.detail.width()));
    }
    painter->restore();
}

QSize JavaCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The view reserves 33 per row; paint takes the 1 off again, leaving a 32-high cell and a gap.
    return QSize(200, rowHeight + rowSpacing);
}

}  // namespace halvern
