#pragma once
#include <QString>

namespace halvern {

// What the box controller needs of its tray icon and panel. The real form is the tray icon (or
// its stand-in window) with the panel window; tests give one that records the calls.
class BoxSurface {
public:
    virtual ~BoxSurface() = default;
    virtual void createStatusItem() = 0;
    virtual void removeStatusItem() = 0;
    virtual bool hasStatusItem() const = 0;
    virtual void setTooltip(const QString& tooltip) = 0;
    // Makes the panel when it does not exist yet and shows it (again, in front, when shown).
    virtual void showPanel() = 0;
    // Closes the panel the way a user would: the surface then tells the box (popoverDidClose).
    virtual void closePanel() = 0;
    // Closes and drops the panel (the box stops).
    virtual void dropPanel() = 0;
    virtual bool panelShown() const = 0;
    // Pinned: the panel stays on top and closes only when asked; else it is transient.
    virtual void setPinned(bool pinned) = 0;
};

}  // namespace halvern
