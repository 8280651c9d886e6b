#pragma once
#include <csignal>

namespace tessiva {

// A worker lives only for the application that started it. The application has the kernel
// send this signal to the worker when the application ends, whatever the worker is doing
// then (the end of its standard input only reaches a worker that reads it). The worker
// takes it as its order's end: it has this many seconds to stop and remove its work, the
// way a cancelled order does, and then ends regardless.
inline constexpr int parentEndedSignal = SIGHUP;
inline constexpr unsigned parentEndedGraceSeconds = 5;

}  // namespace tessiva
