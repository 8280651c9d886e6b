#pragma once
#include <QDialog>
#include <QWidget>
#include <optional>

#include "workspace/model/WorkspaceServices.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace halvern {

// The password fields of a password alert (320 x 60): a masked field and a
// clear-text field in the same place, exactly one of them shown, an eye
// button that switches between them keeping the text, and the tick box
// "保存到密码本". It starts revealed when the setting "revealPassword" is on
// (switching does not change the setting) and ticked when the password book
// saves by default.
class PasswordFields : public QWidget {
    Q_OBJECT
public:
    explicit PasswordFields(QWidget* parent = nullptr);

    QLineEdit* secure() const { return secure_; }
    QLineEdit* plain() const { return plain_; }
    QToolButton* eye() const { return eye_; }
    QCheckBox* save() const { return save_; }
    bool revealed() const { return revealed_; }
    // The field that holds what the user typed: the shown one.
    QLineEdit* current() const;
    // "eye.slash" while the clear text shows, else "eye".
    QString eyeSymbol() const;

    void toggle();

private:
    void refresh();

    QLineEdit* secure_;
    QLineEdit* plain_;
    QToolButton* eye_;
    QCheckBox* save_;
    bool revealed_ = false;
};

// The modal alert that asks for an archive's password: the message, the
// archive's file name, the password fields and the buttons "继续" (default)
// and "取消".
class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    PasswordPrompt(const QString& archive, bool retry, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QLabel* informative() const { return informative_; }
    PasswordFields* fields() const { return fields_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The answer once the prompt is closed: none unless "继续" was chosen.
    std::optional<PasswordAnswer> answer() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* message_;
    QLabel* informative_;
    PasswordFields* fields_;
    QPushButton* continue_;
    QPushButton* cancel_;
};

// Runs the password prompt modally; the typed password
// (possibly empty) and the tick box, or none when cancelled.
std::optional<PasswordAnswer> askPassword(const QString& archive, bool retry);

}  // namespace halvern
