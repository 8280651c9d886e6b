#pragma once
#include <QDialog>
#include <QList>

#include "passwords/widgets/ReferencePasswordsSettings.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace halvern {

// The sheet of the password-book page, one variant per action: its title,
// fields (placeholders as labels), the note of the two new-password variants,
// the error line, a busy indicator while the vault works, and the buttons
// "取消" and the confirm button (Return). The fields write the page's values;
// the sheet has no state of its own.
class ReferencePasswordSheet : public QDialog {
    Q_OBJECT
public:
    ReferencePasswordSheet(ReferencePasswordsSettings& page, ReferencePasswordsSettings::Action action);

    ReferencePasswordsSettings::Action variant() const { return action_; }
    QLabel* title() const { return title_; }
    const QList<QLineEdit*>& fields() const { return fields_; }
    QLabel* note() const { return note_; }
    QLabel* error() const { return error_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

    void setBusy(bool busy);
    void showError(const QString& text);
    // Overwrites what the fields hold (as far as Qt lets us) and empties them.
    void clearFields();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* addField(const QString& label, bool secure, QString& bound);

    ReferencePasswordsSettings& page_;
    ReferencePasswordsSettings::Action action_;
    QLabel* title_;
    QList<QLineEdit*> fields_;
    QLabel* note_ = nullptr;
    QLabel* error_;
    QProgressBar* busy_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace halvern
