/*
 * Shows an archive as a row of folder columns, from the root to the model's current directory. A
 * click in a ColumnList goes to ArchiveColumns::choose(), which changes the model's directory and
 * selection; the model's change signal then queues update(), which adds, drops and refreshes
 * columns. Keys are handled by ArchiveColumns for the whole strip, with lead_ as the member last
 * moved to and anchor_ as the fixed end of a range. Columns are deleted directly in update(), so
 * model changes must reach it through scheduleUpdate(), not from inside a column's own event
 * handler.
 */
#include "window/browsers/ArchiveColumns.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "foundation/Defaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "window/browsers/ArchiveDragPlan.h"
#include "window/browsers/ArchiveFileClipboard.h"
#include "window/browsers/BrowserCommands.h"
#include "window/browsers/BrowserCounters.h"
#include "window/browsers/BrowserViewports.h"
#include "window/browsers/MemberPictures.h"
#include "workspace/listing/ArchiveNode.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

namespace {

// One key stores the strip's sideways offset, while each column has its own key for its vertical
// offset.
const QString kHorizontalKey = QStringLiteral("columns.horizontal");

// The added slash keeps the match to whole path parts: with directory "a/b/c", "a/b" is on the
// path, but "a/bc" or "a/b/cd" is not.
bool onPath(const WorkspaceModel& model, const QString& path) {
    const QString& directory = model.directory();
    return model.selected().contains(path) || directory == path ||
           directory.startsWith(path + QLatin1Char('/'));
}

}  // namespace

// ---- ColumnList ----

ColumnList::ColumnList(ArchiveColumns& browser, WorkspaceModel& model, QString folder, QWidget* parent)
    : ItemCanvas(model, false, parent), browser_(browser), folder_(std::move(folder)) {
    // Columns take no focus themselves; focusTarget() names the browser, so arrow keys can cross
    // from one column to the next.
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(columnWidth);
    viewport_ = new ScrollViewport(this, {}, [this] { updateScrollRange(); });
    ++BrowserCounters::shared().columnsMade;
}

// The folder is part of the key, so a column made again for "a/b" finds its offset under
// "columns.vertical/a/b".
QString ColumnList::viewportKey() const { return QStringLiteral("columns.vertical/") + folder_; }

QWidget* ColumnList::focusTarget() { return &browser_; }

void ColumnList::refresh() {
    if (!model_) return;
    WorkspaceModel& model = *model_;
    setItems(model.visibleChildren(folder_));
    // The test accepts only direct children of this folder, so a member to reveal concerns the one
    // column that lists it.
    followPresentation(viewport_, viewportKey(), [this, &model](const QString& path) {
        const ArchiveNode* node = model.index().node(path);
        return node && node->parentPath() == folder_;
    });
    handleRenameRequest();
    viewport()->update();
}

// Selection is tested first, so onPath is left for unselected folders that lead to the current
// directory.
ColumnList::RowState ColumnList::rowState(int index) const {
    if (!model_ || index < 0 || index >= int(items().size())) return RowState::plain;
    const QString& path = items()[size_t(index)]->path();
    if (model_->selected().contains(path)) return RowState::selected;
    return onPath(*model_, path) ? RowState::onPath : RowState::plain;
}

QRect ColumnList::itemRect(int index) const {
    return QRect(inset, index * rowHeight, std::max(0, viewport()->width() - 2 * inset), rowHeight);
}

int ColumnList::itemAt(const QPoint& content) const {
    // A negative y has to be caught here, since integer division would round a small one up to row
    // 0. The margins at both sides belong to no row.
    if (content.y() < 0 || content.x() < inset || content.x() >= viewport()->width() - inset) return -1;
    const int index = content.y() / rowHeight;
    return index < int(items().size()) ? index : -1;
}

