/*
 * Builds the box's panel and keeps it a view of the ReferenceBox it is given. Buttons, menus, row
 * selection, drops and the pointer all end in calls on the box, and its changed() signal leads
 * back to sync(), which rewrites the widgets from the box's state. While sync() runs, syncing_
 * keeps its own selection changes from going back to the box as the user's. shownIds_ and
 * shownNames_ remember the rows last built, so that they are rebuilt only when the entries differ.
 * Hover is reported from the enter, leave and drag events, and recheckPointer() settles it after a
 * menu or dialog has closed.
 */
#include "filebox/widgets/ReferenceBoxPanel.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "filebox/ReferenceBox.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/ToolIcon.h"
#include "platform/SymbolIcons.h"

namespace halvern {

// The setting is read at each call, so switching the box off counts from the next drag on. One
// local file is enough: a drag of two web links and one file passes, and receive() is later handed
// all three URLs.
bool boxAcceptsDrop(const QMimeData* data) {
    if (!data || !Defaults::standard().settingBool(HalvernModules::boxKey)) return false;
    if (!data->hasFormat(QStringLiteral("text/uri-list"))) return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

BoxEntryList::BoxEntryList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    // The list takes no drops itself, so a drag over the rows goes on to the panel, whose handlers
    // decide about it.
    setDragDropMode(QAbstractItemView::DragOnly);
    // After a move, QAbstractItemView removes the dragged rows; proposing a copy leaves them in
    // the list.
    setDefaultDropAction(Qt::CopyAction);
    setIconSize({21, 21});
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// The URLs come from the role Qt::UserRole + 1, which sync() fills for each row it builds. The
// view hands the result to a QDrag, which takes ownership, so nothing is freed here.
QMimeData* BoxEntryList::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QListWidgetItem* item : items) urls << item->data(Qt::UserRole + 1).toUrl();
    data->setUrls(urls);
    return data;
}

