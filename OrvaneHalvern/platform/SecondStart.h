#pragma once
#include <optional>
#include <string>
#include <vector>

namespace halvern::SecondStart {

// What a start finds on the session bus before it makes any application
// object, connects a display or loads a widget.
enum class Outcome {
    forwarded,  // another instance owns the name and took the arguments: exit 0
    first,      // no other instance: go on as the application
    noBus,      // no session bus: go on alone (said once on standard error)
};

// Forwards `arguments` (without the program name) to the running instance:
// Activate without arguments, Open with them (relative paths resolved against
// the working folder; URLs as given), with XDG_ACTIVATION_TOKEN and
// DESKTOP_STARTUP_ID in the platform data.
Outcome forward(const std::vector<std::string>& arguments);

// The URI of one command-line argument: a text with a URL scheme as it
// stands, anything else a path made absolute and turned into a file URI.
std::string uriOfArgument(const std::string& argument);

}  // namespace halvern::SecondStart
