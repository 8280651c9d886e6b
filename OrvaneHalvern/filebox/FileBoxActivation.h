#pragma once
#include <QString>

namespace halvern {

// The file box's switch as the welcome guide and the settings page see it: it reads the stored
// "referenceBoxEnabled" and turns the box on or off through the controller, which stores the
// setting and applies it (tray icon, index, Services entry). It never writes the setting itself.
struct FileBoxActivation {
    static const QString key;
    bool enabled() const;
    void setEnabled(bool on) const;
};

}  // namespace halvern