namespace {

// The fixed format turns off QLabel's detection of rich text: a message containing "<b>" shows
// those characters instead of turning bold.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

ReferenceBoxPanel::ReferenceBoxPanel(ReferenceBox& box, QWidget* parent)
    : BoxTintedSurface(parent), box_(box) {
    setFixedSize(size);
    setAcceptDrops(true);
    setObjectName(QStringLiteral("box.panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    headerSymbol_ = new QLabel(this);
    header->addWidget(headerSymbol_);
    auto* title = plain(halvernText(QStringLiteral("文件盒")), this);
    title->setFont(HalvernStyle::font(13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    // The click only flips the state in the box; the symbol and tint follow when sync() runs.
    pin_ = ToolIcon::symbol(
        QStringLiteral("pin"), halvernText(QStringLiteral("保持置顶")), 24,
        [this] { box_.setPinned(!box_.pinned()); }, this);
    pin_->setObjectName(QStringLiteral("box.pin"));
    header->addWidget(pin_);
    auto* add = ToolIcon::symbol(
        QStringLiteral("plus"), halvernText(QStringLiteral("添加文件")), 24,
        [this] {
            box_.addPanel();
            // leaveEvent() reports nothing while a modal dialog is open, so the pointer's place is
            // asked for again once the call returns.
            recheckPointer();
        },
        this);
    add->setObjectName(QStringLiteral("box.add"));
    header->addWidget(add);
    column->addLayout(header);

    list_ = new BoxEntryList(this);
    list_->setObjectName(QStringLiteral("box.list"));
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        // setSelected() in sync() emits this signal too. Without the guard, restoring a selection
        // of A and B would write {A} back after the first row, and B would then be lost.
        if (syncing_) return;
        QSet<QUuid> ids;
        for (const QListWidgetItem* item : list_->selectedItems())
            ids.insert(item->data(Qt::UserRole).toUuid());
        box_.setSelection(ids);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        // A click below the last row belongs to no entry and opens no menu.
        if (!index.isValid()) return;
        QMenu* menu = rowMenu(index.row());
        // aboutToHide comes while the menu still counts as the active popup, and recheckPointer()
        // would return at once. The zero timer moves the check to the next turn of the event loop,
        // after the menu has gone.
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { recheckPointer(); }); });
        menu->popup(list_->viewport()->mapToGlobal(at));
    });

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("box.empty"));
    {
        auto* emptyColumn = new QVBoxLayout(empty_);
        emptyColumn->setSpacing(7);
        emptyColumn->addStretch(1);
        emptySymbol_ = new QLabel(empty_);
        emptySymbol_->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(emptySymbol_);
        hint_ = plain(halvernText(QStringLiteral("拖入文件，集中处理")), empty_);
        hint_->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(hint_);
        emptyColumn->addStretch(1);
    }
    // The list and the empty state have the same stretch, and sync() shows exactly one of them, so
    // they take the same place in the column.
    column->addWidget(empty_, 1);

    message_ = plain(QString(), this);
    message_->setObjectName(QStringLiteral("box.message"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setFont(HalvernStyle::font(11));
    column->addWidget(message_);

    busyRow_ = new QWidget(this);
    busyRow_->setObjectName(QStringLiteral("box.busy"));
    {
        auto* row = new QHBoxLayout(busyRow_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* progress = new QProgressBar(busyRow_);
        // Equal limits of 0 put the bar into its indeterminate state: it shows activity without a
        // percentage.
        progress->setRange(0, 0);
        progress->setFixedWidth(120);
        progress->setTextVisible(false);
        row->addWidget(progress);
        row->addStretch(1);
        auto* stop = new QPushButton(halvernText(QStringLiteral("取消")), busyRow_);
        stop->setObjectName(QStringLiteral("box.cancel"));
        connect(stop, &QPushButton::clicked, this, [this] { box_.cancel(); });
        row->addWidget(stop);
    }
    column->addWidget(busyRow_);

    // sync() enables or disables this row as a whole, which covers the buttons inside it. The
    // cancel button sits in the busy row instead, so it stays usable while work is running.
    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("box.actions"));
    {
        auto* row = new QHBoxLayout(actions_);
        row->setContentsMargins(0, 0, 0, 0);
        auto* save = new QPushButton(halvernText(QStringLiteral("保存到…")), actions_);
        save->setObjectName(QStringLiteral("box.save"));
        connect(save, &QPushButton::clicked, this, [this] {
            box_.saveSelection();
            recheckPointer();
        });
        row->addWidget(save);
        // A push button with a menu keeps room for its arrow beside the label (a tool button's
        // instant pop-up draws the arrow over the text).
        compress_ = new QPushButton(halvernText(QStringLiteral("压缩")), actions_);
        compress_->setObjectName(QStringLiteral("box.compress"));
        auto* menu = new QMenu(compress_);
        menu->addAction(halvernText(QStringLiteral("快速压缩")), this,
                        [this] { box_.compressSelection(false); });
        menu->addAction(halvernText(QStringLiteral("收集到文件夹")), this,
                        [this] { box_.collectSelection(); });
        menu->addAction(halvernText(QStringLiteral("为每个文件创建单独压缩包")), this,
                        [this] { box_.compressSelection(true); });
        compress_->setMenu(menu);
        // The menu took the pointer while open: where it is now decides.
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { recheckPointer(); }); });
        row->addWidget(compress_);
        auto* extract = new QPushButton(halvernText(QStringLiteral("解压")), actions_);
        extract->setObjectName(QStringLiteral("box.extract"));
        connect(extract, &QPushButton::clicked, this, [this] { box_.extractSelection(); });
        row->addWidget(extract);
        row->addStretch(1);
        auto* remove = ToolIcon::symbol(
            QStringLiteral("minus"), halvernText(QStringLiteral("从文件盒移除")), 24,
            [this] { box_.removeSelection(); }, actions_);
        remove->setObjectName(QStringLiteral("box.remove"));
        row->addWidget(remove);
    }
    column->addWidget(actions_);

    // Room beside the label, whatever the language: the arrow never crowds it.
    compress_->setMinimumWidth(compress_->sizeHint().width() + 8);

    connect(&box_, &ReferenceBox::changed, this, [this] { sync(); });
    // The symbols and the secondary texts are drawn in the colours of the moment: a live switch
    // of the appearance draws them again.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, this, [this] { restyle(); });
    // This also does the first fill, because restyle() ends in sync(). It has to come after every
    // widget is created, since both methods use the pointers without checking them.
    restyle();
}

// A pixmap keeps the colours and the pixel ratio it was drawn with, so a new appearance needs new
// pixmaps. The closing sync() renews the pin's tint, which is also chosen from the current
// colours.
void ReferenceBoxPanel::restyle() {
    headerSymbol_->setPixmap(symbolPixmap(QStringLiteral("archivebox"), {18, 18},
                                          QApplication::palette().color(QPalette::WindowText),
                                          devicePixelRatioF()));
    emptySymbol_->setPixmap(symbolPixmap(QStringLiteral("tray.and.arrow.down"), {34, 34},
                                         HalvernStyle::secondary(), devicePixelRatioF()));
    for (QLabel* label : {hint_, message_}) {
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, HalvernStyle::secondary());
        label->setPalette(secondary);
    }
    sync();
}

