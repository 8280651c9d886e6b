#pragma once
#include <QByteArray>
#include <string_view>
#include <vector>

#include "creation/BoxEntry.h"

namespace halvern::BoxIndexCoding {

// "index.json" as the box writes it: a JSON array of objects with the members id, name,
// source (left out for a product) and added, in that order, without spaces, every "/" written
// "\/", names in raw UTF-8, control characters as \uXXXX, "added" as the shortest decimal that
// reads back as the same double (with a fraction or exponent).
QByteArray encode(const std::vector<BoxEntry>& entries);

// Reads an index: members in any order, unknown ones ignored, "source": null as absent, ids in
// either case, any number for "added". Anything else (a top level that is not an array, a
// non-string id or name, an id that is not a UUID, a "source" that is not a file URL text, a
// non-number "added", malformed JSON) throws BoxIndexError with a non-empty message.
std::vector<BoxEntry> decode(std::string_view bytes);

// The shortest round-trip decimal of a double, always with "." or an exponent.
std::string number(double value);

}  // namespace halvern::BoxIndexCoding
