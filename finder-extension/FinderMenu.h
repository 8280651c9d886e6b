#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "handoff/HalvernAction.h"

namespace halvern {

// One menu entry: what it hands over, its title (localised, formatted), its
// picture (a resource base name) and the icon theme name standing for it.
struct FinderChoice {
    HalvernAction action;
    QString title;
    QString image;
    QString icon;
};

namespace FinderMenu {

// A text of the table "FinderActions": the key and its Chinese default.
using Text = std::function<QString(const QString& key, const QString& fallback)>;

// The nine keys of "FinderActions" and the Linux addition "finder.compress_quick"
// (the fixed title of quick compression in static action files).
struct TableEntry {
    const char* key;
    const char* value;
};
const QList<TableEntry>& table();
QString tableDefault(const QString& key);

// The choices for the selected paths (absolute local paths, in the file
// manager's order; a path ending in "/" names a folder) and the quick
// compression format: extract here, extract to and browse when every item is
// an archive, then the three compression entries.
QList<FinderChoice> choices(const QStringList& paths, const QString& format, const Text& text);

// The action message of an action; none for sendToBox, which is never shown.
std::optional<QString> selector(HalvernAction action);

// Whether one item counts as an archive: it exists, is no folder (nor a path
// ending in "/"), and its lower-cased suffix is an extension the format table
// opens or a volume number (001, z01, r00).
bool isArchive(const QString& path);
// The suffix test alone, on a file name.
bool hasArchiveSuffix(const QString& name);
// The extensions the format table opens as archives, in its order.
const QStringList& archiveExtensions();

// The file name quick compression would make for the items in the first
// item's folder: stem.format, else "stem 2.format", "stem 3.format", ...,
// skipping names taken by an item or by the first volume (".001") of one.
QString quickCompressionName(const QStringList& paths, const QString& format, const Text& text);

// The icon theme name of a picture (from the application's symbol table).
QString iconName(const QString& image);

// The choices as JSON lines for the file managers' extension:
// [{"action": ..., "title": ..., "icon": ...}, ...]; choices without a
// message are left out.
QByteArray render(const QList<FinderChoice>& choices);

}  // namespace FinderMenu

}  // namespace halvern
