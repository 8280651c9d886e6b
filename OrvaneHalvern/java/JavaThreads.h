#pragma once
#include <QThreadPool>

namespace halvern {

// The pool the Java work runs on (catalogs, searches, decompiling, frees).
// Not Qt's global pool: the raster engine splits a large fill across that
// one and waits for every piece, so a catalog being built there held the
// window's paints until a thread came free. Waited for when the
// application object goes, as the global pool is.
QThreadPool& javaThreads();

}  // namespace halvern
