#pragma once

namespace halvern {

class BatchCompressionCenter;

// Lets workspace windows ask the queue about their own runs when they close: installs
// windowServices().batchCompressionActive and cancelBatchCompression, and the queue's panels.
void installBatchCompressionHooks(BatchCompressionCenter& center);

}  // namespace halvern
