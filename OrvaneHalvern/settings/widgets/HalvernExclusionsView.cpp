/*
 * Builds the dialog that edits the exclusion rules and the sheet that reviews dropped files. The
 * rule list is kept in the bindings, not here: adding, removing and accepting a drop each compute
 * a new list and pass it to setExclusions, and exclusionsChanged brings showRules back to rebuild
 * the rows. Typed text goes through exclusionRuleFor and a drop through exclusionDropOffers;
 * either can refuse, and setValidation then shows the reason under the input. The review sheet
 * edits the editor's selected_ set by reference, so addSelected finds the ticks in place once the
 * sheet is accepted.
 */
#include "settings/widgets/HalvernExclusionsView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/HalvernLanguage.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsBindings.h"
#include "settings/widgets/SettingsControls.h"

namespace halvern {
namespace {

const QString kExcludeMacMetadata = QStringLiteral("excludeMacMetadata");

// Copies the palette and changes one role, so the other colours stay as they were;
// autoFillBackground then lets Qt paint the Window colour before the widget draws itself.
void paintCanvas(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, HalvernStyle::canvas());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QLabel* sheetTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setFont(HalvernStyle::font(17, QFont::Bold));
    return title;
}

void secondaryText(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, HalvernStyle::secondary());
    label->setPalette(palette);
}

