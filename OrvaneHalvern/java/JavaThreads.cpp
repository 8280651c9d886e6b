#include "java/JavaThreads.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace halvern {

namespace {

QThreadPool* pool = nullptr;

void waitForJavaThreads() {
    if (pool) pool->waitForDone();
}

}  // namespace

QThreadPool& javaThreads() {
    static QThreadPool* made = [] {
        pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("java"));
        pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        if (QCoreApplication::instance()) qAddPostRoutine(waitForJavaThreads);
        return pool;
    }();
    return *made;
}

}  // namespace halvern
