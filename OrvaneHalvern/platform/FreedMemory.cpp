#include "platform/FreedMemory.h"

#include <cstddef>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace halvern {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    // Below this the free lists serve the next allocations better than the system would.
    constexpr std::size_t worthIt = std::size_t(4) << 20;
    if (mallinfo2().fordblks < worthIt) return;
    malloc_trim(0);
#endif
}

}  // namespace halvern
