#pragma once
#include <QString>
#include <functional>

#include "support/qt/EventLoop.h"

namespace foundation_test {

// The address of the private session bus the test program started, empty
// when dbus-daemon is not installed.
QString privateBusAddress();

// The settings folder ($XDG_CONFIG_HOME) of this run.
QString configHome();

// Spins the event loop until `done` holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    return qttest::waitFor(done, timeoutMs);
}

}  // namespace foundation_test