// Rows are built in the order of the entries, so a row number is also an entry index. An index out
// of range gives an empty menu rather than null, and callers can connect to it without a check.
QMenu* ReferenceBoxPanel::rowMenu(int index) {
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes; one that is never shown stays with the panel, its
    // parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (index < 0 || index >= static_cast<int>(box_.entries().size())) return menu;
    // The entry is copied, and the actions capture the copy, so they still name the right file if
    // the entries change while the menu is open.
    const BoxEntry entry = box_.entries()[static_cast<size_t>(index)];
    menu->addAction(halvernText(QStringLiteral("在文件管理器中显示")), this,
                    [this, entry] { box_.reveal(entry); });
    menu->addAction(halvernText(QStringLiteral("从文件盒移除")), this, [this, entry] {
        // removeSelection() works on the box's selection, so that is first narrowed to this row.
        // Other selected entries stay in the box.
        box_.setSelection({entry.id});
        box_.removeSelection();
    });
    return menu;
}

void ReferenceBoxPanel::sync() {
    syncing_ = true;
    QList<QUuid> ids;
    QStringList names;
    for (const BoxEntry& entry : box_.entries()) {
        ids << entry.id;
        names << entry.name;
    }
    // Names are compared as well as ids, since a renamed entry keeps its id but needs new text.
    // When only the selection, message or busy state changed, the rows stay, and with them the
    // scroll position.
    if (ids != shownIds_ || names != shownNames_) {
        list_->clear();
        QFileIconProvider icons;
        for (const BoxEntry& entry : box_.entries()) {
            const QUrl url = box_.url(entry);
            auto* item =
                new QListWidgetItem(icons.icon(QFileInfo(url.toLocalFile())), displayName(entry.name), list_);
            item->setData(Qt::UserRole, entry.id);
            item->setData(Qt::UserRole + 1, url);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        }
        shownIds_ = ids;
        shownNames_ = names;
    }
    // Runs even when no row was rebuilt, because the selection can change in the box alone. After
    // a rebuild it restores what clear() dropped.
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setSelected(box_.selection().contains(item->data(Qt::UserRole).toUuid()));
    }
    const bool empty = box_.entries().empty();
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    message_->setText(displayLines(box_.message()));
    message_->setVisible(!box_.message().isEmpty());
    busyRow_->setVisible(box_.busy());
    actions_->setEnabled(!box_.selection().isEmpty() && !box_.busy());
    pin_->setSymbol(box_.pinned() ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    pin_->setTint(box_.pinned() ? HalvernStyle::purple()
                                : QApplication::palette().color(QPalette::WindowText));
    syncing_ = false;
}

bool ReferenceBoxPanel::pointerInside() const {
    return isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

// While a popup or modal dialog is open the answer would be premature, so nothing is reported and
// the last hover state stands.
void ReferenceBoxPanel::recheckPointer() {
    if (!isVisible() || QApplication::activePopupWidget() || QApplication::activeModalWidget()) return;
    box_.hover(pointerInside());
}

void ReferenceBoxPanel::enterEvent(QEnterEvent* event) {
    box_.hover(true);
    BoxTintedSurface::enterEvent(event);
}

void ReferenceBoxPanel::leaveEvent(QEvent* event) {
    // A menu or a question of the panel's own takes the pointer's events without the user leaving
    // the panel; so does a leave the pointer's place denies. recheckPointer decides afterwards.
    if (!QApplication::activePopupWidget() && !QApplication::activeModalWidget() && !pointerInside())
        box_.hover(false);
    BoxTintedSurface::leaveEvent(event);
}

// A drag is announced by drag events, not by enterEvent(), so hover is reported here too. A
// refused drag counts as the pointer being away.
void ReferenceBoxPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (!boxAcceptsDrop(event->mimeData())) {
        box_.hover(false);
        event->ignore();
        return;
    }
    box_.hover(true);
    // Answers with a copy even if the source proposed a move, so the source has no reason to
    // delete its file.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ReferenceBoxPanel::dragLeaveEvent(QDragLeaveEvent* event) {
    box_.hover(false);
    event->accept();
}

void ReferenceBoxPanel::dropEvent(QDropEvent* event) {
    // The box may have been switched off since the drag entered, so the setting is read again.
    if (!Defaults::standard().settingBool(HalvernModules::boxKey)) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    // The box has the last word: if receive() returns false, the source sees the drop refused.
    if (box_.receive(urls)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace halvern
