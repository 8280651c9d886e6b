#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ArchiveReply.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveWorker {

// The longest failure text a reply carries, in user-perceived characters.
inline constexpr std::size_t failureTextLimit = 4096;
inline constexpr const char* passwordMask = "•••";

// Every occurrence of password (exact bytes, left to right) replaced by "•••";
// an empty password masks nothing.
std::string maskPassword(std::string_view text, std::string_view password);

// The first count user-perceived characters of text: extended grapheme clusters
// (combining marks, emoji sequences, flags, Hangul syllables and CR LF stay whole).
// A byte that is not valid UTF-8 counts as one character of its own.
std::string prefixCharacters(std::string_view text, std::size_t count);

// The text of a "failure" reply for an error message: the password masked, then
// cut to failureTextLimit characters.
std::string failureText(std::string_view message, const std::optional<std::string>& password);

// The "failure" reply for an error's message and, when it was made from one, its user text:
// the message as failureText gives it; the key with every argument masked and cut the same
// way. When masking the whole message differs from masking each argument (a password that
// spans the fixed text and a name, say), the key is left out, so nothing of the password can
// come back through the wording.
ArchiveReply::Failure failureReply(std::string_view message, const std::optional<UserText>& text,
                                   const std::optional<std::string>& password);

// The reply to a request that cannot be read or run at all.
ArchiveReply::Failure fixedFailure();

}  // namespace tessiva::ArchiveWorker