std::vector<int> ColumnList::itemsIn(const QRect& content) const {
    std::vector<int> found;
    const int count = int(items().size());
    if (count == 0 || content.isEmpty()) return found;
    // Dividing the top and bottom edges by the row height limits the work to the rows the area can
    // touch. An area below the last row gives first > last and an empty result; the intersection
    // test removes areas that lie above the rows or in the side margins.
    const int first = std::max(0, content.top() / rowHeight);
    const int last = std::min(count - 1, std::max(0, content.bottom() / rowHeight));
    for (int index = first; index <= last; ++index)
        if (itemRect(index).intersects(content)) found.push_back(index);
    return found;
}

int ColumnList::contentHeight() const { return int(items().size()) * rowHeight; }

void ColumnList::choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers) {
    browser_.choose(node, modifiers);
}

void ColumnList::paintItem(QPainter& painter, int index, const QRect& rect) {
    ++BrowserCounters::shared().columnRowsPainted;
    const ArchiveNode* node = items()[size_t(index)];
    if (!model_) return;
    const RowState state = rowState(index);
    const bool selected = state == RowState::selected;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), 4, 4);
    if (selected) {
        painter.fillPath(shape, selectionColour());
    } else if (state == RowState::onPath) {
        QColor accent = selectionColour();
        // Folders on the path get the selection colour at 22% opacity, to stand apart from
        // selected rows.
        accent.setAlphaF(0.22);
        painter.fillPath(shape, accent);
    }
    if (dropHighlight() == node->path()) {
        painter.save();
        painter.setPen(QPen(selectionColour(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 4, 4);
        painter.restore();
    }
    const QRect content = rect.adjusted(inset, 0, -inset, 0);
    const QRect picture(content.left(), content.center().y() - 9, 18, 18);
    if (const std::optional<QImage> image = thumbnail(node); image && !image->isNull()) {
        QSizeF size = image->size();
        // The picture is fitted into 18 x 18 with its proportions kept: a 36 x 18 image is drawn
        // at 18 x 9 and centred.
        size.scale(picture.size(), Qt::KeepAspectRatio);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(picture.center().x() - size.width() / 2 + 0.5,
                                 picture.center().y() - size.height() / 2 + 0.5, size.width(), size.height()),
                          *image);
        painter.restore();
    } else {
        memberIcon(*node).paint(&painter, picture);
    }
    // This is the right limit for the label; a folder moves it to 3 pixels left of its chevron.
    int right = content.right();
    if (node->folder) {
        const QRect chevron(content.right() - 9, content.center().y() - 5, 10, 10);
        const QColor tint = selected ? selectedTextColour() : palette().color(QPalette::PlaceholderText);
        painter.drawPixmap(chevron, symbolPixmap(QStringLiteral("chevron.right"), chevron.size(), tint,
                                                 devicePixelRatioF()));
        right = chevron.left() - 3;
    }
    painter.save();
    const QFont font = HalvernStyle::font(12);
    painter.setFont(font);
    painter.setPen(selected ? selectedTextColour() : palette().color(QPalette::Text));
    // QRect::right() is the last pixel inside, hence the extra 1 before the gap of 5. With the
    // picture's right at 27 and the limit at 200, the label starts at 33 and is 167 wide; on a
    // very narrow row the width stops at 0.
    const QRect label(picture.right() + 1 + 5, rect.top(), std::max(0, right - picture.right() - 6),
                      rect.height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetrics(font).elidedText(itemLabel(index), Qt::ElideRight, label.width()));
    painter.restore();
}

// The field starts 24 pixels in, past the icon, and ends 3 before the row's right edge: a 200
// pixel row gives a width of 173. The height falls back to 24 while no field exists.
QRect ColumnList::renameRect(const QRect& item) const {
    const int height = renameField() ? renameField()->sizeHint().height() : 24;
    return QRect(item.left() + 24, item.center().y() - height / 2, std::max(20, item.width() - 27), height);
}

// ---- ArchiveColumns ----

