/*
 * Gives the shared temporary folder as a path or as Qt text, both from one source.
 */
#include "platform/TemporaryBase.h"

#include "protocol/TemporaryDirectory.h"

namespace halvern {

std::filesystem::path temporaryBasePath() { return tessiva::userTemporaryDirectory(); }

QString temporaryBase() { return QString::fromStdString(temporaryBasePath().string()); }

}  // namespace halvern
