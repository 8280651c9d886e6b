/*
 * Runs each body on a detached thread and keeps a process-wide list of weak references to the
 * handles. A handle is listed before its thread starts, so a cancelAllDetachedTasks() that follows
 * detachTask() finds the task while it runs. The thread's own strong reference keeps the handle
 * alive through markFinished(), which sets the flag that wait() and the polling at quit look for.
 */
#include "platform/DetachedTask.h"

#include <QtGlobal>
#include <chrono>
#include <list>
#include <thread>

namespace halvern {

bool TaskHandle::isFinished() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void TaskHandle::wait() const {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
}

void TaskHandle::markFinished() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex.
    finished_.notify_all();
}

namespace {

// Every task still running, so quitting can cancel them and wait.
struct Registry {
    std::mutex mutex;
    std::list<std::weak_ptr<TaskHandle>> running;

    static Registry& shared() {
        static auto* registry = new Registry;  // outlives threads still finishing at exit
        return *registry;
    }
    void add(const std::shared_ptr<TaskHandle>& handle) {
        std::lock_guard lock(mutex);
        // Expired and finished handles are dropped here, the only place that shortens the list.
        running.remove_if([](const std::weak_ptr<TaskHandle>& h) {
            auto strong = h.lock();
            return !strong || strong->isFinished();
        });
        running.push_back(handle);
    }
    std::list<std::shared_ptr<TaskHandle>> snapshot() {
        std::lock_guard lock(mutex);
        std::list<std::shared_ptr<TaskHandle>> out;
        for (auto& h : running)
            if (auto strong = h.lock()) out.push_back(strong);
        return out;
    }
};

}  // namespace

std::shared_ptr<TaskHandle> detachTask(std::function<void()> body) {
    auto handle = std::make_shared<TaskHandle>(tessiva::CancellationToken());
    Registry::shared().add(handle);
    // The thread holds the handle until the body returns.
    std::thread([handle, body = std::move(body)] {
        try {
            tessiva::Task::cancellationContext().withValue(handle->token(), [&] { body(); });
        } catch (const tessiva::CancellationError&) {
        } catch (const std::exception& e) {
            qWarning("detached task failed: %s", e.what());
        } catch (...) {
            qWarning("detached task failed");
        }
        // Reached after a normal return and after an exception alike; otherwise wait() would block
        // for good.
        handle->markFinished();
    }).detach();
    return handle;
}

void cancelAllDetachedTasks(int timeoutMs) {
    auto tasks = Registry::shared().snapshot();
    for (auto& t : tasks) t->cancel();
    // One deadline for all tasks together: with 5000 ms and three stuck tasks the wait is about 5
    // s, not 15. Tasks still running then are left running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (auto& t : tasks) {
        while (!t->isFinished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace halvern
