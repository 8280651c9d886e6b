#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <functional>

namespace foundation_test {

// The address of the private session bus the test program started, empty
// when dbus-daemon is not installed.
QString privateBusAddress();

// The settings folder ($XDG_CONFIG_HOME) of this run.
QString configHome();

// Spins the event loop until `done` holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

}  // namespace foundation_test
