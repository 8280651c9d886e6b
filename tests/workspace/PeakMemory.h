// The high-water mark of this program's own memory, for the workspace benches.
#pragma once

#include <cstdio>

// From /proc: getrusage's maximum survives exec and would report the starting process's peak
// whenever that one was larger. Kilobytes; 0 when it cannot be read.
inline long peakResidentKilobytes() {
    long peak = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
        std::fclose(status);
    }
    return peak;
}
