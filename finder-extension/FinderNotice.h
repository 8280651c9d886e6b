#pragma once
#include <QString>

#include "handoff/HalvernAction.h"

namespace halvern {

class FinderText;

namespace FinderNotice {

// Why a request from a file-manager entry was not carried out. The static
// action files cannot hide an entry, so the user is told instead.
enum class Reason {
    notApplicable,   // the action is not among the menu's choices for the items
    externalVolume,  // an item is on removable or network storage and the setting is off
};

struct Texts {
    QString summary;
    QString body;
};

// The notification's texts in the helper's language.
Texts texts(Reason reason, const FinderText& text);

// Posts one desktop notification (org.freedesktop.Notifications, method
// Notify) on the session bus. False when there is no bus or no server took it.
bool post(const Texts& texts);

// Tells the user once why the request is dropped: one notification and the
// log line (numbers and action names only).
void tell(Reason reason, HalvernAction action, const FinderText& text);

}  // namespace FinderNotice

}  // namespace halvern
