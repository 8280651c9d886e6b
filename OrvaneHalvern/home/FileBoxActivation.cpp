/*
 * Reads and writes one boolean in the standard Defaults, keeping no copy; an unset value counts as
 * off.
 */
#include "home/FileBoxActivation.h"

#include "foundation/Defaults.h"

namespace halvern {

const QString FileBoxActivation::key = QStringLiteral("referenceBoxEnabled");

bool FileBoxActivation::enabled() const { return Defaults::standard().boolValue(key, false); }

void FileBoxActivation::setEnabled(bool on) const { Defaults::standard().setBool(key, on); }

}  // namespace halvern
