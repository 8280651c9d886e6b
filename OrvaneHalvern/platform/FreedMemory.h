#pragma once

namespace halvern {

// Hands the pages of memory the allocator holds free back to the system, once enough lies free
// to be worth it. The allocator keeps what a burst of work freed (a large listing, an import
// plan, a dialog over many items) for reuse, in the main arena and in each worker thread's, so
// without this the process stays at its peak long after the work is done. Any thread.
void releaseFreedMemory();

}  // namespace halvern
