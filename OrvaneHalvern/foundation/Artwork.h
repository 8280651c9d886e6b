#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QUrl>

namespace halvern {

// The application's own icon (the theme's "orvane-halvern" when installed,
// else the picture compiled into the program); null only when neither loads.
QIcon halvernApplicationIcon();

// A picture by resource name: "<name>.png" among the bundle's resources (or
// compiled in under :/halvern/artwork); else the application icon (128 px);
// else a blank 64 x 64 picture.
QPixmap artwork(const QString& name);
// The same picture fitted into side x side logical pixels, sharp at the
// screen's device pixel ratio (the icons and pictures of the window's faces).
QPixmap artwork(const QString& name, int side, qreal devicePixelRatio);

// The icon the desktop shows for the file at url (an application's own icon
// for a .desktop entry, a folder icon for a folder, else its MIME type's),
// drawn at side x side logical pixels in full colour.
QPixmap applicationIcon(const QUrl& url, int side);

}  // namespace halvern
