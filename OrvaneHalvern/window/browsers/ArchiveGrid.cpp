/*
 * Lays the rows of the workspace model out as painted tiles and turns clicks, marquee drags and
 * keys into the model's selection. Changes of the model and of the hidden-files setting queue one
 * update, which takes over the matching rows and asks for a repaint. Positions follow from the
 * viewport width, the metrics and the index, so hit testing, the marquee and the scroll height
 * agree because they share the same arithmetic. The selection lives in the model; the anchor, the
 * focused path and the marquee are kept here, and a change of folder forgets the first two.
 */
#include "window/browsers/ArchiveGrid.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/widgets/HalvernStyle.h"
#include "window/browsers/BrowserCommands.h"
#include "window/browsers/BrowserCounters.h"
#include "window/browsers/BrowserViewports.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// Filled by position, so the values must follow the field order of Metrics. File and folder
// pictures share one height within a form, which puts the names of tiles with equally many lines
// at the same level.
const ArchiveGrid::Metrics kFull{16, 12, 14, 130, 0, 151, -10, QSize(120, 98), QSize(84, 98)};
const ArchiveGrid::Metrics kCompact{9, 7, 7, 79, 45, 78, 0, QSize(42, 42), QSize(42, 42)};

// Up to two lines of a name, centred, the second one cut at its end when
// the name does not fit.
QStringList twoLines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return lines;
    }
    // How much text the line takes is settled by its width, so its end can be read after this call
    // and not before.
    first.setLineWidth(width);
    const int firstEnd = first.textStart() + first.textLength();
    layout.endLayout();
    lines << text.left(firstEnd).trimmed();
    // The whole remainder goes through the elider as one piece, so a name that would need five
    // lines still gives two. A name that fits the first line gives one.
    if (firstEnd < text.size()) {
        const QFontMetrics metrics(font);
        lines << metrics.elidedText(text.mid(firstEnd), Qt::ElideRight, width);
    }
    return lines;
}

}  // namespace

const ArchiveGrid::Metrics& ArchiveGrid::metrics(bool mini) { return mini ? kCompact : kFull; }

int ArchiveGrid::columnCountFor(int width, bool mini) {
    const Metrics& m = metrics(mini);
    // The added gap makes up for the last column, which has none after it. In the full form a
    // width of 600 gives (600 - 32 + 12) / (12 + 130) = 4.08, so four columns; a viewport too
    // narrow for one tile still gets one, which keeps the divisions by the column count valid.
    const double count = double(width - 2 * m.margin + m.columnGap) / double(m.columnGap + m.nominalWidth);
    return std::max(1, int(std::trunc(count)));
}

ArchiveGrid::ArchiveGrid(WorkspaceModel& model, bool mini, QWidget* parent)
    : ItemCanvas(model, mini, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("archive-grid"));
    // The first callback stays empty because a grid has no folders to expand; the second
    // recomputes the scroll range.
    viewport_ = new ScrollViewport(this, {}, [this] { updateScrollRange(); });
    connect(&model, &WorkspaceModel::changed, this, &ArchiveGrid::scheduleUpdate);
    Defaults::standard().observe(QStringLiteral("showHidden"), this, [this] { scheduleUpdate(); });
    // Runs this class's own update, which hides QWidget::update, so the rows are there before the
    // first event arrives. Repaints are therefore asked of the viewport.
    update();
}

ArchiveGrid::~ArchiveGrid() = default;

QString ArchiveGrid::viewportKey() const {
    return mini_ ? QStringLiteral("mini.grid") : QStringLiteral("full.grid");
}

int ArchiveGrid::columnCount() const { return columnCountFor(viewport()->width(), mini_); }

int ArchiveGrid::tileWidth() const {
    const Metrics& m = metrics(mini_);
    const int c = columnCount();
    // Shares out what the margins and gaps leave: at width 600 with four columns (600 - 32 - 36) /
    // 4 = 133. A remainder of the division stays free at the right edge.
    return std::max(1, (viewport()->width() - 2 * m.margin - (c - 1) * m.columnGap) / c);
}

QString ArchiveGrid::dropBackground() const { return model_ ? model_->directory() : QString(); }

void ArchiveGrid::scheduleUpdate() {
    // Several changes within one turn of the event loop end in a single update. A direct call of
    // update() clears the flag, and the timer already queued then does nothing.
    if (updateQueued_) return;
    updateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updateQueued_) update();
    });
}

