#pragma once
#include <cstdint>

namespace halvern {

// What the browsers make while they show rows: each paint of one list cell,
// tile or column row, each row model a column makes. The views only ever
// make these for what is on screen; the counts let that be checked.
struct BrowserCounters {
    int64_t listCellsPainted = 0;
    int64_t tilesPainted = 0;
    int64_t columnRowsPainted = 0;
    int64_t columnsMade = 0;
    // Paint passes of the views, and the most members one pass painted.
    int64_t paintPasses = 0;
    int64_t mostInOnePass = 0;

    // A view's paint pass that painted `members` members.
    void pass(int64_t members) {
        ++paintPasses;
        if (members > mostInOnePass) mostInOnePass = members;
    }

    static BrowserCounters& shared();
    void reset() { *this = BrowserCounters{}; }
};

inline BrowserCounters& BrowserCounters::shared() {
    static BrowserCounters counters;
    return counters;
}

}  // namespace halvern
