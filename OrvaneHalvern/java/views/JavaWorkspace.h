#pragma once
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QStackedLayout;

namespace halvern {

class JavaBrowser;
class JavaReader;
class JavaSession;
class WorkspaceModel;

// The window's full layout while the model has a Java session: the file
// view (the window's ordinary full layout) or the Java browser as the base
// layer, and the reader page over either while the session holds one. A
// covered layer is hidden: it keeps its state, takes no clicks and leaves
// the accessibility tree. A stopped session shows the file view only.
class JavaWorkspace : public QWidget {
    Q_OBJECT
public:
    JavaWorkspace(WorkspaceModel& model, JavaSession& session, QWidget* files, QWidget* parent = nullptr);

    // Gives the file view back to its owner (before the host goes).
    QWidget* takeFiles();

    JavaBrowser* browser() const { return browser_; }
    JavaReader* reader() const { return reader_; }
    QWidget* files() const { return files_; }
    QWidget* base() const;

    void refresh();

private:
    QPointer<WorkspaceModel> model_;
    QPointer<JavaSession> session_;
    QPointer<QWidget> files_;
    QStackedLayout* stack_;
    JavaBrowser* browser_ = nullptr;
    JavaReader* reader_ = nullptr;
    QUuid readerPage_;
    bool refreshing_ = false;
};

}  // namespace halvern
