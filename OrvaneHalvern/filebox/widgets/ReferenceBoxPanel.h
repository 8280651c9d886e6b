#pragma once
#include <QListWidget>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "filebox/widgets/BoxAppearance.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace halvern {

class ReferenceBox;
class ToolIcon;

// Whether a drag may be dropped on the box: the box is on and the data has text/uri-list with
// at least one file: URL.
bool boxAcceptsDrop(const QMimeData* data);

// The panel's list: rows dragged out carry the entry's file URL (text/uri-list only).
class BoxEntryList : public QListWidget {
    Q_OBJECT
public:
    explicit BoxEntryList(QWidget* parent = nullptr);

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
};

// The box's panel: header with pin and add, the entries (or the empty state), the message, the
// busy row and the action row; tinted; a drop target. Follows the controller's changed().
class ReferenceBoxPanel : public BoxTintedSurface {
    Q_OBJECT
public:
    static constexpr QSize size{360, 390};
    explicit ReferenceBoxPanel(ReferenceBox& box, QWidget* parent = nullptr);

    BoxEntryList* list() const { return list_; }
    ToolIcon* pinButton() const { return pin_; }
    QWidget* actionRow() const { return actions_; }
    QLabel* messageLabel() const { return message_; }
    QWidget* busyRow() const { return busyRow_; }
    QWidget* emptyState() const { return empty_; }
    QPushButton* compressButton() const { return compress_; }
    // The context menu of a row (built fresh), for the row of entry index.
    QMenu* rowMenu(int index);
    // Tells the box whether the pointer is over the panel now; after a menu or a question of the
    // panel's own, which took the pointer's events while it was open.
    void recheckPointer();
    // Whether the pointer lies over the panel.
    bool pointerInside() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void sync();
    void restyle();
    ReferenceBox& box_;
    BoxEntryList* list_ = nullptr;
    ToolIcon* pin_ = nullptr;
    QWidget* actions_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* headerSymbol_ = nullptr;
    QLabel* emptySymbol_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* compress_ = nullptr;
    QList<QUuid> shownIds_;
    QStringList shownNames_;
    bool syncing_ = false;
};

}  // namespace halvern
