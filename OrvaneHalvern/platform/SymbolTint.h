#pragma once
#include <QColor>
#include <QIcon>

namespace halvern {

// A one-colour icon drawn from `source`'s shape in the application palette's
// colour for the mode it is drawn in, read at every draw: the button text for
// the normal and active modes, the disabled button text for the disabled one,
// the highlighted text for the selected one. A symbol shown this way follows
// a live change of the appearance like the text beside it.
QIcon paletteTintedIcon(const QIcon& source);

// The colour paletteTintedIcon draws in for a mode, from the application palette now.
QColor symbolTint(QIcon::Mode mode);

}  // namespace halvern
