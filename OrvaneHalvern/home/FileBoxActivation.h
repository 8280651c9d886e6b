#pragma once
#include <QString>

namespace halvern {

// The file box's switch as the guide sees it: the stored setting
// "referenceBoxEnabled". Until the file box itself is built, turning it on or
// off writes the setting; the shell's settings observer re-applies the box's
// preferences on every change.
struct FileBoxActivation {
    static const QString key;
    bool enabled() const;
    void setEnabled(bool on) const;
};

}  // namespace halvern