ArchiveColumns::ArchiveColumns(WorkspaceModel& model, QWidget* parent) : QScrollArea(parent), model_(&model) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setAcceptDrops(true);
    setAccessibleName(halvernText(QStringLiteral("分栏视图")));
    strip_ = new QWidget;
    strip_->setAutoFillBackground(false);
    stripLayout_ = new QHBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 0, 0, 0);
    stripLayout_->setSpacing(0);
    // The stretch stays last, because update() inserts columns from index 0; it takes up spare
    // width and keeps the columns at the left.
    stripLayout_->addStretch(1);
    // QScrollArea::setWidget() turns the widget's background filling on, so it must be switched
    // off after this call.
    setWidget(strip_);
    // The strip lies on the card: neither it nor the viewport paints a background.
    strip_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAcceptDrops(true);
    viewport_ = new ScrollViewport(this);
    connect(&model, &WorkspaceModel::changed, this, &ArchiveColumns::scheduleUpdate);
    Defaults::standard().observe(QStringLiteral("showHidden"), this, [this] { scheduleUpdate(); });
    update();
}

ArchiveColumns::~ArchiveColumns() = default;

WorkspaceModel* ArchiveColumns::model() const { return model_.data(); }

// Lists the root, as an empty path, and then each longer prefix of the directory: "a/b" gives "",
// "a" and "a/b".
QStringList ArchiveColumns::dirs() const {
    QStringList folders{QString()};
    if (!model_) return folders;
    const QStringList parts = model_->directory().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i <= parts.size(); ++i) folders << parts.mid(0, i).join(QLatin1Char('/'));
    return folders;
}

ColumnList* ArchiveColumns::column(const QString& folder) const {
    for (ColumnList* list : columns_)
        if (list->folder() == folder) return list;
    return nullptr;
}

// Several changes within one event loop pass lead to one update. The timer checks the flag again,
// so it does nothing if update() has already run. The delay also lets a click in a column finish
// before that column can be deleted.
void ArchiveColumns::scheduleUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updateQueued_) update();
    });
}

void ArchiveColumns::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    scheduleUpdate();
}

// Going from "a/b" to "a/c" keeps the columns for the root and "a", makes one for "a/c" and
// deletes the one for "a/b". A kept column is the same widget as before.
void ArchiveColumns::update() {
    updateQueued_ = false;
    if (!model_) return;
    WorkspaceModel& model = *model_;
    // The columns keep their identity per folder; the others go.
    const QStringList folders = dirs();
    std::vector<ColumnList*> next;
    for (const QString& folder : folders) {
        ColumnList* list = column(folder);
        if (!list) {
            list = new ColumnList(*this, model, folder, strip_);
            auto* divider = new QFrame(strip_);
            divider->setFrameShape(QFrame::VLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setFixedWidth(1);
            dividers_.insert(list, divider);
        }
        next.push_back(list);
    }
    // This loop needs the old columns_, so it runs before the new list is assigned. The divider is
    // taken out of the map first, so that no entry keeps a deleted column as its key.
    for (ColumnList* list : columns_) {
        if (std::find(next.begin(), next.end(), list) != next.end()) continue;
        delete dividers_.take(list);
        delete list;
    }
    columns_ = next;
    int at = 0;
    for (ColumnList* list : columns_) {
        // Kept columns are also taken out and put back, which gives the order column, divider,
        // column, divider whatever was there before. Removing a new widget that is not yet in the
        // layout has no effect.
        stripLayout_->removeWidget(list);
        stripLayout_->removeWidget(dividers_.value(list));
        stripLayout_->insertWidget(at++, list);
        stripLayout_->insertWidget(at++, dividers_.value(list));
        // A child added to a parent that is already visible stays hidden until it is shown.
        list->show();
        dividers_.value(list)->show();
    }
    for (ColumnList* list : columns_) list->refresh();

    // When a search ends, the keyboard returns to the columns.
    if (wasSearching_ && !model.searching()) setFocus(Qt::OtherFocusReason);
    wasSearching_ = model.searching();

    model.registerBrowserViewport(viewport_, kHorizontalKey);
    const BrowserPresentation& presentation = model.browserPresentation();
    bool scrollToCurrent = false;
    // The stored offset is restored once per presentation id, so later model changes do not undo
    // the user's own scrolling.
    if (appliedPresentation_ != presentation.id) {
        appliedPresentation_ = presentation.id;
        // With a member to reveal the strip scrolls to its column itself.
        if (!presentation.reveal) {
            QPointer<ArchiveColumns> self(this);
            // Restoring waits for the next pass and resizes the strip first; before that the
            // scroll range may be too short for the stored offset.
            QTimer::singleShot(0, this, [self] {
                if (!self || !self->model_) return;
                self->widget()->adjustSize();
                self->model_->restoreBrowserViewport(self->viewport_, kHorizontalKey);
            });
        }
    }
    if (revealedPresentation_ != presentation.id) {
        revealedPresentation_ = presentation.id;
        if (presentation.reveal) scrollToCurrent = true;
    }
    if (lastDirectory_ != model.directory()) {
        lastDirectory_ = model.directory();
        // A new directory scrolls to its column unless the presentation holds a sideways offset,
        // which then takes precedence.
        if (!presentation.offsets.contains(kHorizontalKey)) scrollToCurrent = true;
    }
    if (scrollToCurrent) {
        QPointer<ArchiveColumns> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->scrollToCurrentColumn();
        });
    }
}

