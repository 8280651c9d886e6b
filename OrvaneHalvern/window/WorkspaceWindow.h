#pragma once
#include <QPointer>
#include <QWidget>

namespace halvern {

class WorkspaceController;

// The top-level widget of an archive window. It asks its controller before
// it closes, tells it when it stops being the active window, and moves when
// the user drags its background. The controller owns it; closing only hides it.
class WorkspaceWindow : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceWindow(WorkspaceController& controller);

    // Replaces the content (the workspace view) with `content`.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // The next close goes ahead without asking the controller.
    void closeWithoutAsking();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<WorkspaceController> controller_;
    QPointer<QWidget> content_;
    bool skipQuestion_ = false;
};

}  // namespace halvern
