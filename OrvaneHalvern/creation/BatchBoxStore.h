#pragma once

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "creation/BoxEntry.h"
#include "creation/BoxList.h"

namespace halvern {

// The file box's store operations the batch queue uses to put new archives into the box; the
// file box supplies the store (BoxStore). Failures are thrown (tessiva::ArchiveIPCError with the
// box's text).
//
// The queue lists each finished archive on the GUI thread: load, accept (which saves) and then
// its didStore callback, all in one turn of the event loop. So a receive of the box, also on the
// GUI thread, can never run in between and write an index that lacks a product.
class BatchBoxStore {
public:
    virtual ~BatchBoxStore() = default;
    // root/Products/<UUID upper case>; makes nothing.
    virtual QString productFolder(const QUuid& product) const = 0;
    virtual BoxList load() = 0;
    // Adds the product (a file or folder in its product folder) and saves; the new list.
    virtual BoxList accept(const BoxList& entries, const QString& product, const QUuid& id) = 0;
    virtual void discard(const QUuid& product) = 0;  // failures ignored
};

}  // namespace halvern
