#pragma once
#include <cstddef>

#include "protocol/ArchiveChannel.h"
#include "protocol/ArchiveReply.h"
#include "workspace/client/ReplyDecoder.h"

namespace halvern {

// Reads one reply frame from fd with the channel's rules (length prefix
// checked against `limit` before anything else, reads of at most 16 KiB after
// an 80 ms poll, the tick before every poll, the same error texts) and decodes
// the body while it arrives, so a large listing is never held as a whole body.
// Rows of an "entries" reply go to `sink` as for decodeReply. Never consumes
// bytes of the next frame.
tessiva::ArchiveReply readReply(int fd, std::size_t limit, const tessiva::ArchiveChannel::Tick& tick,
                                EntrySink* sink);

}  // namespace halvern
