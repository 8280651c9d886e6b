#pragma once
// Another process holding an exclusive lock on a file or folder until the test kills it.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

// The lock is taken on a descriptor the sleep itself keeps, so killing the holder frees it and
// leaves no process behind (flock(1) running a command would leave its child running).
inline void startLockHolder(QProcess& holder, const QString& path) {
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 9<\"$1\" && flock -x 9 && exec sleep 30"),
                  QStringLiteral("sh"), path});
}

}  // namespace testsupport
