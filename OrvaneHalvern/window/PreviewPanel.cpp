/*
 * Shows one file at a time in a reusable tool window: showFile() swaps in a new preview view, and
 * hiding the panel, by key or by closing it, stops that view's player before didHide runs.
 */
#include "window/PreviewPanel.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QVBoxLayout>

#include "foundation/DisplayName.h"
#include "window/MemberPreviewView.h"

namespace halvern {

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    // Closing hides the panel without destroying it, so the same object can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(contentSize);
}

void PreviewPanel::showFile(const QString& file) {
    file_ = file;
    setWindowTitle(displayName(QFileInfo(file).fileName()));
    if (view_) {
        view_->stop();
        // deleteLater() destroys the old view only once the event loop runs again, so it leaves
        // the layout and hides now, before its successor is added.
        layout()->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    MemberPreviewView::Options options;
    options.pictureBound = std::max(contentSize.width(), contentSize.height());
    view_ = new MemberPreviewView(file, options, this);
    // The panel keeps the keys: Space and Escape hide it whatever is shown.
    view_->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : view_->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(view_);
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (view_ && view_->player()) view_->player()->stop();
    if (didHide) didHide();
}

}  // namespace halvern
