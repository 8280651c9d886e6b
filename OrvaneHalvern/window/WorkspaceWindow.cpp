/*
 * Holds one content widget in a frameless-margin layout and passes window events to the
 * controller. A close request goes through closeEvent(), which asks the controller first and tells
 * it afterwards that the window is closing. The controller pointer is guarded, so the window still
 * closes once the controller is gone.
 */
#include "window/WorkspaceWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "window/WorkspaceController.h"

namespace halvern {

WorkspaceWindow::WorkspaceWindow(WorkspaceController& controller)
    : QWidget(nullptr), controller_(&controller) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void WorkspaceWindow::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->hide();
        // Deletion is deferred, so the old content may itself be what triggered the replacement.
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
}

// close() delivers its close event before it returns, so the flag covers just this one close.
void WorkspaceWindow::closeWithoutAsking() {
    skipQuestion_ = true;
    close();
    skipQuestion_ = false;
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (!controller_) {
        event->accept();
        return;
    }
    if (!skipQuestion_ && !controller_->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    controller_->windowWillClose();
}

void WorkspaceWindow::changeEvent(QEvent* event) {
    // This event comes for gaining and for losing activation; only the loss is reported.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && controller_)
        controller_->windowDidResignKey();
    QWidget::changeEvent(event);
}

void WorkspaceWindow::mousePressEvent(QMouseEvent* event) {
    // A press that no control took moves the window, as a title bar would.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace halvern
