/*
 * Creates the pool on the first call, with at least two threads, and never deletes it; the exit
 * wait is registered only if an application object already exists.
 */
#include "java/JavaThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace halvern {

QThreadPool& javaThreads() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("java"));
        made->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        if (QCoreApplication::instance()) qAddPostRoutine([] { javaThreads().waitForDone(); });
        return made;
    }();
    return *pool;
}

}  // namespace halvern
