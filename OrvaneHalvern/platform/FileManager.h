#pragma once
#include <QList>
#include <QString>
#include <QUrl>

namespace halvern {

// Shows the given items selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus). When no file
// manager answers, the parent folder of the first item is opened instead.
// Returns true when the file manager took the request.
bool revealInFileManager(const QList<QUrl>& items);

// Opens a folder in the file manager.
bool openFolder(const QUrl& folder);

}  // namespace halvern
