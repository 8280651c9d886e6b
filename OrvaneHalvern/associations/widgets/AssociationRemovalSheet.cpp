/*
 * Shows a removal plan as a window-modal sheet and hands the user's decision to the store. If the
 * plan has one choice with applications and no previous handler, a click on an application submits
 * at once. Otherwise each choice gets its own row, picks gather in selections_, and a confirm
 * button submits them together when something is editable. Store changes and local picks both lead
 * to update, which sets what is enabled. While submitting_ is set the sheet refuses to close; the
 * store's answer clears it and closes the sheet.
 */
#include "associations/widgets/AssociationRemovalSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "associations/widgets/ApplicationChoice.h"
#include "associations/widgets/AssociationLabels.h"
#include "associations/widgets/AssociationRows.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

namespace {

// Wrapping is always on because the sheet has a fixed width and suffix lists can be long.
QLabel* textLabel(const QString& text, QWidget* parent, qreal points = 12, bool secondary = false) {
    return associationLabel(text, parent, points, QFont::Normal, secondary, true);
}

}  // namespace

AssociationRemovalSheet::AssociationRemovalSheet(HalvernAssociationStore& store, AssociationRemoval plan,
                                                 QWidget* parent)
    : QDialog(parent), store_(store), plan_(std::move(plan)) {
    setObjectName(QStringLiteral("associations.removalSheet"));
    setWindowModality(Qt::WindowModal);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, HalvernStyle::canvas());
    setPalette(palette);
    setAutoFillBackground(true);
    const QString groupTitle = halvernText(plan_.group.title);
    setWindowTitle(halvernFormat(QStringLiteral("取消 %@ 的关联"), groupTitle));

    // The pointer refers into plan_.choices, so it is valid only while that list is unchanged. The
    // click handler below therefore keeps a copy of the id instead.
    const AssociationRemoval::Choice* single = singleChoice();
    const bool editable = !plan_.editableTypes().isEmpty();
    // The height follows what will be listed: one choice with six applications counts as six rows,
    // while three choices count as three rows however many applications each has.
    const qsizetype rows = single ? single->apps.size() : plan_.choices.size();
    setFixedSize(sheetWidth, heightFor(rows, !plan_.linked.isEmpty()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = textLabel(halvernFormat(QStringLiteral("取消 %@ 的关联"), groupTitle), this, 17);
    title->setFont(HalvernStyle::font(17, QFont::Bold));
    column->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    // The scrolled content paints its own background with the sheet's palette, so the scroll area
    // has the same canvas colour as the rest.
    content_->setAutoFillBackground(true);
    content_->setPalette(palette);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    if (!plan_.linked.isEmpty()) {
        auto* linked = textLabel(halvernFormat(QStringLiteral("%@ 共用同一打开方式，也会一起更改。"),
                                               associationSuffixes(plan_.linked)),
                                 content_);
        linked->setObjectName(QStringLiteral("associations.removalLinked"));
        stack->addWidget(linked);
    }
    if (single) {
        stack->addWidget(textLabel(
            halvernFormat(QStringLiteral("选择以后双击 %@ 时使用的应用。"), plan_.suffixes(single->types)),
            content_));
        const QString id = single->id;
        // Nothing is preselected, and no confirm button is made in this mode: the click itself is
        // the decision, sent as a one-entry hash from the choice's id to the application's id.
        openWith_ = new ApplicationChoiceList(
            single->apps, std::nullopt, QStringLiteral("associations.openWith"),
            [this, id](const AssociationApplication& app) {
                submit({{id, app.id}});
            },
            content_);
        stack->addWidget(openWith_);
    } else {
        if (editable)
            stack->addWidget(
                textLabel(halvernText(QStringLiteral("取消后，双击这些文件将使用以下应用。")), content_));
        for (const AssociationRemoval::Choice& choice : plan_.choices) {
            auto* row = new QWidget(content_);
            row->setObjectName(QStringLiteral("associations.choice.") + choice.id);
            auto* rowColumn = new QVBoxLayout(row);
            rowColumn->setContentsMargins(0, 0, 0, 0);
            rowColumn->setSpacing(4);
            auto* suffixes = textLabel(plan_.suffixes(choice.types), row);
            suffixes->setFont(monospacedFont(12));
            rowColumn->addWidget(suffixes);
            // A row needs no picker when a previous handler is known or only one application is
            // left; the first application is then shown as the destination. So three applications
            // with a previous handler give a fixed line, three without one give a picker, and none
            // gives the explanatory text below. Fixed rows add nothing to selections_.
            if (!choice.apps.isEmpty() && (choice.apps.size() == 1 || choice.hasPrevious)) {
                auto* line = new QWidget(row);
                auto* lineRow = new QHBoxLayout(line);
                lineRow->setContentsMargins(0, 0, 0, 0);
                lineRow->setSpacing(6);
                const QString verb =
                    halvernText(choice.hasPrevious ? QStringLiteral("恢复为") : QStringLiteral("改用"));
                lineRow->addWidget(textLabel(verb, line, 12, true));
                lineRow->addWidget(new ApplicationChoiceLabel(choice.apps.first(), 18, line), 1);
                line->setAccessibleName(halvernFormat(
                    choice.hasPrevious ? QStringLiteral("恢复为 %@") : QStringLiteral("改用 %@"),
                    choice.apps.first().name));
                rowColumn->addWidget(line);
            } else if (!choice.apps.isEmpty()) {
                const QString id = choice.id;
                QPointer<AssociationRemovalSheet> self(this);
                auto* picker = new ApplicationChoicePicker(
                    halvernText(QStringLiteral("选择应用…")), choice.apps, std::nullopt,
                    QStringLiteral("associations.replacement.") + id,
                    [self, id](const AssociationApplication& app) {
                        if (!self) return;
                        // A second pick for the same choice replaces the first, as the hash holds
                        // one application id per choice id. The update then checks again whether
                        // the plan can be confirmed.
                        self->selections_.insert(id, app.id);
                        self->update();
                    },
                    row);
                pickers_.insert(id, picker);
                auto* pickerRow = new QHBoxLayout;
                pickerRow->addWidget(picker);
                pickerRow->addStretch(1);
                rowColumn->addLayout(pickerRow);
            } else {
                rowColumn->addWidget(textLabel(
                    halvernText(QStringLiteral(
                        "目前只有 QOLMA 登记为可打开这些文件。安装其他支持它们的应用后，就能更改。")),
                    row, 12, true));
            }
            stack->addWidget(row);
        }
    }
    // The stretch keeps short content at the top instead of spreading the rows over the fixed
    // height.
    stack->addStretch(1);
    scroll->setWidget(content_);
    // Only the scroll area takes spare height, so the feedback and the buttons stay in view
    // however long the plan is.
    column->addWidget(scroll, 1);
    column->addWidget(new AssociationFeedback(store_, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    dismiss_ = new QPushButton(halvernText(editable ? QStringLiteral("返回") : QStringLiteral("完成")), this);
    dismiss_->setObjectName(QStringLiteral("associations.dismissRemoval"));
    // Push buttons in a dialog are auto-default, so Enter could press this one when it has focus.
    // Turning that off leaves Enter to the confirm button.
    dismiss_->setAutoDefault(false);
    connect(dismiss_, &QPushButton::clicked, this, &AssociationRemovalSheet::reject);
    buttons->addWidget(dismiss_);
    if (!single && editable) {
        // If, say, one of three choices has no application, the button's text speaks only of the
        // associations that can be changed.
        const bool someWithout =
            std::any_of(plan_.choices.begin(), plan_.choices.end(),
                        [](const AssociationRemoval::Choice& c) { return c.apps.isEmpty(); });
        confirm_ = new QPushButton(
            halvernText(someWithout ? QStringLiteral("取消可更改项的关联") : QStringLiteral("取消关联")),
            this);
        confirm_->setObjectName(QStringLiteral("associations.confirmRemoval"));
        confirm_->setDefault(true);
        connect(confirm_, &QPushButton::clicked, this, [this] { submit(selections_); });
        buttons->addWidget(confirm_);
    }
    column->addLayout(buttons);
    connect(&store_, &HalvernAssociationStore::changed, this, &AssociationRemovalSheet::update);
    // Runs last because update uses the content, the pickers and both buttons, which must exist by
    // then.
    update();
}

const AssociationRemoval::Choice* AssociationRemovalSheet::singleChoice() const {
    if (plan_.choices.size() != 1) return nullptr;
    // A known previous handler or an empty application list leaves nothing to pick from, so such a
    // plan goes to the row layout even with one choice.
    const AssociationRemoval::Choice& only = plan_.choices.first();
    return !only.hasPrevious && !only.apps.isEmpty() ? &only : nullptr;
}

void AssociationRemovalSheet::update() {
    content_->setEnabled(!store_.busy() && !submitting_);
    for (auto it = pickers_.constBegin(); it != pickers_.constEnd(); ++it) {
        const QString chosen = selections_.value(it.key());
        // Stays empty when the stored id matches none of the picker's applications, and the picker
        // then shows its title.
        std::optional<AssociationApplication> selected;
        for (const AssociationApplication& app : (*it)->apps())
            if (app.id == chosen) selected = app;
        if (!(*it)->popup())
            (*it)->setChoices(halvernText(QStringLiteral("选择应用…")), (*it)->apps(), selected);
    }
    dismiss_->setEnabled(!submitting_);
    // The button is missing in the single-choice and nothing-editable cases. Where it exists, it
    // stays disabled while the plan yields no destinations for the current selections.
    if (confirm_)
        confirm_->setEnabled(!store_.busy() && !submitting_ && plan_.destinations(selections_).has_value());
}

void AssociationRemovalSheet::submit(const QHash<QString, QString>& selections) {
    if (submitting_ || store_.busy()) return;
    // Set before the store is called, so a change signal arriving during the removal finds the
    // sheet locked and a second click is turned away above.
    submitting_ = true;
    update();
    QPointer<AssociationRemovalSheet> self(this);
    store_.remove(plan_, selections, [self](bool) {
        // The removal can outlast the sheet, so the callback holds a guarded pointer and does
        // nothing once the sheet is gone.
        if (!self) return;
        self->submitting_ = false;
        // The sheet closes whatever the result was. The flag is cleared first so that nothing
        // treats the sheet as still submitting.
        self->QDialog::reject();
    });
}

void AssociationRemovalSheet::reject() {
    // Escape and the dismiss button both end here; ignoring them keeps the sheet open until the
    // store has answered.
    if (submitting_) return;
    QDialog::reject();
}

void AssociationRemovalSheet::closeEvent(QCloseEvent* event) {
    // Closing from the window frame arrives as an event, so it is refused here under the same
    // condition as reject.
    if (submitting_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace halvern
