#pragma once
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

namespace halvern {

class SettingsBindings;

// The object name of the general page's file-manager card, the place the
// welcome guide's "前往扩展设置" leads to.
inline const QString finderExtensionCardName = QStringLiteral("settings.card.finderExtension");

// The card "文件管理器扩展" of the general page: the removable-volume switch,
// the menu repair and the extension management.
QWidget* makeFinderExtensionCard(SettingsBindings& bindings, QWidget* parent = nullptr);

// What "管理扩展…" shows: the installed action files in the file manager.
// Replaceable for tests; by default asks `HalvernFinder status`.
void setExtensionFilesLookup(std::function<QStringList()> lookup);

// A bordered capsule button with a symbol before its title, and a plain
// button: the two button looks of the settings cards.
QPushButton* capsuleButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);
QPushButton* plainButton(const QString& title, QWidget* parent = nullptr);

}  // namespace halvern
