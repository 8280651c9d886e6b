#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "protocol/TransferEntry.h"

namespace tessiva {

// The wire text of an "entries" reply, written straight from the rows: the same JSON the
// message coder writes (keys in its order, its number forms, invalid UTF-8 replaced by
// U+FFFD), without first building a document of 400,000 objects. Throws
// MessageEncodingError for a modification date that is not a finite number.
std::string entriesReplyText(const std::vector<TransferEntry>& entries);

// From this many rows the text is formed in two halves at once, on two threads.
inline constexpr size_t sharedEncodingFrom = 20'000;

}  // namespace tessiva
