/*
 * Decides between the light and dark looks and gives Qt the matching palette. The stored setting
 * is turned into a mode, and update() resolves the mode to dark or light, asking the desktop only
 * in system mode. One shared instance holds the mode and the result, and it listens to the
 * desktop's colour scheme for later changes. Code that draws its own colours can read isDark() or
 * follow the changed signal.
 */
#include "foundation/HalvernAppearance.h"

#include <QGuiApplication>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "platform/DesktopColorScheme.h"

namespace halvern {

namespace {

// Levels run from 0 for black to 1 for white.
QColor grey(double level) { return QColor::fromRgbF(level, level, level); }

// The two accents are the app's purple.
const QColor kAccent = QColor::fromRgbF(0.51f, 0.29f, 0.98f);

}  // namespace

// Made on first use and never deleted, so connections to it hold until the process ends.
HalvernAppearance& HalvernAppearance::instance() {
    static auto* appearance = new HalvernAppearance;
    return *appearance;
}

HalvernAppearance::HalvernAppearance() {
    connect(&DesktopColorScheme::instance(), &DesktopColorScheme::changed, this, [this] {
        // With a fixed light or dark mode the desktop's change has no effect; switching back to
        // system mode asks for its current state again.
        if (mode_ == Mode::system) update();
    });
}

HalvernAppearance::Mode HalvernAppearance::modeFor(const QString& stored) {
    if (stored == QLatin1String("light")) return Mode::light;
    if (stored == QLatin1String("dark")) return Mode::dark;
    // An empty or unknown text follows the desktop too, so a bad stored value does no harm.
    return Mode::system;
}

void HalvernAppearance::apply() { apply(Defaults::standard()); }

void HalvernAppearance::apply(const Defaults& defaults) {
    instance().setMode(modeFor(HalvernSettings::appearance(defaults)));
}

// Gives the result of the last update() and does not ask the desktop itself.
bool HalvernAppearance::isDark() { return instance().dark_; }

void HalvernAppearance::setMode(Mode mode) {
    mode_ = mode;
    // Runs even when the mode is the same, so apply() also puts the palette back if something
    // replaced it.
    update();
}

void HalvernAppearance::update() {
    bool dark = false;
    switch (mode_) {
        case Mode::light:
            dark = false;
            break;
        case Mode::dark:
            dark = true;
            break;
        case Mode::system:
            dark = DesktopColorScheme::instance().prefersDark();
            break;
    }
    // While applied_ is false the update counts as a change even if the look equals the starting
    // value, so receivers hear of the first result.
    const bool differs = !applied_ || dark != dark_;
    dark_ = dark;
    applied_ = true;
    // A palette needs a GUI application; without one the state is still kept and signalled. It is
    // set before the signal, so receivers already find the new palette in place.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setPalette(dark ? darkPalette() : lightPalette());
    if (differs) emit changed(dark);
}

QPalette HalvernAppearance::lightPalette() {
    QPalette p;
    const QColor text = grey(0.11);
    const QColor disabledText = grey(0.62);
    p.setColor(QPalette::Window, grey(0.968));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, grey(0.955));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    // Black at 64 of 255 opacity, about a quarter, so the hint takes on the colour of the field
    // beneath it.
    p.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 64));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, grey(0.985));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, grey(0.90));
    p.setColor(QPalette::Mid, grey(0.78));
    p.setColor(QPalette::Dark, grey(0.62));
    p.setColor(QPalette::Shadow, grey(0.35));
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kAccent);
    // A factor of 120 divides the brightness by 1.2.
    p.setColor(QPalette::LinkVisited, kAccent.darker(120));
    // setColor without a group fills all groups at once, so these overrides for disabled and
    // inactive widgets must follow the general colours or they would be lost.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, grey(0.80));
    p.setColor(QPalette::Inactive, QPalette::Highlight, grey(0.85));
    // The selection of an inactive window is pale grey, on which the white text of the active one
    // would be hard to read.
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    return p;
}

// Sets the same roles as lightPalette(). A role added to one needs its counterpart here, or it
// falls back to Qt's default colour in this look.
QPalette HalvernAppearance::darkPalette() {
    QPalette p;
    const QColor text = grey(0.93);
    const QColor disabledText = grey(0.45);
    p.setColor(QPalette::Window, grey(0.12));
    p.setColor(QPalette::WindowText, text);
    // Surfaces get lighter from window to base to alternate rows to buttons, 0.12 up to 0.22,
    // which sets them apart on a dark ground.
    p.setColor(QPalette::Base, grey(0.15));
    p.setColor(QPalette::AlternateBase, grey(0.18));
    p.setColor(QPalette::ToolTipBase, grey(0.2));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 64));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, grey(0.22));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, grey(0.32));
    p.setColor(QPalette::Midlight, grey(0.27));
    p.setColor(QPalette::Mid, grey(0.2));
    p.setColor(QPalette::Dark, grey(0.08));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Links are lightened because the plain accent is dim on a dark ground; visited ones are
    // lightened less, which tells the two apart.
    p.setColor(QPalette::Link, kAccent.lighter(130));
    p.setColor(QPalette::LinkVisited, kAccent.lighter(110));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, grey(0.3));
    // Dark enough to keep the near-white text set on the next line readable.
    p.setColor(QPalette::Inactive, QPalette::Highlight, grey(0.3));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    return p;
}

}  // namespace halvern
