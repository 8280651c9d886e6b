/*
 * Chooses which page of an archive window is on top of a stacked layout. The model's change signal
 * leads to refresh(), which picks a face, makes its widget on first use, updates the compact or
 * full layout and raises the result. For a Java session the full layout is handed to a host
 * widget, and fullFace() and dropJavaHost() move it there and back. The rename methods only keep
 * the editing flag and the typed text, and pass the final name to the window services.
 */
#include "window/WorkspaceView.h"

#include <QTimer>

#include "window/WindowServices.h"
#include "window/WorkspaceController.h"
#include "window/WorkspaceFullLayout.h"
#include "window/WorkspaceLanding.h"
#include "window/WorkspaceMiniLayout.h"
#include "workspace/model/WorkspaceModel.h"

namespace halvern {

WorkspaceView::WorkspaceView(WorkspaceController& controller, WorkspaceModel& model, QWidget* parent)
    : QWidget(parent), controller_(&controller), model_(&model) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Read before the first refresh, so a search that is already open does not count as newly
    // opened.
    searching_ = model.searching();
    connect(&model, &WorkspaceModel::changed, this, &WorkspaceView::refresh);
    refresh();
}

// The empty archive is tested first, so a window in the compact form also shows the landing page
// until an archive is open.
WorkspaceView::Face WorkspaceView::faceFor(const WorkspaceModel& model) {
    if (model.archive().isEmpty()) return Face::landing;
    if (model.mini()) return Face::compact;
    // A Java archive's view takes the full layout as its file view (fullFace).
    return Face::full;
}

WorkspaceModel* WorkspaceView::model() const { return model_.data(); }

WorkspaceController* WorkspaceView::controller() const { return controller_.data(); }

QWidget* WorkspaceView::currentFace() const { return stack_->currentWidget(); }

void WorkspaceView::refresh() {
    if (!model_) return;
    const Face face = faceFor(*model_);
    QWidget* shown = nullptr;
    switch (face) {
        case Face::landing:
            if (!landing_) {
                landing_ = new WorkspaceLanding(*controller_, this);
                stack_->addWidget(landing_);
            }
            shown = landing_;
            break;
        case Face::compact:
            if (!mini_) {
                mini_ = new WorkspaceMiniLayout(*this, *model_, this);
                stack_->addWidget(mini_);
            }
            mini_->refresh();
            shown = mini_;
            break;
        case Face::full:
            if (!full_) {
                full_ = new WorkspaceFullLayout(*this, *model_, this);
                stack_->addWidget(full_);
            }
            full_->refresh();
            shown = fullFace();
            break;
    }
    face_ = face;
    if (stack_->currentWidget() != shown) stack_->setCurrentWidget(shown);

    // The search field takes the keyboard focus when the search opens.
    const bool searching = model_->searching();
    if (searching && !searching_) {
        QPointer<WorkspaceView> self(this);
        // The focus waits for the next event loop pass, when the face is on show; by then the
        // search may have closed, so the state is checked again. With a Java host on top, the full
        // layout inside it gets the call.
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->model_ || !self->model_->searching()) return;
            QWidget* face = self->currentFace();
            if (face && face == self->javaHost_) face = self->full_;
            if (auto* layout = dynamic_cast<WorkspaceLayout*>(face)) layout->focusSearch();
        });
    }
    searching_ = searching;
}

// A host serves one model generation. When the generation changes or the Java session ends, the
// old host is dropped first, which brings full_ back for direct use or for a new host. If no host
// can be made, full_ is put back into the stack and shown itself.
QWidget* WorkspaceView::fullFace() {
    const bool java = model_->java() && windowServices().makeJavaWorkspace;
    if (javaHost_ && (!java || javaGeneration_ != model_->generation())) dropJavaHost();
    if (!java) return full_;
    if (!javaHost_) {
        javaHost_ = windowServices().makeJavaWorkspace(*model_, full_, this);
        if (!javaHost_) {
            // The host did not take the file view.
            if (full_->parentWidget() != this) full_->setParent(this);
            if (stack_->indexOf(full_) < 0) stack_->addWidget(full_);
            return full_;
        }
        javaGeneration_ = model_->generation();
        stack_->addWidget(javaHost_);
    }
    return javaHost_;
}

// full_ must leave the host before the host is deleted, because Qt deletes child widgets with
// their parent.
void WorkspaceView::dropJavaHost() {
    QWidget* host = std::exchange(javaHost_, nullptr);
    if (windowServices().takeJavaFiles) windowServices().takeJavaFiles(host);
    full_->setParent(this);
    stack_->addWidget(full_);
    stack_->removeWidget(host);
    host->hide();
    host->deleteLater();
}

void WorkspaceView::beginRename() {
    if (!model_) return;
    typedName_ = model_->currentTitle();
    changingName_ = true;
    emit renameStateChanged();
}

// The flag is cleared before the signal, so a second commit or cancel set off by a listener
// returns at once.
void WorkspaceView::commitRename() {
    if (!changingName_) return;
    changingName_ = false;
    emit renameStateChanged();
    if (model_) windowServices().renameDocument(*model_, typedName_);
}

void WorkspaceView::cancelRename() {
    if (!changingName_) return;
    changingName_ = false;
    emit renameStateChanged();
}

}  // namespace halvern
