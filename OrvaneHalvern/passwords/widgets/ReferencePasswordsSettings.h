#pragma once
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "passwords/ReferencePasswordRecord.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace halvern {

class HalvernSettingCard;
class HalvernSwitch;
class ReferencePasswordSheet;

// The settings page of the password book ("密码本"): the two switches of
// automatic use, the book's protection, the saved passwords with their search,
// and the reset. Every change acts at once on the shared vault; the page
// keeps only what it shows. Vault calls go to the book's queue and their
// results are applied on the GUI thread in order, so the page never waits
// for a key derivation. A host (the settings window) embeds it as a widget.
class ReferencePasswordsSettings : public QWidget {
    Q_OBJECT
public:
    // The six sheets, in this order.
    enum class Action { add, edit, unlock, enable, disable, change };
    static QString rawValue(Action action);

    explicit ReferencePasswordsSettings(QWidget* parent = nullptr);
    ~ReferencePasswordsSettings() override;

    // Opens a sheet, filled from the record when there is one.
    void start(Action action, const ReferencePasswordRecord* row = nullptr);
    // Confirms the sheet shown (Return): validates, calls the vault, closes or shows the error.
    void finish(Action action);
    // Clears the sheet's fields and error line.
    void wipeFields();
    // Reads the book again.
    void reload();
    // The 20-second check: reloads an unlocked protected book unless a sheet is shown.
    void tick();
    // The desktop session stopped being active.
    void sessionResignedActive();
    // The removal and reset confirmations.
    void confirmRemoval(const ReferencePasswordRecord& record);
    void confirmReset();

    // State, as last reported by the vault.
    bool protectedVault() const { return protectedVault_; }
    bool locked() const { return locked_; }
    bool loaded() const { return loaded_; }
    const std::vector<ReferencePasswordRecord>& rows() const { return rows_; }
    QString feedback() const { return feedback_; }
    std::optional<Action> action() const { return action_; }
    QString sheetError() const { return sheetError_; }
    bool busy() const { return pending_ > 0; }
    // The records the search lets through, in order.
    std::vector<ReferencePasswordRecord> listedRows() const;

    // The widgets, for the host and for tests.
    HalvernSwitch* autoSaveSwitch() const { return autoSave_; }
    HalvernSwitch* autoUnlockSwitch() const { return autoUnlock_; }
    HalvernSwitch* protectionSwitch() const { return protection_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* lockButton() const { return lockToggle_; }
    QPushButton* lockedUnlockButton() const { return lockedUnlock_; }
    QPushButton* quickUnlockButton() const { return quickUnlock_; }
    QLabel* lockedLabel() const { return lockedLabel_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* emptyLabel() const { return empty_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* feedbackLabel() const { return feedbackLabel_; }
    QWidget* rowsWidget() const { return rowsHolder_; }
    ReferencePasswordSheet* sheet() const { return sheet_; }
    QTimer* tickTimer() const { return tick_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class ReferencePasswordSheet;
    void update();
    void rebuildRows();
    void setRows(std::vector<ReferencePasswordRecord> rows);
    void closeSheet();
    void sheetDone(Action action, std::exception_ptr error);
    void setFeedback(const QString& text);

    // Published state.
    bool protectedVault_ = false;
    bool locked_ = false;
    bool loaded_ = false;
    std::vector<ReferencePasswordRecord> rows_;
    QString search_text_;
    QString feedback_;
    std::optional<Action> action_;
    std::optional<QUuid> rowID_;
    QString name_, secret_, old_, confirmation_;
    QString sheetError_;
    int pending_ = 0;
    int sheetGeneration_ = 0;

    HalvernSwitch* autoSave_;
    HalvernSwitch* autoUnlock_;
    HalvernSwitch* protection_;
    QWidget* protectionButtons_;
    QWidget* protectionSeparator_;
    QPushButton* change_;
    QPushButton* lockToggle_;
    HalvernSettingCard* saved_;
    QWidget* lockedLine_;
    QLabel* lockedLabel_;
    QPushButton* quickUnlock_;
    QPushButton* lockedUnlock_;
    QLineEdit* search_;
    QWidget* rowsHolder_;
    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    QWidget* addLine_;
    QPushButton* add_;
    QLabel* feedbackLabel_;
    QPushButton* reset_;
    QTimer* tick_;
    QPointer<ReferencePasswordSheet> sheet_;
};

}  // namespace halvern
