#pragma once
#include <atomic>
#include <exception>
#include <memory>

#include "protocol/SynchronousArchiveContext.h"

namespace tessiva {

// Thrown by long work that stopped because its task was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Whether `error` is a cancellation rather than a failure to report.
inline bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A shared cancellation mark: set from any thread, polled by the work.
class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The current task's cancellation, bound around a task's body on its thread.
namespace Task {
inline const SynchronousArchiveContext<CancellationToken>& cancellationContext() {
    static const SynchronousArchiveContext<CancellationToken> context;
    return context;
}
inline bool isCancelled() {
    auto token = cancellationContext().get();
    return token && token->isCancelled();
}
inline void checkCancellation() {
    if (isCancelled()) throw CancellationError();
}
}  // namespace Task

}  // namespace tessiva
