#pragma once
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QMimeData;

namespace halvern {

class WorkspaceController;

// The face of an empty archive window: the home page on a tinted backdrop.
// Files dragged in from the file manager light up a drop highlight; a drop
// hands the dropped file URLs to the shell's drop handling.
class WorkspaceLanding : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceLanding(WorkspaceController& controller, QWidget* parent = nullptr);

    bool dropFocus() const { return dropFocus_; }
    QWidget* home() const { return home_; }

    // The file URLs of a drop, in order: only local files, the rest skipped.
    static QList<QUrl> collectDrop(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropFocus(bool focus);

    QPointer<WorkspaceController> controller_;
    QWidget* home_ = nullptr;
    QWidget* highlight_ = nullptr;
    bool dropFocus_ = false;
};

}  // namespace halvern
