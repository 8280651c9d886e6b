#pragma once
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/MainThread.h"

namespace halvern {

// The one serial queue of the book's calls from the GUI thread: each call runs
// on the queue's thread in the order given, and its continuation runs on the
// GUI thread, dropped when `context` is gone by then. The GUI thread never
// waits for the vault's lock or a key derivation.
class ReferencePasswordQueue {
public:
    static ReferencePasswordQueue& shared();

    // `work` runs on the queue; `done` gets its exception (or null) on the GUI thread.
    void submit(QObject* context, std::function<void()> work, std::function<void(std::exception_ptr)> done);

    // Runs `work` on the queue and returns when it has run (tests, shutdown).
    void drain();

private:
    ReferencePasswordQueue();
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
};

}  // namespace halvern
