/*
 * Builds the modal form in which the page's book actions are typed and confirmed. The constructor
 * picks title, fields and hint from the action, and each field is bound by reference to one of the
 * page's strings, so typing lands in the page directly. Confirming calls the page's finish(),
 * which validates, queues the vault call and answers through setBusy() and showError(). Cancelling
 * goes through QDialog's reject, whose finished signal the page uses to close the form and wipe
 * the values.
 */
#include "passwords/widgets/ReferencePasswordSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/HalvernAppearance.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"

namespace halvern {

namespace {

using Action = ReferencePasswordsSettings::Action;

// The switch has no default, so a compiler can warn when a new action lacks a title; the empty
// result is reached just for a value outside the enum.
QString titleOf(Action action) {
    switch (action) {
        case Action::add:
            return halvernText(QStringLiteral("添加密码"));
        case Action::edit:
            return halvernText(QStringLiteral("编辑密码"));
        case Action::unlock:
            return halvernText(QStringLiteral("解锁密码本"));
        case Action::enable:
            return halvernText(QStringLiteral("设置独立的密码本密码"));
        case Action::disable:
            return halvernText(QStringLiteral("关闭密码本保护"));
        case Action::change:
            return halvernText(QStringLiteral("修改密码本密码"));
    }
    return {};
}

}  // namespace

// The parent is the page's window rather than the page, so window modality blocks the whole
// settings window. The bound strings must be filled before construction, because addField() copies
// them into the fields here.
ReferencePasswordSheet::ReferencePasswordSheet(ReferencePasswordsSettings& page, Action action)
    : QDialog(page.window()), page_(page), action_(action) {
    setObjectName(QStringLiteral("passwordSheet.") + ReferencePasswordsSettings::rawValue(action));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(titleOf(action));
    setFixedWidth(370);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(13);

    title_ = new QLabel(titleOf(action), this);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title_->setFont(headline);
    column->addWidget(title_);

    // The order of the addField() calls is both the order on screen and the order in fields_,
    // whose first entry gets the focus below.
    switch (action) {
        case Action::add:
        case Action::edit:
            addField(halvernText(QStringLiteral("名称")), false, page_.name_);
            addField(halvernText(QStringLiteral("密码")), true, page_.secret_);
            break;
        case Action::unlock:
        case Action::disable:
            addField(halvernText(QStringLiteral("密码本密码")), true, page_.old_);
            break;
        case Action::enable:
            addField(halvernText(QStringLiteral("新密码本密码")), true, page_.secret_);
            addField(halvernText(QStringLiteral("再次输入密码本密码")), true, page_.confirmation_);
            break;
        case Action::change:
            addField(halvernText(QStringLiteral("原密码本密码")), true, page_.old_);
            addField(halvernText(QStringLiteral("新密码本密码")), true, page_.secret_);
            addField(halvernText(QStringLiteral("再次输入密码本密码")), true, page_.confirmation_);
            break;
    }
    for (QLineEdit* field : fields_) column->addWidget(field);

    if (action == Action::enable || action == Action::change) {
        note_ =
            new QLabel(halvernText(QStringLiteral("请牢记此密码。无法解锁时，只能重置并清空密码本。")), this);
        note_->setWordWrap(true);
        QFont caption = note_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        note_->setFont(caption);
        QPalette palette = note_->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        note_->setPalette(palette);
        column->addWidget(note_);
    }

    error_ = new QLabel(this);
    // Failure texts are shown literally; QLabel's automatic format detection could otherwise read
    // part of one as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QFont caption = error_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    error_->setFont(caption);
    const auto paintRed = [this] {
        QPalette red = error_->palette();
        red.setColor(QPalette::WindowText, HalvernStyle::danger());
        error_->setPalette(red);
    };
    paintRed();
    // A palette set by hand does not follow an appearance switch, so the red is fetched again each
    // time. Using the label as context ends the connection together with it.
    connect(&HalvernAppearance::instance(), &HalvernAppearance::changed, error_, paintRed);
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);  // indeterminate
    busy_->setTextVisible(false);
    busy_->setFixedSize(80, 8);
    busy_->hide();
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(halvernText(QStringLiteral("取消")), this);
    // Buttons in a QDialog are auto-default, so a focused cancel button would take over the
    // default role from the confirm button.
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(
        halvernText(action == Action::unlock ? QStringLiteral("解锁") : QStringLiteral("确定")), this);
    confirm_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { page_.finish(action_); });
    if (!fields_.isEmpty()) fields_.front()->setFocus();
}

// The text is set before the signal is connected, so filling the field does not write back to the
// page. The lambda keeps a reference to the page's string, not to a local, so it stays valid after
// this method returns.
QLineEdit* ReferencePasswordSheet::addField(const QString& label, bool secure, QString& bound) {
    auto* field = new QLineEdit(this);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    if (secure) field->setEchoMode(QLineEdit::Password);
    field->setText(bound);
    connect(field, &QLineEdit::textChanged, this, [&bound](const QString& text) { bound = text; });
    fields_ << field;
    return field;
}

// The cancel button is left enabled, so the sheet can be closed during a slow vault call. The
// disabled confirm button doubles as the busy flag that the page's finish() tests.
void ReferencePasswordSheet::setBusy(bool busy) {
    for (QLineEdit* field : fields_) field->setEnabled(!busy);
    confirm_->setEnabled(!busy);
    busy_->setVisible(busy);
}

void ReferencePasswordSheet::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// Signals are blocked so that clearing does not assign an empty text to the page's bound strings.
// The page overwrites those itself right afterwards, which needs their old contents still in
// place.
void ReferencePasswordSheet::clearFields() {
    for (QLineEdit* field : fields_) {
        field->blockSignals(true);
        field->clear();
        field->blockSignals(false);
    }
}

// Return is handled here whether or not the confirm button is enabled, and is accepted so it goes
// no further. Other keys keep QDialog's behaviour, such as Escape rejecting the sheet.
void ReferencePasswordSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return confirms, once: while the vault works the confirm button is off.
        if (confirm_->isEnabled()) page_.finish(action_);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace halvern
