// The catalog's texts in a tree without the application: no language bundle is built there,
// so every text stays as written in the source language.
#include "foundation/HalvernText.h"

namespace halvern {

QString halvernText(const QString& key) { return key; }

}  // namespace halvern
