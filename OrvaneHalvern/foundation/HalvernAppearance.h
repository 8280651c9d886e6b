#pragma once
#include <QObject>
#include <QPalette>
#include <QString>

namespace halvern {

class Defaults;

// The application's appearance: "appearance" = "light" or "dark" fixes it;
// any other value (compared exactly) or none follows the desktop's colour
// scheme, and light when the desktop states none.
class HalvernAppearance : public QObject {
    Q_OBJECT
public:
    enum class Mode { system, light, dark };

    // The one notifier; `changed` tells every dynamic colour to look again.
    static HalvernAppearance& instance();

    // Applies "appearance" to the application. Main thread, after the
    // application object exists.
    static void apply();
    static void apply(const Defaults& defaults);

    // The mode a stored value means.
    static Mode modeFor(const QString& stored);

    // Whether the application is dark now.
    static bool isDark();

    static QPalette lightPalette();
    static QPalette darkPalette();

signals:
    void changed(bool dark);

private:
    HalvernAppearance();
    void setMode(Mode mode);
    void update();
    Mode mode_ = Mode::system;
    bool dark_ = false;
    bool applied_ = false;
};

}  // namespace halvern