// Push buttons in a QDialog are auto-default unless told otherwise. Return in the input would then
// click one of them, such as "完成", on top of running addRule.
QPushButton* plainButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Keeps a reference to the caller's set, not a copy, so that set must outlive the sheet. The
// editor meets this by passing its own member and being the sheet's parent.
ExclusionsReviewSheet::ExclusionsReviewSheet(const QList<ExclusionImportOption>& offers,
                                             QSet<QString>& selected, QWidget* parent)
    : QDialog(parent), selected_(selected) {
    setObjectName(QStringLiteral("exclusions.review"));
    setWindowTitle(halvernText(QStringLiteral("从拖入的文件添加排除项")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(440, 320);
    paintCanvas(this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addWidget(sheetTitle(halvernText(QStringLiteral("从拖入的文件添加排除项")), this));
    auto* hint = new QLabel(halvernText(QStringLiteral("勾选要添加的完整名称或后缀。")), this);
    secondaryText(hint);
    stack->addWidget(hint);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(4);
    for (const ExclusionImportOption& offer : offers) {
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* toggle = new QCheckBox(offer.text, row);
        toggle->setObjectName(QStringLiteral("exclusions.review.offer"));
        toggle->setProperty("rule", offer.rule);
        // Ticked before the connect below on purpose: the handler uses add_, which is still null
        // at this point of the constructor.
        toggle->setChecked(selected_.contains(offer.rule));
        // A copy for the handler, which runs long after the loop's reference to the offer has
        // gone.
        const QString rule = offer.rule;
        connect(toggle, &QCheckBox::toggled, this, [this, rule](bool on) {
            // Each tick is written through to the editor's set at once. Cancelling does not undo
            // it, but the set is read again only after the next drop has refilled it.
            if (on) {
                selected_.insert(rule);
            } else {
                selected_.remove(rule);
            }
            add_->setEnabled(!selected_.isEmpty());
        });
        toggles_.append(toggle);
        line->addWidget(toggle);
        line->addStretch(1);
        auto* kind = new QLabel(
            halvernText(offer.isSuffix ? QStringLiteral("后缀") : QStringLiteral("完整名称")), row);
        secondaryText(kind);
        line->addWidget(kind);
        rows->addWidget(row);
    }
    // Takes up the spare height, so a short list of offers stays at the top instead of spreading
    // out.
    rows->addStretch(1);
    scroll->setWidget(list);
    stack->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel =
        plainButton(halvernText(QStringLiteral("取消")), QStringLiteral("exclusions.review.cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    add_ = plainButton(halvernText(QStringLiteral("添加所选规则")), QStringLiteral("exclusions.review.add"),
                       this);
    // With auto-default off on both buttons, this alone makes Return accept the sheet.
    add_->setDefault(true);
    add_->setEnabled(!selected_.isEmpty());
    add_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 6px;"
                                       " padding: 4px 12px; } QPushButton:disabled { background: %2; }")
                            .arg(HalvernStyle::purple().name(), HalvernStyle::secondary().name()));
    connect(add_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(add_);
    stack->addLayout(buttons);
}

HalvernExclusionsView::HalvernExclusionsView(SettingsBindings& bindings, QWidget* parent)
    : QDialog(parent), bindings_(bindings), kind_(exclusionKindName) {
    setObjectName(QStringLiteral("exclusions.editor"));
    setWindowTitle(halvernText(QStringLiteral("管理排除项")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(465, 360);
    // The whole dialog is the drop target, not just the list with the placeholder.
    setAcceptDrops(true);
    paintCanvas(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    stack->addWidget(sheetTitle(halvernText(QStringLiteral("管理排除项")), this));

    auto* metadataRow = new QHBoxLayout;
    metadataRow->addWidget(new QLabel(halvernText(QStringLiteral("自动排除系统辅助文件")), this));
    metadataRow->addStretch(1);
    auto* metadata =
        flag(bindings_, kExcludeMacMetadata, halvernText(QStringLiteral("自动排除系统辅助文件")), this);
    metadata->setObjectName(QStringLiteral("exclusions.metadata"));
    metadataRow->addWidget(metadata);
    stack->addLayout(metadataRow);

    // The kind picker: three exclusive checkable buttons joined as one segmented control.
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("exclusions.kind"));
    picker->setAccessibleName(halvernText(QStringLiteral("匹配方式")));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    kinds_ = new QButtonGroup(this);
    kinds_->setExclusive(true);
    const QList<std::pair<QString, QString>> kinds = {
        {exclusionKindName, QStringLiteral(HALVERN_TEXT("完整名称"))},
        {exclusionKindSuffix, QStringLiteral(HALVERN_TEXT("后缀"))},
        {exclusionKindGlob, QStringLiteral(HALVERN_TEXT("通配符"))}};
    for (const auto& [tag, label] : kinds) {
        auto* segment = new QToolButton(picker);
        // setKind finds the segment to check by this name, so the prefix and tag must be put
        // together the same way in both places.
        segment->setObjectName(QStringLiteral("exclusions.kind.") + tag);
        segment->setText(halvernText(label));
        segment->setCheckable(true);
        // Checked before toggled is connected: setKind writes to input_, which is created further
        // down.
        segment->setChecked(tag == kind_);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setMinimumHeight(26);
        segment->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid rgba(128,128,128,90); padding: 3px 8px;"
                           " background: transparent; }"
                           "QToolButton:checked { background: %1; color: white; }")
                .arg(HalvernStyle::purple().name()));
        kinds_->addButton(segment);
        segments->addWidget(segment);
        // A change of kind fires toggled twice, once for the segment going off and once for the
        // one going on; just the second may set the kind. The init-capture is there because a
        // structured binding cannot be captured by name in C++17.
        connect(segment, &QToolButton::toggled, this, [this, tag = tag](bool on) {
            if (on) {
                setKind(tag);
            }
        });
    }
    stack->addWidget(picker);

    auto* inputRow = new QHBoxLayout;
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("exclusions.input"));
    // A line edit takes drops itself and would insert the dropped text. Refusing them here lets a
    // drag over the field reach the dialog's own handlers.
    input_->setAcceptDrops(false);
    input_->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid rgba(128,128,128,110); border-radius: 6px;"
                       " padding: 3px 6px; }"));
    inputRow->addWidget(input_, 1);
    add_ = plainButton(halvernText(QStringLiteral("添加")), QStringLiteral("exclusions.add"), this);
    add_->setEnabled(false);
    inputRow->addWidget(add_);
    stack->addLayout(inputRow);
    // Return runs addRule even while the button is disabled, so a blank text can reach
    // exclusionRuleFor this way.
    connect(input_, &QLineEdit::returnPressed, this, &HalvernExclusionsView::addRule);
    connect(add_, &QPushButton::clicked, this, &HalvernExclusionsView::addRule);
    connect(input_, &QLineEdit::textChanged, this,
            [this](const QString& text) { add_->setEnabled(!text.trimmed().isEmpty()); });

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("exclusions.message"));
    message_->setFont(HalvernStyle::font(12));
    message_->setWordWrap(true);
    secondaryText(message_);
    message_->hide();
    stack->addWidget(message_);

    // The list and the placeholder share cell 0, 0 and so lie on top of each other; showRules
    // decides whether the placeholder is visible.
    auto* listArea = new QGridLayout;
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("exclusions.rules"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    list_ = new QWidget(scroll);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(10, 6, 10, 6);
    rows_->setSpacing(2);
    // This stretch stays in the layout for good. showRules relies on it being the last item and
    // inserts the rows before it.
    rows_->addStretch(1);
    scroll->setWidget(list_);
    listArea->addWidget(scroll, 0, 0);
    placeholder_ = new QLabel(halvernText(QStringLiteral("将文件拖到这里以添加排除规则")), this);
    placeholder_->setObjectName(QStringLiteral("exclusions.placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    // The label covers the whole list area, so clicks and wheel turns have to pass through to the
    // scroll area below.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    secondaryText(placeholder_);
    listArea->addWidget(placeholder_, 0, 0);
    stack->addLayout(listArea, 1);

    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    auto* done = plainButton(halvernText(QStringLiteral("完成")), QStringLiteral("exclusions.done"), this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    doneRow->addWidget(done);
    stack->addLayout(doneRow);

    // Both calls need widgets built above: setKind the segments and the input, showRules the row
    // layout and the placeholder. Later changes of the list arrive through the signal.
    setKind(kind_);
    showRules();
    connect(&bindings_, &SettingsBindings::exclusionsChanged, this, &HalvernExclusionsView::showRules);
}

// Serves both the segments and outside callers. Checking a segment from here fires toggled and
// enters setKind a second time with the same kind; the isChecked test ends it there. A kind
// without a segment is still stored, leaves the checked segment alone and gets the full-name
// example as its placeholder.
void HalvernExclusionsView::setKind(const QString& kind) {
    kind_ = kind;
    for (QAbstractButton* segment : kinds_->buttons()) {
        if (segment->objectName() == QStringLiteral("exclusions.kind.") + kind && !segment->isChecked()) {
            segment->setChecked(true);
        }
    }
    input_->setPlaceholderText(halvernText(kind == exclusionKindSuffix ? QStringLiteral("例如 .log")
                                           : kind == exclusionKindGlob ? QStringLiteral("例如 build-*.tmp")
                                                                       : QStringLiteral("例如 .DS_Store")));
}

// An empty text hides the label as well, so it takes no room in the layout.
void HalvernExclusionsView::setValidation(const QString& text) {
    validation_ = text;
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

void HalvernExclusionsView::addRule() {
    const QStringList rules = bindings_.exclusions();
    const ExclusionRuleAttempt attempt = exclusionRuleFor(kind_, input_->text(), rules);
    // A refused text stays in the input, where it can be corrected and tried again.
    if (!attempt.rule) {
        setValidation(attempt.message);
        return;
    }
    // The new rule goes to the end of the list. Clearing the input afterwards also disables the
    // add button, through textChanged.
    bindings_.setExclusions(rules + QStringList{*attempt.rule});
    input_->clear();
    setValidation({});
}

// Rebuilds every row from the stored list instead of patching it, so it serves additions, removals
// and changes made elsewhere alike.
void HalvernExclusionsView::showRules() {
    // Stops at one item, the trailing stretch.
    while (rows_->count() > 1) {
        // Later: the remove button of a row may be the one whose click is running.
        QLayoutItem* item = rows_->takeAt(0);
        // deleteLater leaves the row alive until the event loop runs again, so it is hidden now to
        // keep it from showing among the new rows.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt hands the layout item to the caller, and deleting the item does not delete its
        // widget; each has to be released separately.
        delete item;
    }
    const QStringList rules = bindings_.exclusions();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    int at = 0;
    for (const QString& rule : rules) {
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("exclusions.rule"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto* text = new QLabel(rule, row);
        text->setFont(mono);
        // Without this a rule holding something like <b> could be taken for rich text and shown
        // without its tags.
        text->setTextFormat(Qt::PlainText);
        line->addWidget(text, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("exclusions.remove"));
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon(QStringLiteral("minus.circle")));
        remove->setAccessibleName(halvernFormat(QStringLiteral("移除 %@"), rule));
        remove->setToolTip(remove->accessibleName());
        // Reads the list again at the click and removes the rule by its text, not by its row
        // number, so the row's position does not matter.
        connect(remove, &QToolButton::clicked, this,
                [this, rule] { bindings_.setExclusions(withoutRule(bindings_.exclusions(), rule)); });
        line->addWidget(remove);
        // Rows go in at 0, 1, 2 and so on, which keeps the stored order and the stretch last.
        rows_->insertWidget(at++, row);
    }
    placeholder_->setVisible(rules.isEmpty());
}

// Every change is already in the bindings, so there is nothing to discard: Escape and closing the
// window both end with Accepted.
void HalvernExclusionsView::reject() { accept(); }

// Tests just for URLs; whether they yield a rule is decided on the drop, where a refusal can be
// explained.
void HalvernExclusionsView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void HalvernExclusionsView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void HalvernExclusionsView::dropEvent(QDropEvent* event) {
    const ExclusionDropOffers drop = exclusionDropOffers(event->mimeData()->urls(), bindings_.exclusions(),
                                                         HalvernLanguage::activeLocale());
    if (!drop.accepted()) {
        setValidation(drop.message);
        // Tells the drag's source that nothing was taken.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    // Both are set before the sheet is built: it makes its tick boxes from the offers and takes
    // the first ticks from selected_.
    dropped_ = drop.offers;
    selected_ = drop.ticked;
    event->acceptProposedAction();
    review_ = new ExclusionsReviewSheet(dropped_, selected_, this);
    review_->setAttribute(Qt::WA_DeleteOnClose);
    connect(review_, &QDialog::finished, this, [this](int result) {
        // The sheet deletes itself once closed, so the pointer is cleared here and reviewSheet
        // never returns a dead one.
        review_ = nullptr;
        if (result == QDialog::Accepted) {
            addSelected();
        }
    });
    // open returns at once; the outcome arrives through finished.
    review_->open();
}

// Merges into the list as it is now, not as it was at the drop. Clearing the message also removes
// a refusal left from an earlier try.
void HalvernExclusionsView::addSelected() {
    bindings_.setExclusions(withSelectedRules(bindings_.exclusions(), dropped_, selected_));
    setValidation({});
}

}  // namespace halvern
