/*
 * Wires the batch queue into the rest of the program: panels first, then two window-service
 * callbacks. Both reach the queue through a guarded pointer, so after its destruction one answers
 * false and the other does nothing.
 */
#include "creation/widgets/BatchCompressionHooks.h"

#include <QPointer>

#include "creation/BatchCompressionCenter.h"
#include "creation/widgets/BatchCompressionPanel.h"
#include "window/WindowServices.h"

namespace halvern {

void installBatchCompressionHooks(BatchCompressionCenter& center) {
    installBatchCompressionPanels(center);
    QPointer<BatchCompressionCenter> queue(&center);
    windowServices().batchCompressionActive = [queue](QObject* owner) {
        return queue && queue->isActive(owner);
    };
    windowServices().cancelBatchCompression = [queue](QObject* owner) {
        if (queue) queue->cancel(owner);
    };
}

}  // namespace halvern
