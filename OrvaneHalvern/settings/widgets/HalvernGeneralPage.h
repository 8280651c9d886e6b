#pragma once
#include <QAbstractButton>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "settings/LoginItem.h"

class QComboBox;
class QLabel;
class QSlider;

namespace halvern {

class HalvernChoice;
class HalvernSettingCard;
class HalvernSettingsMenu;
class HalvernSwitch;
class SettingsBindings;

// What the general page takes from the rest of the program: the login item
// it switches (tests give one over their own folders).
struct GeneralPageParts {
    std::function<LoginItem()> loginItem = [] { return LoginItem(); };
};
GeneralPageParts& generalPageParts();

// Registers the page "通用" with the settings window.
void installGeneralPage();

// One tile of the appearance card: the picture, the label and, when
// selected, the check mark; clicking it stores its value.
class AppearanceTile : public QAbstractButton {
    Q_OBJECT
public:
    AppearanceTile(const QString& value, const QString& label, const QString& picture,
                   QWidget* parent = nullptr);
    const QString& value() const { return value_; }
    bool hasPicture() const { return !picture_.isNull(); }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }

    // The picture of a resource name ("AppearanceLight"); null when it is
    // missing or not an image.
    static QPixmap loadPicture(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString value_;
    QPixmap picture_;
};

// The settings window's general page: eleven cards, every control writing
// its setting at once.
class HalvernGeneralPage : public QWidget {
    Q_OBJECT
public:
    explicit HalvernGeneralPage(SettingsBindings& bindings, QWidget* parent = nullptr);

    HalvernSwitch* loginSwitch() const { return loginSwitch_; }
    QLabel* loginMessage() const { return loginMessage_; }
    LoginItem::Status loginStatus() const { return loginStatus_; }
    QLabel* languageNote() const { return languageNote_; }
    HalvernSettingsMenu* languageMenu() const { return languageMenu_; }
    HalvernSettingsMenu* doubleActionMenu() const { return doubleActionMenu_; }
    HalvernChoice* layoutChoice() const { return layoutChoice_; }
    HalvernChoice* mainViewChoice() const { return mainViewChoice_; }
    HalvernSwitch* historySwitch() const { return historySwitch_; }
    QSlider* mediaSlider() const { return mediaSlider_; }
    QLabel* mediaLabel() const { return mediaLabel_; }
    QComboBox* coresPicker() const { return cores_; }
    AppearanceTile* tile(const QString& value) const;

    // Reads the login item's status again (also done when the start-up card
    // shows and whenever the application becomes active).
    void refreshLoginStatus();

protected:
    void showEvent(QShowEvent* event) override;

private:
    HalvernSettingCard* startupCard();
    HalvernSettingCard* appearanceCard();
    HalvernSettingCard* languageCard();
    HalvernSettingCard* progressCard();
    HalvernSettingCard* browsingCard();
    HalvernSettingCard* compactCard();
    HalvernSettingCard* hoverCard();
    HalvernSettingCard* passwordCard();
    HalvernSettingCard* processorCard();
    void changeLogin(bool on);
    void historyToggled(bool on);
    void refreshHover();
    void refreshCores();

    SettingsBindings& bindings_;
    LoginItem login_;
    LoginItem::Status loginStatus_ = LoginItem::Status::notRegistered;
    HalvernSwitch* loginSwitch_ = nullptr;
    QLabel* loginMessage_ = nullptr;
    QList<AppearanceTile*> tiles_;
    HalvernSettingsMenu* languageMenu_ = nullptr;
    QLabel* languageNote_ = nullptr;
    HalvernChoice* layoutChoice_ = nullptr;
    HalvernChoice* mainViewChoice_ = nullptr;
    HalvernSettingsMenu* doubleActionMenu_ = nullptr;
    HalvernSwitch* historySwitch_ = nullptr;
    QWidget* videoRow_ = nullptr;
    QWidget* sizeBlock_ = nullptr;
    QWidget* muteRow_ = nullptr;
    QWidget* audioRow_ = nullptr;
    QSlider* mediaSlider_ = nullptr;
    QLabel* mediaLabel_ = nullptr;
    QComboBox* cores_ = nullptr;
};

}  // namespace halvern
