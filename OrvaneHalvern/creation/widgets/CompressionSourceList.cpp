/*
 * Shows a list of URLs through a small pool of row widgets that are reused as the list scrolls.
 * New sources, a resize and a scroll step all end in placeRows, which adds widgets while the pool
 * is too small, then gives every pooled row an item and a position worked out from the scroll
 * bar's value. The scroll range is therefore brought up to date before the rows are placed.
 * Removal is only signalled; the list itself changes when setSources is called.
 */
#include "creation/widgets/CompressionSourceList.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

#include "foundation/HalvernText.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

// Distance from one row's top to the next: 19 + 4 = 23.
constexpr int pitch = CompressionSourceList::rowHeight + CompressionSourceList::rowSpacing;

// Cleaning the path drops a trailing slash, so "/a/b/" gives "b" instead of an empty name. The
// root has no file name and is shown as "/".
QString displayName(const QUrl& url) {
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (path == QLatin1String("/")) return path;
    return QFileInfo(path).fileName();
}

}  // namespace

CompressionSourceList::CompressionSourceList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(pitch);
}

// There is one gap fewer than there are rows: 3 items take 2 * 3 + 3 * 19 + 2 * 4 = 71. An empty
// list takes 0, without margins.
int CompressionSourceList::contentHeight() const {
    const int count = int(sources_.size());
    if (count == 0) return 0;
    return 2 * margin + count * rowHeight + (count - 1) * rowSpacing;
}

void CompressionSourceList::setSources(const QList<QUrl>& sources) {
    sources_ = sources;
    updateRange();
    // Needed even though a changed scroll value already places the rows: when the value stays the
    // same, nothing else would bind them to the new items.
    placeRows();
}

int CompressionSourceList::rowsNeeded() const {
    // The list's own height: unlike the viewport's it is current before the list is first shown.
    const int shown = height() - 2 * frameWidth();
    // Rounds up and adds one, because a scrolled list can cut a row at both edges: 100 high gives
    // 122 / 23 = 5, plus 1 = 6. It never asks for more rows than there are items.
    return std::min(int(sources_.size()), (shown + pitch - 1) / pitch + 1);
}

void CompressionSourceList::updateRange() {
    const int shown = viewport()->height();
    verticalScrollBar()->setPageStep(std::max(shown, 1));
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - shown));
}

// The pool only grows; rows without an item are hidden and kept for later.
void CompressionSourceList::placeRows() {
    while (int(rows_.size()) < rowsNeeded()) {
        const size_t index = rows_.size();
        Row row;
        row.widget = new QWidget(viewport());
        auto* layout = new QHBoxLayout(row.widget);
        layout->setContentsMargins(0, 0, 0, 0);
        row.icon = new QLabel;
        row.name = new QLabel;
        row.remove = new QToolButton;
        row.remove->setIcon(symbolIcon(QStringLiteral("minus.circle")));
        row.remove->setAutoRaise(true);
        row.remove->setObjectName(QStringLiteral("remove"));
        layout->addWidget(row.icon);
        layout->addWidget(row.name);
        layout->addStretch(1);
        layout->addWidget(row.remove);
        // Captures the position, not a reference to the row, since growing the vector can move its
        // rows. The item is looked up at the click because scrolling rebinds the row.
        connect(row.remove, &QToolButton::clicked, this, [this, index] {
            if (index >= rows_.size() || !rows_[index].bound) return;
            // A copy, so the signal's argument stays intact if a receiver changes the sources and
            // this row is rebound meanwhile.
            const QUrl item = rows_[index].item;
            emit removeRequested(item);
        });
        rows_.push_back(std::move(row));
    }
    const int offset = verticalScrollBar()->value();
    // First item at least partly in view: at offset 50, (50 - 3) / 23 = 2, and that row's top
    // lands at 3 + 46 - 50 = -1.
    const int first = std::max(0, (offset - margin) / pitch);
    const int width = viewport()->width();
    for (size_t k = 0; k < rows_.size(); ++k) {
        Row& row = rows_[k];
        const qsizetype index = first + qsizetype(k);
        if (index >= sources_.size()) {
            row.widget->hide();
            // Unbinding makes the next bind fill the row in again.
            row.bound = false;
            row.item = QUrl();
            continue;
        }
        bind(row, sources_[index]);
        row.widget->setGeometry(0, margin + int(index) * pitch - offset, width, rowHeight);
        row.widget->show();
    }
}

void CompressionSourceList::bind(Row& row, const QUrl& item) {
    // Scrolling by less than a row often leaves the bindings as they are; this spares the icon
    // look-up then.
    if (row.bound && row.item == item) return;
    static QFileIconProvider icons;
    const QString path = item.toLocalFile();
    const QString name = displayName(item);
    row.item = item;
    row.bound = true;
    row.widget->setToolTip(path);
    row.icon->setPixmap(icons.icon(QFileInfo(path)).pixmap(16, 16));
    row.name->setText(name);
    row.remove->setAccessibleName(halvernFormat(QStringLiteral("移除 %@"), name));
}

void CompressionSourceList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    placeRows();
}

// The deltas are not needed, as placeRows computes absolute positions from the scroll bar.
void CompressionSourceList::scrollContentsBy(int, int) { placeRows(); }

}  // namespace halvern

#include "moc_CompressionSourceList.cpp"