void ArchiveColumns::scrollToCurrentColumn() {
    if (!model_) return;
    ColumnList* list = column(model_->directory());
    if (!list) return;
    // Activating the layout brings the geometry up to date; columns added just before could
    // otherwise still have their old positions.
    strip_->layout()->activate();
    QWidget* divider = dividers_.value(list);
    const int trailing = (divider ? divider->geometry().right() : list->geometry().right()) + 1;
    // Aligns the column's trailing edge with the viewport's: an edge at 900 in a 600 wide viewport
    // scrolls to 300, and one at 400 to 0.
    horizontalScrollBar()->setValue(std::max(0, trailing - viewport()->width()));
}

void ArchiveColumns::choose(ArchiveNode* node, Qt::KeyboardModifiers modifiers) {
    if (!model_ || !node) return;
    WorkspaceModel& model = *model_;
    setFocus(Qt::OtherFocusReason);
    const QString path = node->path();
    lead_ = path;
    const std::vector<ArchiveNode*> siblings = model.visibleChildren(node->parentPath());
    const bool command = modifiers & Qt::ControlModifier;
    // With siblings a, b, c, d and the anchor at d, a Shift click on b selects b to d. The anchor
    // does not move, so the next Shift click measures from d again. Ctrl adds the range to the
    // selection instead of replacing it. If the anchor is not among these siblings, the click is
    // handled as one without Shift.
    if ((modifiers & Qt::ShiftModifier) && anchor_) {
        int i = -1;
        int j = -1;
        for (int k = 0; k < int(siblings.size()); ++k) {
            if (i < 0 && siblings[size_t(k)]->path() == *anchor_) i = k;
            if (j < 0 && siblings[size_t(k)]->path() == path) j = k;
        }
        if (i >= 0 && j >= 0) {
            QSet<QString> range;
            for (int k = std::min(i, j); k <= std::max(i, j); ++k) range.insert(siblings[size_t(k)]->path());
            model.setSelected(command ? model.selected() + range : range);
            return;
        }
    }
    if (command) {
        anchor_ = path;
        QSet<QString> selection = model.selected();
        if (selection.contains(path))
            selection.remove(path);
        else
            selection.insert(path);
        model.setSelected(std::move(selection));
        return;
    }
    // A folder opens its own column, while a file makes its parent the directory and so closes
    // deeper columns: choosing "a/x" while in "a/b" goes back to "a". The selection is set after
    // navigating, so it is the last word.
    const QString target = node->folder ? path : node->parentPath();
    if (model.directory() != target) model.navigate(target, true);
    model.setSelected({path});
    anchor_ = path;
}

