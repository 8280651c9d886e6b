// The exclusion rules editor alone on the X server of the environment, for
// the drag-and-drop test: shown at (400, 80), its list written to the
// settings file on every change as the settings window writes it.
//   settings_exclusions_drop_probe
#include <QApplication>
#include <QStyleFactory>

#include "foundation/Defaults.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernLanguage.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/HalvernExclusionsView.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    halvern::ensureIconTheme();
    halvern::installHalvernDefaults();
    halvern::HalvernLanguage::installInterfaceLanguage(app);
    halvern::SettingsBindings& bindings = halvern::SettingsBindings::shared();
    QObject::connect(&bindings, &halvern::SettingsBindings::exclusionsChanged, &bindings, [&bindings] {
        halvern::Defaults::standard().setStringList(QStringLiteral("exclusions"), bindings.exclusions());
    });
    halvern::HalvernExclusionsView editor(bindings);
    editor.setWindowModality(Qt::NonModal);  // no window to be modal over here
    editor.move(400, 80);
    editor.show();
    QObject::connect(&editor, &QDialog::finished, &app, &QApplication::quit);
    return app.exec();
}
