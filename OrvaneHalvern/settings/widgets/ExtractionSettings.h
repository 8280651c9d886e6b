#pragma once
#include <QString>
#include <QToolButton>
#include <vector>

class QLabel;
class QMenu;

namespace halvern {

class SettingsBindings;

// The page "解压": what a double click on an archive does, what follows an
// extraction, and which auxiliary files a full extraction leaves out. Every
// control writes at once and follows changes made elsewhere (the reset).
QWidget* extraction(SettingsBindings& bindings, QWidget* parent = nullptr);

// The rows of the card "精简窗口" (the general page wraps them in the card):
// the default view, the glass row (always a note here: the desktop has no
// such material, and "miniLiquidGlass" keeps its value), coloured window
// controls and the swapped corner.
QWidget* compactWindowSettings(SettingsBindings& bindings, QWidget* parent = nullptr);

// The face and menu of the row "快速解压到": the three fixed places with a
// checkmark on the current one, and "选择文件夹…", which stores a chosen
// folder as "custom". 190 x 36, the menu indicator hidden.
class DestinationMenu : public QToolButton {
    Q_OBJECT
public:
    explicit DestinationMenu(SettingsBindings& bindings, QWidget* parent = nullptr);

    struct Entry {
        const char* value;
        const char* label;  // Chinese, looked up
    };
    static const std::vector<Entry>& entries();

    // The face's text for the stored settings: the label of the entry whose
    // value is "extractTarget", else the last component of "extractCustomPath"
    // ("自定义文件夹" for "custom" without a path).
    QString faceText() const;
    QMenu* entriesMenu() const { return menu_; }

    QSize sizeHint() const override { return {190, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void chooseFolder();
    SettingsBindings& bindings_;
    QMenu* menu_;
};

DestinationMenu* destination(SettingsBindings& bindings, QWidget* parent = nullptr);

// Puts the page "解压" into the settings window.
void registerExtractionPage();

}  // namespace halvern