// Returns false for keys it does not use, so that keyPressEvent() can pass them to the scroll
// area.
bool ArchiveColumns::key(QKeyEvent* event) {
    if (!model_ || creationPresenting(*model_)) return false;
    WorkspaceModel& model = *model_;
    ArchiveNode* current = nullptr;
    // The lead counts only while it is still selected. It matters after a folder was chosen: the
    // directory is then the folder itself, but the lead's parent keeps Up and Down among the
    // folder's siblings.
    if (lead_ && model.selected().contains(*lead_)) current = model.index().node(*lead_);
    if (!current) current = model.activeNode();
    const std::vector<ArchiveNode*> list =
        model.visibleChildren(current ? current->parentPath() : model.directory());
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_A) {
        QSet<QString> all;
        for (const ArchiveNode* node : list) all.insert(node->path());
        model.setSelected(std::move(all));
        return true;
    }
    switch (event->key()) {
        case Qt::Key_Space:
            browserCommands().preview(model, nullptr);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            browserCommands().extract(model, false, false);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (list.empty()) return false;
            const int count = int(list.size());
            const int step = event->key() == Qt::Key_Down ? 1 : -1;
            int position = -1;
            if (current) {
                const auto it = std::find(list.begin(), list.end(), current);
                if (it != list.end()) position = int(it - list.begin());
            }
            // With no current row, the start lies just outside the list: among 5 rows Down goes
            // from -1 to 0 and Up from 5 to 4. At either end the clamp chooses the same row again.
            if (position < 0) position = step > 0 ? -1 : count;
            const int target = std::clamp(position + step, 0, count - 1);
            choose(list[size_t(target)],
                   event->modifiers() & Qt::ShiftModifier ? Qt::ShiftModifier : Qt::NoModifier);
            return true;
        }
        case Qt::Key_Right:
            if (current && current->folder) {
                const std::vector<ArchiveNode*> children = model.visibleChildren(current->path());
                // An empty folder has no child to move to, so the folder itself is chosen.
                choose(children.empty() ? current : children.front(), Qt::NoModifier);
                return true;
            }
            return false;
        case Qt::Key_Left: {
            const ArchiveNode* parent = current ? model.index().node(current->parentPath()) : nullptr;
            if (current && parent && !parent->path().isEmpty()) {
                const QString parentPath = parent->path();
                // This does not go through choose(), which would open the parent folder again.
                // From "a/b/x" the directory becomes "a" with "a/b" selected, and the column of
                // "a/b" goes. At the top level there is no parent row, so the model goes up if it
                // can.
                model.navigate(parent->parentPath(), true);
                model.setSelected({parentPath});
                lead_ = parentPath;
                anchor_ = parentPath;
                return true;
            }
            if (model.canGoUp()) {
                model.up();
                lead_.reset();
                anchor_.reset();
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

// Drags of archive members and drags without local files are refused here. Enter, move and drop
// all use this answer, so the cursor feedback and the result follow the same rule.
std::optional<QString> ArchiveColumns::stripDropFolder(const QMimeData* data) const {
    if (!model_ || !data || data->hasFormat(QLatin1String(memberDragFormat)) || localFilesIn(data).isEmpty())
        return std::nullopt;
    return browserCommands().fileDropFolder(*model_, std::nullopt, model_->directory());
}

void ArchiveColumns::dragEnterEvent(QDragEnterEvent* event) {
    if (stripDropFolder(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ArchiveColumns::dragMoveEvent(QDragMoveEvent* event) {
    if (stripDropFolder(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ArchiveColumns::dropEvent(QDropEvent* event) {
    const std::optional<QString> folder = stripDropFolder(event->mimeData());
    if (!folder || !model_) {
        event->ignore();
        return;
    }
    browserCommands().add(*model_, localFilesIn(event->mimeData()), folder, nullptr);
    // Reporting a copy tells the drag source to keep its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ArchiveColumns::keyPressEvent(QKeyEvent* event) {
    if (key(event)) {
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

}  // namespace halvern
