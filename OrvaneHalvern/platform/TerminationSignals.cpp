/*
 * Carries termination signals from a handler into the Qt event loop through a pipe. start()
 * creates the pipe and notifier before it installs the handlers, so a signal caught at once
 * already has somewhere to go; drain() then emits one signal per byte.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstring>

namespace halvern {

namespace {

// File-wide because a signal handler receives no object. The pipe outlives the instance, and a
// later one reuses it.
int writeEnd = -1;
int readEnd = -1;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Async-signal-safe: one write of the signal's number, errno kept.
void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) (void)!::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() {
    // Without a notifier start() never reached the handlers, so the process's current ones are
    // left alone.
    if (!notifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

bool TerminationSignals::start() {
    if (notifier_) return true;
    if (readEnd < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls that support it resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        if (::sigaction(number, &action, nullptr) != 0) return false;
    return true;
}

void TerminationSignals::drain() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t got = ::read(readEnd, bytes, sizeof bytes);
        // The pipe is non-blocking, so an empty one ends the loop with -1 instead of stalling the
        // GUI thread.
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) emit received(int(bytes[i]));
    }
}

}  // namespace halvern
