#pragma once
#include <QPointer>
#include <QStackedLayout>
#include <QUuid>
#include <QWidget>

namespace halvern {

class WorkspaceController;
class WorkspaceFullLayout;
class WorkspaceLanding;
class WorkspaceMiniLayout;
class WorkspaceModel;

// The content of an archive window. From the model's state it shows one of
// its faces: the landing page while no archive is open, the compact layout
// in the compact form, otherwise the full layout. It keeps the view state the
// faces share (the title being renamed) and follows the model: every change
// the model announces refreshes the face on show.
class WorkspaceView : public QWidget {
    Q_OBJECT
public:
    enum class Face { landing, compact, full };

    WorkspaceView(WorkspaceController& controller, WorkspaceModel& model, QWidget* parent = nullptr);

    static Face faceFor(const WorkspaceModel& model);
    Face face() const { return face_; }
    QWidget* currentFace() const;

    WorkspaceModel* model() const;
    WorkspaceController* controller() const;

    // The faces made so far (each is made when first shown).
    WorkspaceLanding* landing() const { return landing_; }
    WorkspaceFullLayout* full() const { return full_; }
    WorkspaceMiniLayout* mini() const { return mini_; }
    // The Java view over the full layout while the model has a Java session.
    QWidget* javaHost() const { return javaHost_; }

    // The inline rename of the archive's title.
    bool changingName() const { return changingName_; }
    const QString& typedName() const { return typedName_; }
    void beginRename();
    void setTypedName(const QString& name) { typedName_ = name; }
    // Return: ends the editing and asks the model to rename. Escape: ends it only.
    void commitRename();
    void cancelRename();

private:
    // The full face: the Java view host for a model with a Java session (a
    // fresh one per listing), else the full layout itself.
    QWidget* fullFace();
    void dropJavaHost();

public:
    // Re-reads the model and shows the right face.
    void refresh();

signals:
    void renameStateChanged();

private:
    QPointer<WorkspaceController> controller_;
    QPointer<WorkspaceModel> model_;
    QStackedLayout* stack_;
    WorkspaceLanding* landing_ = nullptr;
    WorkspaceFullLayout* full_ = nullptr;
    WorkspaceMiniLayout* mini_ = nullptr;
    QWidget* javaHost_ = nullptr;
    QUuid javaGeneration_;
    Face face_ = Face::landing;
    bool searching_ = false;
    bool changingName_ = false;
    QString typedName_;
};

}  // namespace halvern
