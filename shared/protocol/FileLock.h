#pragma once

namespace tessiva {

// Waits for an exclusive advisory lock on fd: tries flock(LOCK_EX | LOCK_NB) and pauses 0.05 s
// while another holder has it, checking the calling task's cancellation before each pause
// (CancellationError). Returns 0 once locked, or the errno of any other lock failure.
int waitForExclusiveLock(int fd);

}  // namespace tessiva
