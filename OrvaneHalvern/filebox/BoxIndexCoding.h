#pragma once
#include <QByteArray>
#include <memory>
#include <string_view>
#include <vector>

#include "creation/BoxEntry.h"
#include "creation/BoxList.h"

namespace halvern::BoxIndexCoding {

// "index.json" as the box writes it: a JSON array of objects with the members id, name,
// source (left out for a product) and added, in that order, without spaces, every "/" written
// "\/", names in raw UTF-8, control characters as \uXXXX, "added" as the shortest decimal that
// reads back as the same double (with a fraction or exponent).
QByteArray encode(const std::vector<BoxEntry>& entries);

// A list with its bytes and where each entry's bytes end in them (just after its "}").
struct EncodedIndex {
    BoxList entries;
    QByteArray bytes;
    std::vector<qsizetype> ends;
};

// Makes encoded hold list and encode(*list), keeping in place the bytes of the leading entries
// that list shares with the one it held: the common change adds at the end, and then only the
// new entries are written. The bytes must not be shared (nor their room lent out meanwhile).
// The blocks the two lists share are passed over whole, unread.
void encodeInPlace(EncodedIndex& encoded, BoxList list);
void encodeInPlace(EncodedIndex& encoded, const std::shared_ptr<const std::vector<BoxEntry>>& list);

// Reads an index: members in any order, unknown ones ignored, "source": null as absent, ids in
// either case, any number for "added". Anything else (a top level that is not an array, a
// non-string id or name, an id that is not a UUID, a "source" that is not a file URL text, a
// non-number "added", malformed JSON) throws BoxIndexError with a non-empty message.
std::vector<BoxEntry> decode(std::string_view bytes);

// The shortest round-trip decimal of a double, always with "." or an exponent.
std::string number(double value);

}  // namespace halvern::BoxIndexCoding
