#pragma once
#include <functional>

namespace qttest {

// Processes events until `done` holds or `ms` passed; whether it held.
bool waitFor(const std::function<bool()>& done, int ms = 30000);
// Processes events for `ms`.
void spin(int ms);

}  // namespace qttest
