/*
 * Runs the book's calls one at a time on a detached thread that takes jobs from the front of a
 * deque guarded by a mutex. Each submitted job catches what its work throws and hands it to the
 * main thread with the continuation.
 */
#include "passwords/ReferencePasswordQueue.h"

#include <future>

namespace halvern {

ReferencePasswordQueue& ReferencePasswordQueue::shared() {
    // Never destroyed: a static destructor must not wait for a running derivation.
    static ReferencePasswordQueue* queue = new ReferencePasswordQueue;
    return *queue;
}

ReferencePasswordQueue::ReferencePasswordQueue() {
    thread_ = std::thread([this] { loop(); });
    thread_.detach();
}

void ReferencePasswordQueue::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(mutex_);
            wake_.wait(guard, [&] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run with the mutex released, so that others can submit while a long job is running.
        job();
    }
}

void ReferencePasswordQueue::submit(QObject* context, std::function<void()> work,
                                    std::function<void(std::exception_ptr)> done) {
    QPointer<QObject> guard(context);
    // Noted now, because a null guard later could mean either a dead context or none given.
    const bool guarded = context != nullptr;
    auto job = [guard, guarded, work = std::move(work), done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        onMainThread([guard, guarded, error, done = std::move(done)] {
            if (guarded && !guard) return;
            if (done) done(error);
        });
    };
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// Waits for the work queued before it, not for the continuations. Called from a job it would never
// return, as the loop could not reach its marker.
void ReferencePasswordQueue::drain() {
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back([finished] { finished->set_value(); });
    }
    wake_.notify_one();
    future.wait();
}

}  // namespace halvern
