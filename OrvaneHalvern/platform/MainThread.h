#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace halvern {

// True on the GUI thread (the thread of the application object). Without an
// application object every thread counts as the main one.
inline bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// Posts work to the GUI thread; it runs later, from the event loop, never inline.
void onMainThread(std::function<void()> work);

// The same, dropped when `context` is destroyed before the work runs.
void onMainThread(QObject* context, std::function<void()> work);

// Runs work on the GUI thread and waits for its result (exceptions included).
// Called on the GUI thread it runs inline. This is how background work that
// must ask the user blocks until the answer is there.
template <typename Work>
auto onMainThreadAndWait(Work&& work) -> std::invoke_result_t<Work> {
    using Result = std::invoke_result_t<Work>;
    if (isMainThread()) return std::forward<Work>(work)();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                try {
                    result.emplace(work());
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace halvern
