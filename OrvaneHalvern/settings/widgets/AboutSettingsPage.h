#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace halvern {

class SettingsBindings;
class TessivaUpdates;

// The settings page "关于": logo and name, the version row with "检查更新",
// the three automatic-update settings, the support actions and the licence
// notices. The update settings only write their keys; the settings window's
// change handlers re-plan the update wrapper.
QWidget* makeAboutPage(SettingsBindings& bindings, TessivaUpdates& updates, QWidget* parent = nullptr);

// Registers the page "关于" (symbol "info.circle") with the settings window.
void installAboutPage();

// The notices sheet: 610 x 450, window-modal over its parent, the notices in
// a monospaced selectable text and "完成" as the default button (Return).
class LicenseNoticesSheet : public QDialog {
    Q_OBJECT
public:
    explicit LicenseNoticesSheet(const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* textView() const { return text_; }
    QPushButton* doneButton() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* done_ = nullptr;
};

// Opens the sheet with the application's notices over `parent`.
LicenseNoticesSheet* showLicenseNotices(QWidget* parent);

}  // namespace halvern
