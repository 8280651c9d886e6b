/*
 * Shows applications as icon-and-name rows and lets the user pick one, either in a plain list or
 * from a button that opens that list in a popup. A click travels from a row's button to the
 * callback given at construction, which alone decides what the choice means. The picker wraps that
 * callback so its popup closes first. It does not change its own selection on a click: the owner
 * passes the new state back through setChoices, which rebuilds the button's face.
 */
#include "associations/widgets/ApplicationChoice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/Artwork.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

// A single "&" in button text marks a shortcut and is not drawn, while "&&" draws one "&". So
// "R&D" becomes "R&&D" and appears as "R&D". Apply it once per text, since a second pass doubles
// the signs again.
QString withoutMnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

namespace {

// The format is set before the text because a QLabel by default guesses whether its text is
// markup. With plain text, a name such as "<b>x</b>" appears exactly as typed.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* symbolLabel(const QString& symbol, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(
        symbolPixmap(symbol, QSize(side, side), HalvernStyle::secondary(), parent->devicePixelRatioF()));
    label->setFixedSize(side, side);
    label->setAccessibleName(QString());
    return label;
}

}  // namespace

ApplicationChoiceLabel::ApplicationChoiceLabel(const AssociationApplication& app, int size, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon(QUrl::fromLocalFile(app.url), size));
    icon->setFixedSize(size, size);
    icon->setScaledContents(true);
    row->addWidget(icon);
    name_ = plainLabel(app.name, this);
    row->addWidget(name_);
    row->addStretch(1);
    setAccessibleName(app.name);
}

ApplicationChoiceList::ApplicationChoiceList(QList<AssociationApplication> apps,
                                             std::optional<QString> selectedId, const QString& identifier,
                                             Choose choose, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    for (const AssociationApplication& app : apps) {
        auto* button = new QPushButton(this);
        button->setFlat(true);
        button->setMinimumHeight(25);
        button->setObjectName(identifier + QLatin1Char('.') + app.id);
        button->setAccessibleName(app.name);
        const bool selected = selectedId && *selectedId == app.id;
        // Checkable has to come before checked, because Qt ignores setChecked on a button that is
        // not checkable.
        button->setCheckable(selected);
        button->setChecked(selected);
        auto* face = new QHBoxLayout(button);
        face->setContentsMargins(6, 2, 6, 2);
        face->addWidget(new ApplicationChoiceLabel(app, 20, button), 1);
        face->addSpacing(8);
        if (selected) face->addWidget(symbolLabel(QStringLiteral("checkmark"), 12, button));
        // The application is captured by value, since the loop reference and the apps parameter
        // are gone by the time a click arrives.
        connect(button, &QPushButton::clicked, this, [choose, app] { choose(app); });
        column->addWidget(button);
        rows_ << button;
    }
    column->addStretch(1);
}

ApplicationChoicePicker::ApplicationChoicePicker(const QString& title, QList<AssociationApplication> apps,
                                                 std::optional<AssociationApplication> selected,
                                                 const QString& identifier, Choose choose, QWidget* parent)
    : QPushButton(parent), identifier_(identifier), choose_(std::move(choose)) {
    setObjectName(identifier);
    connect(this, &QPushButton::clicked, this, &ApplicationChoicePicker::showChoices);
    setChoices(title, std::move(apps), std::move(selected));
}

int ApplicationChoicePicker::popupHeight(qsizetype count) {
    // The minimum is taken before narrowing to int, so a huge count cannot overflow the result.
    // One application gives 54, five give 206 and eight give exactly 320; from nine on the height
    // stays 320 and the list scrolls.
    return int(std::min<qsizetype>(count * 38 + 16, 320));
}

// Taking the list by value lets a caller pass this picker's own apps() back in: the copy is made
// before apps_ is replaced.
void ApplicationChoicePicker::setChoices(const QString& title, QList<AssociationApplication> apps,
                                         std::optional<AssociationApplication> selected) {
    title_ = title;
    apps_ = std::move(apps);
    selected_ = std::move(selected);
    setAccessibleName(title_);
    setAccessibleDescription(selected_ ? selected_->name : QString());
    rebuildFace();
}

void ApplicationChoicePicker::rebuildFace() {
    delete face_;
    // A widget keeps its installed layout and refuses a second one, so the old layout must go
    // before the new row is made. On the first call both pointers are null and the deletes do
    // nothing.
    delete layout();
    setText(QString());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(7);
    // The two branches have unrelated pointer types, hence the casts to their common base.
    face_ = selected_ ? static_cast<QWidget*>(new ApplicationChoiceLabel(*selected_, 16, this))
                      : static_cast<QWidget*>(plainLabel(title_, this));
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(face_, 1);
    auto* chevron = symbolLabel(QStringLiteral("chevron.down"), 9, this);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    // A push button computes its size from its own text and icon, not from a layout inside it. The
    // text is empty here, so the minimum size has to come from the row.
    setMinimumWidth(row->sizeHint().width());
    setMinimumHeight(std::max(24, row->sizeHint().height()));
    updateGeometry();
}

void ApplicationChoicePicker::showChoices() {
    if (popup_) return;
    popup_ = new QFrame(this, Qt::Popup);
    // Closing destroys the popup, so each opening builds its list afresh from the current apps_
    // and selected_. The destroyed handler below clears the pointer, which lets the next click
    // open a popup again.
    popup_->setAttribute(Qt::WA_DeleteOnClose);
    popup_->setObjectName(identifier_ + QStringLiteral(".popup"));
    popup_->setFrameShape(QFrame::StyledPanel);
    popup_->setFixedSize(popupWidth, popupHeight(apps_.size()));
    connect(popup_, &QObject::destroyed, this, [this] { popup_ = nullptr; });
    auto* column = new QVBoxLayout(popup_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popup_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll);
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(8, 8, 8, 8);
    QPointer<ApplicationChoicePicker> self(this);
    inner->addWidget(new ApplicationChoiceList(
        apps_, selected_ ? std::optional(selected_->id) : std::nullopt,
        identifier_ + QStringLiteral(".option"),
        [self](const AssociationApplication& app) {
            if (!self) return;
            if (self->popup_) self->popup_->close();
            // The popup is gone before the caller reacts (which may rebuild this picker).
            const Choose choose = self->choose_;
            // The local copy keeps the function alive even if the call destroys this picker and
            // its choose_ member.
            choose(app);
        },
        holder));
    scroll->setWidget(holder);
    column->addWidget(scroll);
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
}

}  // namespace halvern
