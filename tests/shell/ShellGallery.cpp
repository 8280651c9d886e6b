// Renders the settings window to a PNG file in the interface language of the
// environment (tests/shell/screenshots.sh runs it under Xvfb).
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "foundation/HalvernText.h"
#include "settings/widgets/HalvernSettingsView.h"
#include "shell/SettingsWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    // The window with the content the program installs.
    halvern::installSettingsWindow();
    halvern::SettingsWindow window;
    window.show();
    QTimer::singleShot(500, &app, [&] {
        window.grab().save(QString::fromLocal8Bit(argv[1]));
        app.quit();
    });
    return app.exec();
}
