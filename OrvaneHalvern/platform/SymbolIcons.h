#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace halvern {

// Symbol names written in the code ("folder", "chevron.left", "eye.slash") are
// the other platform's symbol names; this table maps them to freedesktop icon
// names of the desktop's theme, with pictures of our own as fallbacks.

// The freedesktop names tried for a symbol, best first; empty for an unknown symbol.
QStringList freedesktopIconNames(const QString& symbol);

// The bundled picture of a symbol (":/halvern/symbols/....svg"): its own when
// we ship one, else the closest one we ship, else a neutral dot.
QString bundledSymbolPath(const QString& symbol);

// Every symbol the table knows.
QStringList knownSymbols();

// The icon of a symbol: the theme's icon when the theme has one, else the bundled one,
// drawn in the application palette's text colour (paletteTintedIcon), so it stays
// readable in both appearances and follows a live switch.
QIcon symbolIcon(const QString& symbol);

// A one-colour picture of the symbol at the given logical size, for toolbars
// and buttons: symbols are drawn in the caller's colour in both appearances.
QPixmap symbolPixmap(const QString& symbol, const QSize& size, const QColor& tint,
                     qreal devicePixelRatio = 1.0);

// Chooses an icon theme when the desktop gave none (Adwaita when installed),
// so theme lookups work under bare X servers as well.
void ensureIconTheme();

}  // namespace halvern
