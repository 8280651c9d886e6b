#pragma once
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace halvern {

class WorkspaceController;

// The home page of an empty window until the application shell brings its
// own: the application's icon and name, one line of introduction and a
// button that opens archives.
class WorkspaceHome : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceHome(WorkspaceController& controller, QWidget* parent = nullptr);
    QPushButton* openButton() const { return open_; }

private:
    QPointer<WorkspaceController> controller_;
    QPushButton* open_;
};

}  // namespace halvern
