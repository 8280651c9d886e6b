#pragma once
#include <QObject>

class QSocketNotifier;

namespace halvern {

// SIGTERM, SIGINT and SIGHUP delivered to the GUI thread: the handler only
// writes one byte into a close-on-exec, non-blocking pipe, and a socket
// notifier on its other end emits `received`. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    // Installs the handlers; false when the pipe or a handler could not be set up.
    bool start();

signals:
    void received(int signal);

private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace halvern
