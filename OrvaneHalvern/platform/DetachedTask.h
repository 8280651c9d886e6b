#pragma once
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/MainThread.h"
#include "protocol/Cancellation.h"

namespace halvern {

// The handle of one piece of work running on its own thread. Dropping the
// handle neither stops nor waits for the work; cancel() asks it to stop
// (the body sees it through tessiva::Task::isCancelled()).
class TaskHandle {
public:
    explicit TaskHandle(tessiva::CancellationToken token) : token_(std::move(token)) {}

    void cancel() const { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    const tessiva::CancellationToken& token() const { return token_; }

    bool isFinished() const;
    // Blocks until the body has returned. Never call it from the body itself.
    void wait() const;

    // Used by the runner when the body returns.
    void markFinished();

private:
    tessiva::CancellationToken token_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    bool done_ = false;
};

// Starts body on a new thread with a fresh cancellation token bound as the
// task's cancellation (tessiva::Task::cancellationContext()). An exception that
// leaves body is swallowed (CancellationError silently, others logged).
std::shared_ptr<TaskHandle> detachTask(std::function<void()> body);

// Asks every running detached task to stop and waits up to timeoutMs for them
// to return. The application calls it once while quitting.
void cancelAllDetachedTasks(int timeoutMs = 5000);

// The result of detached work as delivered to its completion: the value, or
// the exception the work threw (get() rethrows it).
template <typename R>
class TaskOutcome {
public:
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    static TaskOutcome success(Value value) {
        TaskOutcome o;
        o.value_.emplace(std::move(value));
        return o;
    }
    static TaskOutcome failure(std::exception_ptr error) {
        TaskOutcome o;
        o.error_ = std::move(error);
        return o;
    }
    bool succeeded() const { return value_.has_value(); }
    std::exception_ptr error() const { return error_; }
    bool wasCancelled() const {
        if (!error_) return false;
        try {
            std::rethrow_exception(error_);
        } catch (const tessiva::CancellationError&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    // The value; rethrows the work's exception.
    Value get() {
        if (error_) std::rethrow_exception(error_);
        return std::move(*value_);
    }

private:
    std::optional<Value> value_;
    std::exception_ptr error_;
};

// Runs work, its result or its exception as an outcome.
template <typename Work>
TaskOutcome<std::invoke_result_t<Work&>> outcomeOf(Work& work) {
    using R = std::invoke_result_t<Work&>;
    try {
        if constexpr (std::is_void_v<R>) {
            work();
            return TaskOutcome<R>::success(std::monostate{});
        } else {
            return TaskOutcome<R>::success(work());
        }
    } catch (...) {
        return TaskOutcome<R>::failure(std::current_exception());
    }
}

// Hands an outcome from a worker thread to completion on the GUI thread,
// dropped when the guarded context has gone by then.
template <typename R, typename Completion>
void completeOnMainThread(QPointer<QObject> guard, TaskOutcome<R> outcome, Completion completion) {
    auto shared = std::make_shared<TaskOutcome<R>>(std::move(outcome));
    auto done = std::make_shared<Completion>(std::move(completion));
    onMainThread([guard, shared, done] {
        if (guard) (*done)(std::move(*shared));
    });
}

// Runs work off the GUI thread, then completion on the GUI thread with its
// outcome. The completion is dropped when `context` is destroyed first.
template <typename Work, typename Completion>
std::shared_ptr<TaskHandle> detachThen(Work work, QObject* context, Completion completion) {
    QPointer<QObject> guard(context);
    return detachTask([work = std::move(work), guard, completion = std::move(completion)]() mutable {
        completeOnMainThread(guard, outcomeOf(work), std::move(completion));
    });
}

}  // namespace halvern