void ArchiveGrid::update() {
    updateQueued_ = false;
    if (!model_) return;
    WorkspaceModel& model = *model_;
    if (lastDirectory_ != model.directory()) {
        // Anchor and focused item are paths of the folder just left, so a Shift range or an arrow
        // key must not start from them. The first run has no earlier folder and nothing to forget.
        if (lastDirectory_) {
            anchor_.reset();
            focusedItem_.reset();
        }
        lastDirectory_ = model.directory();
    }
    // Keyboard focus comes back to the tiles at the moment a search ends, not on every update
    // outside a search.
    if (wasSearching_ && !model.searching()) setFocus(Qt::OtherFocusReason);
    wasSearching_ = model.searching();
    setItems(model.matchingRows());

    // The scroll marker: registered on every update, each presentation's
    // saved offset put back once.
    followPresentation(viewport_, viewportKey(), [](const QString&) { return true; });
    handleRenameRequest();
    viewport()->update();
}

void ArchiveGrid::showEvent(QShowEvent* event) {
    ItemCanvas::showEvent(event);
    scheduleUpdate();
}

void ArchiveGrid::resizeEvent(QResizeEvent* event) {
    ItemCanvas::resizeEvent(event);
    // The width decides the column count and with it the number of rows, so the range has to
    // follow a resize.
    updateScrollRange();
    viewport()->update();
}

// ---- geometry ----

QRect ArchiveGrid::itemRect(int index) const {
    // Works in content coordinates, before scrolling. With four columns 133 wide in the full form,
    // index 5 is row 1, column 1 and starts at x = 16 + 145 = 161 and y = 16 + 165 = 181.
    const Metrics& m = metrics(mini_);
    const int c = columnCount();
    const int row = index / c;
    const int column = index % c;
    const int width = tileWidth();
    return QRect(m.margin + column * (width + m.columnGap), m.margin + row * (m.tileHeight + m.rowGap), width,
                 m.tileHeight);
}

int ArchiveGrid::itemAt(const QPoint& content) const {
    const Metrics& m = metrics(mini_);
    if (content.x() < m.margin || content.y() < m.margin) return -1;
    const int column = (content.x() - m.margin) / (tileWidth() + m.columnGap);
    const int row = (content.y() - m.margin) / (m.tileHeight + m.rowGap);
    if (column >= columnCount()) return -1;
    const int index = row * columnCount() + column;
    if (index < 0 || index >= int(items().size())) return -1;
    // The division counts a gap as part of the tile before it, so the rectangle decides. With
    // tiles 133 wide, x = 150 divides to column 0, but that tile ends at 148 and the answer is -1.
    return itemRect(index).contains(content) ? index : -1;
}

std::vector<int> ArchiveGrid::itemsIn(const QRect& content) const {
    std::vector<int> found;
    const int count = int(items().size());
    // A rectangle without width or height finds nothing, so a marquee drawn exactly level or
    // upright adds no tiles.
    if (count == 0 || content.isEmpty()) return found;
    const Metrics& m = metrics(mini_);
    const int c = columnCount();
    const int pitchY = m.tileHeight + m.rowGap;
    const int pitchX = tileWidth() + m.columnGap;
    // Rows and columns are narrowed by division first, so the cost depends on the size of the
    // rectangle and not on the number of members. The clamps keep parts outside the tiles within
    // valid rows and columns.
    const int firstRow = std::max(0, (content.top() - m.margin) / pitchY);
    const int lastRow = std::min((count - 1) / c, std::max(0, (content.bottom() - m.margin) / pitchY));
    const int firstColumn = std::max(0, (content.left() - m.margin) / pitchX);
    const int lastColumn = std::min(c - 1, std::max(0, (content.right() - m.margin) / pitchX));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int index = row * c + column;
            // The last row may be partly filled; the columns further right are past the end too.
            if (index >= count) break;
            if (itemRect(index).intersects(content)) found.push_back(index);
        }
    }
    return found;
}

int ArchiveGrid::contentHeight() const {
    const Metrics& m = metrics(mini_);
    const int count = int(items().size());
    // Rounds up to whole rows: ten items in four columns are (10 + 3) / 4 = 3 rows, in the full
    // form 32 + 453 + 28 = 513 high. The result is at least the viewport's height.
    const int rows = (count + columnCount() - 1) / columnCount();
    const int height = 2 * m.margin + rows * m.tileHeight + std::max(0, rows - 1) * m.rowGap + m.extraBottom;
    return std::max(height, viewport()->height());
}

