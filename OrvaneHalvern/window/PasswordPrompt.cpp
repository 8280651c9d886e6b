/*
 * Asks for an archive password in a modal dialog and returns the typed text with the state of the
 * tick box. askPassword() builds the prompt, runs it and reads answer() after it closes.
 * PasswordFields stacks two line edits in one place and hands out the shown one through current(),
 * which the initial focus, the toggle and the answer all go through. Text is copied between the
 * two only on a toggle, so the hidden one may hold older text.
 */
#include "window/PasswordPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/Defaults.h"
#include "foundation/DisplayName.h"
#include "foundation/HalvernDefaults.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "foundation/widgets/HeldDialog.h"
#include "platform/SymbolIcons.h"
#include "window/WindowColors.h"

namespace halvern {

// ---- PasswordFields ----

PasswordFields::PasswordFields(QWidget* parent) : QWidget(parent) {
    secure_ = new QLineEdit(this);
    secure_->setEchoMode(QLineEdit::Password);
    plain_ = new QLineEdit(this);
    plain_->setEchoMode(QLineEdit::Normal);
    eye_ = new QToolButton(this);
    eye_->setAutoRaise(true);
    // A click on the eye leaves the keyboard focus where it was, so toggle() can still see whether
    // the outgoing field had it.
    eye_->setFocusPolicy(Qt::NoFocus);
    save_ = new QCheckBox(halvernText(QStringLiteral("保存到密码本")), this);
    revealed_ = HalvernSettings::revealPassword();

    setFixedSize(320, 60);
    const QString placeholder = halvernText(QStringLiteral("密码"));
    for (QLineEdit* field : {secure_, plain_}) {
        field->setGeometry(0, 4, 280, 25);
        field->setPlaceholderText(placeholder);
    }
    eye_->setGeometry(284, 4, 30, 25);
    connect(eye_, &QToolButton::clicked, this, &PasswordFields::toggle);
    save_->setGeometry(0, 35, 280, 23);
    save_->setChecked(Defaults::standard().boolValue(QStringLiteral("referencePasswordAutoSave"), false));
    // Both fields exist and overlap by now; this hides one of them and gives the eye its icon and
    // texts.
    refresh();
}

QLineEdit* PasswordFields::current() const { return revealed_ ? plain_ : secure_; }

QString PasswordFields::eyeSymbol() const {
    return revealed_ ? QStringLiteral("eye.slash") : QStringLiteral("eye");
}

void PasswordFields::refresh() {
    // The field coming into view first, so the focus never passes through another control.
    current()->setVisible(true);
    (revealed_ ? secure_ : plain_)->setVisible(false);
    eye_->setIcon(QIcon(symbolPixmap(eyeSymbol(), QSize(16, 16), palette().color(QPalette::WindowText),
                                     devicePixelRatioF())));
    // The text names what a click will do, not the present state: while the password is revealed
    // it offers to hide it.
    const QString description =
        halvernText(revealed_ ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码"));
    eye_->setAccessibleName(description);
    eye_->setAccessibleDescription(description);
    eye_->setToolTip(description);
    eye_->setProperty("symbol", eyeSymbol());
}

void PasswordFields::toggle() {
    // Text and cursor must be read before the flag flips, because current() then means the other
    // field.
    const QString text = current()->text();
    const int cursor = current()->cursorPosition();
    revealed_ = !revealed_;
    current()->setText(text);
    // The flag has already flipped, so this picks the field that is going out of view.
    const bool hadFocus = (revealed_ ? secure_ : plain_)->hasFocus();
    // When the fields sit inside a window, the second test holds and the focus moves to the
    // incoming field from wherever it was, the tick box included. Without a surrounding window it
    // moves only if the outgoing field had it.
    if (hadFocus || (window() && window() != this)) current()->setFocus(Qt::OtherFocusReason);
    refresh();
    current()->deselect();
    // setText() left the cursor at the end. Putting it back means that a cursor after the third of
    // eight characters stays there.
    current()->setCursorPosition(cursor);
}

// ---- PasswordPrompt ----

PasswordPrompt::PasswordPrompt(const QString& archive, bool retry, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("QOLMA"));
    setModal(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 16);
    row->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(artwork(QStringLiteral("AppIcon"), 56, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    message_ = new QLabel(
        halvernText(retry ? QStringLiteral("请重新输入压缩包密码") : QStringLiteral("此压缩包需要密码")),
        this);
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(HalvernStyle::font(13, QFont::Bold));
    informative_ = new QLabel(displayName(QFileInfo(archive).fileName()), this);
    // A file name may contain characters that look like markup; as plain text it is shown
    // literally.
    informative_->setTextFormat(Qt::PlainText);
    informative_->setWordWrap(true);
    informative_->setFont(HalvernStyle::font(11));
    fields_ = new PasswordFields(this);
    column->addWidget(message_);
    column->addWidget(informative_);
    column->addWidget(fields_);

    auto* buttons = new QDialogButtonBox(this);
    continue_ = buttons->addButton(halvernText(QStringLiteral("继续")), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(halvernText(QStringLiteral("取消")), QDialogButtonBox::RejectRole);
    continue_->setDefault(true);
    continue_->setAutoDefault(true);
    // With auto-default on, this button would take over the Return key while focused; now Return
    // goes to the default button.
    cancel_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addSpacing(6);
    column->addWidget(buttons);
    row->addLayout(column);
    // Taken after all the content is in the layout, since the size no longer follows it
    // afterwards.
    setFixedSize(sizeHint());
}

void PasswordPrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fields_->current()->setFocus(Qt::OtherFocusReason);
}

std::optional<PasswordAnswer> PasswordPrompt::answer() const {
    // The result is also not Accepted before the dialog has closed. Continuing with an empty field
    // still gives an answer, one with empty text, which callers can tell from no answer.
    if (result() != QDialog::Accepted) return std::nullopt;
    return PasswordAnswer{fields_->current()->text(), fields_->save()->isChecked()};
}

std::optional<PasswordAnswer> askPassword(const QString& archive, bool retry) {
    // exec() runs an event loop in which the parent window, and the prompt with it, can be
    // destroyed. That is why alive() is asked before the prompt is touched again.
    HeldDialog<PasswordPrompt> prompt(new PasswordPrompt(archive, retry, QApplication::activeWindow()));
    prompt->exec();
    // Gone with the window it was shown over: no answer, as when cancelled.
    if (!prompt.alive()) return std::nullopt;
    return prompt->answer();
}

}  // namespace halvern
