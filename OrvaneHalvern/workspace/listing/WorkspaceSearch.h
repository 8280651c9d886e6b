#pragma once
#include <QString>
#include <QStringView>
#include <vector>

#include "workspace/listing/ArchiveIndex.h"

namespace halvern {

// Every member (not the root) whose name contains `query` ignoring letter
// case, auxiliary members left out unless `showHidden`, ordered by path in the
// listing order (stable). `query` is used as given: the caller trims it. Large
// listings are scanned and ordered on several threads.
std::vector<ArchiveNode*> searchIndex(const ArchiveIndex& index, QStringView query, bool showHidden);

// Sorts nodes by path in the listing order, stable.
void sortByListingPath(std::vector<ArchiveNode*>& nodes);

}  // namespace halvern
