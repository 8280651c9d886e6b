#pragma once
#include <QString>
#include <exception>

#include "java/JavaFailure.h"

namespace halvern {

// The message of a Java view failure in the active language.
QString javaFailureText(JavaFailure::Case which);
// The localised description of any error the Java view passes on: a
// JavaFailure's translated message, else the error's own text.
QString javaErrorText(const std::exception& error);

}  // namespace halvern
