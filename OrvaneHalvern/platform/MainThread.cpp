/*
 * Queues work on the application object, whose event loop runs it on the GUI thread; without an
 * application object the work is dropped.
 */
#include "platform/MainThread.h"

namespace halvern {

void onMainThread(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app) return;  // no event loop to run it
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void onMainThread(QObject* context, std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app || !context) return;
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        app,
        [guard, work = std::move(work)] {
            // Checked when the event runs, not when it is posted.
            if (guard) work();
        },
        Qt::QueuedConnection);
}

}  // namespace halvern
