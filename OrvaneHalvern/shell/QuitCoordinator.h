#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QSessionManager;
class QWidget;

namespace halvern {

class HalvernApp;
class WorkspaceEditWatch;
class WorkspaceModel;

// Every way the application ends goes through here: the Quit command, the
// last window closing, the desktop's session manager and the termination
// signals. It asks about unsaved edits, pending edit copies and running work,
// can cancel the work and quit once it has wound down, and tidies up when the
// application really ends. GUI thread only.
class QuitCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Reply { now, cancel, later };
    static constexpr int pollMs = 80;
    // How long a quit waits for cancelled work before it goes on without it.
    // Workers get a short grace within it (ArchiveClient::endingGraceMs) and
    // are ended then; the bound holds whatever else ignores its cancellation.
    static constexpr int cancelWaitMs = 10000;

    explicit QuitCoordinator(HalvernApp& app, QObject* parent = nullptr);
    ~QuitCoordinator() override;

    // The Quit command (and every other quit that may ask): the termination
    // request, then the end when it answers now or later.
    void requestQuit();
    // The termination request itself.
    Reply shouldTerminate();
    // Whether closing the last window quits the application: "quitWhenIdle"
    // off keeps it while the file box's tray icon shows; running work, unseen
    // compression failures and edit copies always keep it.
    bool shouldTerminateAfterLastWindowClosed() const;
    // The last archive window has closed (and left the window list), or the
    // settings window closed with none left; nothing while the settings window shows.
    void lastWindowClosed();
    // A termination signal or a session end that allows no question: cancel
    // everything, wait at most cancelWaitMs, keep unsaved work and end.
    void terminateWithoutQuestions();
    // The session manager's request to save before the session ends.
    void commitData(QSessionManager& manager);
    // The application really ends: timers, the file box, the windows' scratch folders.
    void willTerminate();

    // Nothing runs: no batch compression or extraction, no file-box work, no window's operation.
    bool idle() const;
    // A "quit later" answer is still to be given.
    bool waiting() const { return waiting_; }
    bool ending() const { return ending_; }

    // The update wrapper's deferral: true puts the quit off (it calls
    // quitAgain once its cycle ended). Default: never.
    std::function<bool(std::function<void()> quitAgain)> deferQuitIfCancelling;
    // Stops the maintenance timer and the memory-pressure source; stops the update timer.
    std::function<void()> stopMaintenance;
    std::function<void()> stopUpdateTimer;
    // Ends the event loop with a status (the program sets QCoreApplication::exit);
    // empty in tests, where only `ended` tells.
    std::function<void(int status)> exitApplication;
    // Closing the last window may quit (the program turns it on).
    bool quitAfterLastWindow = false;

signals:
    // The termination request answered later: true quits.
    void delayedReply(bool quit);
    // The application is about to end (exitApplication was called).
    void ended(int status);

private:
    std::vector<std::shared_ptr<WorkspaceEditWatch>> editWatchers() const;
    // The open question whose end asks lastWindowClosed again.
    QPointer<QWidget> awaitedQuestion_;
    void cancelEverything();
    void waitThenAnswer(std::vector<std::shared_ptr<WorkspaceEditWatch>> held, QElapsedTimer started);
    void waitThenEnd(std::vector<std::shared_ptr<WorkspaceEditWatch>> held, QElapsedTimer started);
    void finish(int status);
    void hurryWorkers(bool on);
    bool unsavedAtSignal(const WorkspaceModel& model) const;

    HalvernApp& app_;
    bool waiting_ = false;
    bool ending_ = false;
    bool signalled_ = false;
    bool keepUnsavedWork_ = false;
    // The models that held unsaved work when the signal came: the cancellation
    // that follows may take it away (items on their way into a new archive)
    // before the end, and their folders are kept all the same.
    std::vector<QPointer<WorkspaceModel>> unsavedAtSignal_;
    bool tidied_ = false;
    bool hurried_ = false;
};

}  // namespace halvern
