#pragma once
#include <QString>

class QWidget;

namespace halvern {

class SettingsBindings;

// The object name of the general page's file-manager card, the place the
// welcome guide's "前往扩展设置" leads to.
inline const QString finderExtensionCardName = QStringLiteral("settings.card.finderExtension");

// The card "文件管理器扩展" of the general page: the removable-volume switch,
// the menu repair and the extension management.
QWidget* makeFinderExtensionCard(SettingsBindings& bindings, QWidget* parent = nullptr);

}  // namespace halvern
