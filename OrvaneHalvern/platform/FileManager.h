#pragma once
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace halvern {

// Shows the given items selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems on the session bus) without waiting
// for it: the call returns at once, and when no file manager takes the request
// (none on the bus, an error, no answer within 5 s) the parent folder of the
// first local item is opened instead. Returns true when the request went to the
// bus, false when there was nothing to show or the folder was opened at once
// (no session bus). `answered`, when given, learns whether the file manager
// took it. Called on the GUI thread (the answer comes through its event loop).
bool revealInFileManager(const QList<QUrl>& items, std::function<void(bool taken)> answered = {});

// Opens a folder in the file manager.
bool openFolder(const QUrl& folder);

}  // namespace halvern
