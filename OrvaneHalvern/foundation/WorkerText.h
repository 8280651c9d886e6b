#pragma once
#include <QString>
#include <exception>
#include <optional>

#include "protocol/UserText.h"

namespace halvern {

// The one wording of a text made by the worker or a shared library: its key looked up in the
// chosen language and filled with its arguments, each drawn as a name (displayName). Every
// failure, progress stage and refusal from the worker reaches the user through here.
QString wordedText(const tessiva::UserText& text);

// The user text an error carries with its key: the worker's failure as the client raised it,
// a protocol error, a hand-off error. Nothing for an error that has only a message.
std::optional<tessiva::UserText> userTextOf(const std::exception& error);

// What the user reads for an error: its user text worded when it has a key; otherwise its
// message as it stands (a worker that sent no key), with a system error's ending in the
// chosen language.
QString errorDescription(const std::exception& error);
QString errorDescription(std::exception_ptr error);

// Whether an error carries exactly the text made from `key` (the worker's password failure,
// say): decisions are taken on the key, never on the message's wording.
bool hasTextKey(const std::exception& error, const char* key);
bool hasTextKey(std::exception_ptr error, const char* key);

}  // namespace halvern
