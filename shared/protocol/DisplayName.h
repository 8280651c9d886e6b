#pragma once
#include <optional>
#include <string>
#include <string_view>

// How every program draws a name that came from an archive or a user's file
// system. Such a name may carry characters that draw nothing or reorder the
// text around them (a right-to-left override turns "evil\u202Etxt.exe" into
// what reads as "evilexe.txt"), so the drawn name shows each of them as one
// space. Operations keep the raw name: only what is drawn changes.
namespace tessiva {

// True for a code point drawn as one space: every character of the general
// categories Cc and Cf, which hold the bidirectional marks, embeddings and
// overrides (U+200E, U+200F, U+061C, U+202A to U+202E) and isolates (U+2066
// to U+2069).
bool drawnAsSpace(char32_t c);

// The drawn form of a name given as UTF-16 units: each code point drawnAsSpace
// names becomes one space, a lone surrogate becomes U+FFFD, nothing is
// removed. None when the name is drawn as it is, so callers keep sharing it.
std::optional<std::u16string> drawnName(std::u16string_view raw);

}  // namespace tessiva
