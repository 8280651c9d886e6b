#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/ArchiveReply.h"
#include "workspace/client/JsonScanner.h"

namespace halvern {

// Takes the rows of an "entries" reply one by one while the reply is decoded,
// so a listing of hundreds of thousands of rows never exists as a whole
// document or as a row list in memory.
class EntrySink {
public:
    virtual ~EntrySink() = default;
    virtual void entry(std::string_view path, bool isDirectory, int64_t size,
                       std::optional<double> modified) = 0;
    // Told the size of each reply body before it is decoded (a hint for reserving room).
    virtual void expect(std::size_t /*bodyBytes*/) {}
    // The whole entries reply has arrived (the worker may still be exiting).
    virtual void complete() {}
};

// Decodes one reply with the rules of the wire form, reading the body from
// `body` chunk by chunk up to its end. An "entries" reply hands its rows to `sink` (when
// given) as they are met and comes back as an Entries case without rows;
// without a sink the rows are collected into it. Any other reply comes back
// whole. Throws tessiva::MessageDecodingError for a body that is not one reply
// ("Invalid number of keys found, expected one." for none or several cases);
// what the source throws (a broken pipe, a cancellation) passes through.
tessiva::ArchiveReply decodeReply(JsonChunks& body, EntrySink* sink);
tessiva::ArchiveReply decodeReply(std::string_view body, EntrySink* sink);

}  // namespace halvern
