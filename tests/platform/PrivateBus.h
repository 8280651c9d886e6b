#pragma once
// A dbus-daemon of the test's own whose policy lets every user connect, so a
// caller of another user reaches the entry and its peer check answers.
#include <string>

namespace platformtest {

struct PrivateBus {
    std::string address;
    int pid = -1;
};

// The running bus (started by the test main).
const PrivateBus& privateBus();

}  // namespace platformtest
