#pragma once
#include <QString>
#include <vector>

namespace halvern {

// One display group of the catalog. `items` are positions in the catalog's
// `items` (in path order), so groups and search results share the catalog's
// items instead of copying them.
struct JavaGroup {
    QString name;
    std::vector<int> items;
    int order = 3;  // the smallest order of its items; lower orders come first
};

}  // namespace halvern