// ---- painting ----

void ArchiveGrid::paintItem(QPainter& painter, int index, const QRect& rect) {
    ++BrowserCounters::shared().tilesPainted;
    const ArchiveNode* node = items()[size_t(index)];
    const Metrics& m = metrics(mini_);
    const bool selected = model_ && model_->selected().contains(node->path());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 8, 8);
    if (selected) painter.fillPath(shape, selectionColour());
    if (dropHighlight() == node->path()) {
        painter.save();
        painter.setPen(QPen(selectionColour(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 8, 8);
        painter.restore();
    }
    const QRect content = rect.adjusted(5, 5, -5, -5).translated(0, m.contentOffset);
    const QSize frame = node->folder ? m.folderThumbnail : m.fileThumbnail;
    const QFont font = HalvernStyle::font(12);
    const QStringList lines = twoLines(itemLabel(index), font, content.width());
    // From here on this local hides the function metrics(), which is why m is fetched above.
    const QFontMetrics metrics(font);
    const int lineHeight = std::max(metrics.lineSpacing(), metrics.height());
    const int textHeight = int(lines.size()) * lineHeight;
    // Picture, a gap of 6 and the name lines are centred as one block, so a tile with a single
    // line sits lower than one with two.
    const int stack = frame.height() + 6 + textHeight;
    const int top = content.top() + (content.height() - stack) / 2;
    const QRect picture(content.center().x() - frame.width() / 2, top, frame.width(), frame.height());
    if (const std::optional<QImage> image = thumbnail(node); image && !image->isNull()) {
        QSizeF size = image->size();
        // Fits the image into the frame, enlarging small ones as well: 300 by 100 becomes 120 by
        // 40 in a full file frame.
        size.scale(picture.size(), Qt::KeepAspectRatio);
        const QRectF placed(picture.center().x() - size.width() / 2 + 0.5,
                            picture.center().y() - size.height() / 2 + 0.5, size.width(), size.height());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(placed, *image);
        painter.restore();
    } else {
        memberIcon(*node).paint(&painter, picture);
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(selected ? selectedTextColour() : palette().color(QPalette::Text));
    // QRect::bottom() is the last row inside the rectangle, hence the 1; the 6 is the gap counted
    // in the stack.
    int y = picture.bottom() + 1 + 6;
    for (const QString& line : lines) {
        painter.drawText(QRect(content.left(), y, content.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, line);
        y += lineHeight;
    }
    painter.restore();
}

void ArchiveGrid::paintOverlay(QPainter& painter) {
    if (!marquee_) return;
    // The marquee is kept in content coordinates, so it stays on its tiles while the view scrolls,
    // and is moved into viewport coordinates for drawing.
    const QRect rect = marquee_->translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QColor fill = selectionColour();
    fill.setAlphaF(0.12);
    painter.fillRect(rect, fill);
    painter.setPen(QPen(selectionColour(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
}

QRect ArchiveGrid::renameRect(const QRect& item) const {
    // The fixed height stands in while no field exists yet. The field's lower edge ends 4 pixels
    // above the tile's.
    const int height = renameField() ? renameField()->sizeHint().height() : 24;
    return QRect(item.left() + 2, item.bottom() - 4 - height + 1, item.width() - 5, height);
}

// ---- selection ----

void ArchiveGrid::setFocusedItem(const std::optional<QString>& path) {
    const bool moved = path != focusedItem_;
    focusedItem_ = path;
    // Scrolls when the focus moves to another path; choosing the focused tile again leaves the
    // view where it is.
    if (moved && path) scrollToItem(indexOf(*path));
}

void ArchiveGrid::choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers) {
    setFocus(Qt::MouseFocusReason);
    select(node, modifiers);
}

void ArchiveGrid::select(ArchiveNode* node, Qt::KeyboardModifiers modifiers) {
    if (!model_ || !node) return;
    const QString path = node->path();
    setFocusedItem(path);
    const std::vector<ArchiveNode*>& rows = items();
    const bool command = modifiers & Qt::ControlModifier;
    // A range runs from the anchor to the node, both included, and leaves the anchor alone: with
    // the anchor at 3, Shift on 7 selects 3 to 7, and Shift on 1 afterwards selects 1 to 3. Ctrl
    // adds the range to the selection. When either end is no longer listed, the click counts as
    // one without Shift.
    if ((modifiers & Qt::ShiftModifier) && anchor_) {
        const int i = indexOf(*anchor_);
        const int j = indexOf(path);
        if (i >= 0 && j >= 0) {
            QSet<QString> range;
            for (int k = std::min(i, j); k <= std::max(i, j); ++k) range.insert(rows[size_t(k)]->path());
            model_->setSelected(command ? model_->selected() + range : range);
            return;
        }
    }
    if (command) {
        anchor_ = path;
        QSet<QString> selection = model_->selected();
        if (selection.contains(path))
            selection.remove(path);
        else
            selection.insert(path);
        model_->setSelected(std::move(selection));
        return;
    }
    model_->setSelected({path});
    anchor_ = path;
}

void ArchiveGrid::emptyPressed(const QPoint& content, Qt::KeyboardModifiers) {
    marqueeStart_ = content;
    selecting_ = false;
}

void ArchiveGrid::emptyDragged(const QPoint& content) {
    if (!model_) return;
    if (!selecting_) {
        // Smaller movements are still a click: 2 across and 1 down make 3 and start no marquee.
        if ((content - marqueeStart_).manhattanLength() < 4) return;
        selecting_ = true;
        setFocus(Qt::MouseFocusReason);
        // Taken once, as the marquee starts. With Ctrl held, the earlier selection is the base for
        // the whole drag; otherwise the base is empty.
        dragInitial_ = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) ? model_->selected()
                                                                                         : QSet<QString>();
    }
    const QRect rect(
        QPoint(std::min(marqueeStart_.x(), content.x()), std::min(marqueeStart_.y(), content.y())),
        QSize(std::abs(marqueeStart_.x() - content.x()), std::abs(marqueeStart_.y() - content.y())));
    marquee_ = rect;
    // Built anew from the base on each move, so tiles drop out again when the marquee shrinks.
    QSet<QString> selection = dragInitial_;
    for (int index : itemsIn(rect)) selection.insert(items()[size_t(index)]->path());
    model_->setSelected(std::move(selection));
    viewport()->update();
}

void ArchiveGrid::emptyReleased() {
    selecting_ = false;
    marquee_.reset();
    viewport()->update();
}

// ---- keys ----

bool ArchiveGrid::handleKey(QKeyEvent* event) {
    if (!model_ || creationPresenting(*model_)) return false;
    const std::vector<ArchiveNode*>& rows = items();
    if (rows.empty()) return false;
    WorkspaceModel& model = *model_;
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_A) {
        QSet<QString> all;
        for (const ArchiveNode* node : rows) all.insert(node->path());
        model.setSelected(std::move(all));
        return true;
    }
    int step = 0;
    const int c = columnCount();
    switch (event->key()) {
        case Qt::Key_Space:
            browserCommands().preview(model, nullptr);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ArchiveNode* node = model.activeNode(); node && node->folder)
                browserCommands().activate(model, node);
            else
                browserCommands().extract(model, false, false);
            return true;
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
            step = -c;
            break;
        case Qt::Key_Down:
            step = c;
            break;
        default:
            return false;
    }
    const int count = int(rows.size());
    std::optional<int> position;
    if (focusedItem_) {
        // A focused path that is no longer listed leaves the position empty; the selection is not
        // asked in its place.
        if (const int at = indexOf(*focusedItem_); at >= 0) position = at;
    } else {
        for (int i = 0; i < count; ++i)
            if (model.selected().contains(rows[size_t(i)]->path())) {
                position = i;
                break;
            }
    }
    int target = 0;
    if (position)
        target = std::max(0, *position + step);
    else
        target = step > 0 ? std::max(0, step - 1) : std::max(0, count + step);
    target = std::min(target, count - 1);
    // Ctrl is left out, so an arrow key pressed with it moves the selection and does not toggle
    // the tile.
    select(rows[size_t(target)], event->modifiers() & Qt::ShiftModifier ? Qt::ShiftModifier : Qt::NoModifier);
    return true;
}

void ArchiveGrid::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) {
        event->accept();
        return;
    }
    ItemCanvas::keyPressEvent(event);
}

}  // namespace halvern
