/*
 * Shows association state from the store in three pieces: a coverage badge, a strip for progress
 * or messages, and a row that picks the application for one system type. The badge is passive and
 * draws the coverage it is handed. The other two listen to the store's changed signal and redraw
 * from the store, so they keep no copy of its progress, message or current handlers. A pick
 * travels the other way: the row hands it to the store as an edit and waits for changed to redraw.
 * A row also redraws when its asynchronously loaded alternatives arrive.
 */
#include "associations/widgets/AssociationRows.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "associations/widgets/ApplicationChoice.h"
#include "associations/widgets/AssociationLabels.h"
#include "foundation/HalvernText.h"
#include "foundation/widgets/HalvernStyle.h"
#include "platform/SymbolIcons.h"

namespace halvern {

// ---- status ----

AssociationStatus::AssociationStatus(const AssociationCoverage& value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    icon_ = new QLabel(this);
    icon_->setFixedSize(14, 14);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(HalvernStyle::font(12, QFont::Medium));
    setSecondaryText(text_);
    row->addWidget(icon_);
    row->addWidget(text_);
    setObjectName(QStringLiteral("associations.status"));
    // Last, because setValue writes to both labels made above.
    setValue(value);
}

// Full and partial are asked first, so the test on unavailable concerns the remaining groups.
// Owned 2 of 5, if partial, reads 部分关联 2/5; with nothing owned, total 3 and unavailable 3 reads
// 不可用, while unavailable 1 reads 未关联.
QString AssociationStatus::text(const AssociationCoverage& value) {
    if (value.full()) return halvernText(QStringLiteral("已关联"));
    if (value.partial())
        return halvernFormat(QStringLiteral("部分关联 %lld/%lld"), qlonglong(value.owned),
                             qlonglong(value.total));
    if (value.total == value.unavailable) return halvernText(QStringLiteral("不可用"));
    return halvernText(QStringLiteral("未关联"));
}

// 不可用 and 未关联 share the empty circle, so the text alone tells them apart.
QString AssociationStatus::symbol(const AssociationCoverage& value) {
    if (value.full()) return QStringLiteral("checkmark.circle.fill");
    if (value.partial()) return QStringLiteral("minus.circle.fill");
    return QStringLiteral("circle");
}

void AssociationStatus::setValue(const AssociationCoverage& value) {
    const QColor tint = value.full()      ? QColor(52, 199, 89)
                        : value.partial() ? HalvernStyle::purple()
                                          : HalvernStyle::secondary();
    // Rendered for the pixel ratio at the time of the call; a move to a screen of another density
    // shows at the next setValue.
    icon_->setPixmap(symbolPixmap(symbol(value), QSize(14, 14), tint, devicePixelRatioF()));
    text_->setText(text(value));
    setAccessibleName(text(value));
}

// ---- feedback ----

AssociationFeedback::AssociationFeedback(HalvernAssociationStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("associations.feedback"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("associations.message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(HalvernStyle::font(12));
    setSecondaryText(message_);
    column->addWidget(message_);
    strip_ = new QWidget(this);
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    bar_ = new QProgressBar(strip_);
    bar_->setMaximumWidth(110);
    bar_->setTextVisible(false);
    progressText_ = new QLabel(strip_);
    progressText_->setTextFormat(Qt::PlainText);
    progressText_->setFont(HalvernStyle::font(12));
    stop_ = new QPushButton(strip_);
    stop_->setObjectName(QStringLiteral("associations.stop"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Enter could then
    // stop a running change.
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, [this] { store_.stop(); });
    row->addWidget(bar_);
    row->addWidget(progressText_);
    row->addStretch(1);
    row->addWidget(stop_);
    column->addWidget(strip_);
    // Takes up the reserved height that is left over, so the message or strip stays at the top.
    column->addStretch(1);
    connect(&store_, &HalvernAssociationStore::changed, this, &AssociationFeedback::update);
    // First fill, after the children exist: update() writes to them and reserve() measures them.
    update();
}

// Takes the largest of two text lines, the strip's size hint and the wrapped message, and never
// shrinks by itself. With a line spacing of 16 and a strip of 28 it holds 32; a three-line message
// raises it to 48, where it stays once the message is gone. setFixedHeight can lead back here
// through resizeEvent, and the comparison with the present limits ends that loop.
void AssociationFeedback::reserve() {
    const int lines = 2 * QFontMetrics(message_->font()).lineSpacing();
    int needed = std::max(lines, strip_->sizeHint().height());
    // isVisibleTo also holds before the page itself is on screen, so a waiting message is measured
    // early. Without a width there is nothing to wrap against.
    if (message_->isVisibleTo(this) && width() > 0)
        needed = std::max(needed, message_->heightForWidth(width()));
    tallest_ = std::max(tallest_, needed);
    // Exactly this tall, with a line or without: what the line says never moves what lies below.
    if (minimumHeight() != tallest_ || maximumHeight() != tallest_) setFixedHeight(tallest_);
}

// Must go through reserve() at once, since a zero tallest_ alone would leave the old fixed height
// in place.
void AssociationFeedback::forgetTallest() {
    tallest_ = 0;
    reserve();
}

void AssociationFeedback::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the message differently, so its height has to be measured again.
    reserve();
}

void AssociationFeedback::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) reserve();
}

void AssociationFeedback::update() {
    const auto& progress = store_.progress();
    strip_->setVisible(progress.has_value());
    message_->setVisible(!progress && !store_.message().isEmpty());
    if (progress) {
        // A range of 0 to 0 would turn the bar into a busy indicator, hence at least 1 for a total
        // of zero.
        bar_->setRange(0, std::max(1, progress->total));
        bar_->setValue(progress->completed);
        progressText_->setText(halvernPlural(QStringLiteral("已处理 %lld/%lld 个系统类型"),
                                             qlonglong(progress->total), qlonglong(progress->completed),
                                             qlonglong(progress->total)));
        stop_->setText(
            halvernText(progress->stopping ? QStringLiteral("正在停止…") : QStringLiteral("停止")));
        stop_->setEnabled(!progress->stopping);
    } else {
        message_->setText(store_.message());
    }
    // After text and visibility are settled, because reserve() measures them.
    reserve();
}

// ---- type row ----

AssociationTypeRow::AssociationTypeRow(HalvernAssociationStore& store, AssociationType item, QWidget* parent)
    : QWidget(parent), store_(store), item_(std::move(item)) {
    setObjectName(QStringLiteral("associations.typeRow.") + item_.id());
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(item_.label());
    label->setFont(monospacedFont(12));
    row_->addWidget(label);
    row_->addStretch(1);
    connect(&store_, &HalvernAssociationStore::changed, this, &AssociationTypeRow::update);
    update();
}

// Ends a request that nobody will read; the QPointer in the callback covers an answer that still
// comes.
AssociationTypeRow::~AssociationTypeRow() {
    if (loading_) loading_->cancel();
}

void AssociationTypeRow::loadAlternatives() {
    const bool ours = store_.isOurs(item_);
    // loadedFor_ starts empty and equals neither true nor false, so the first call always goes on.
    // Later calls go on when ownership has flipped, which keeps the frequent changed signals from
    // starting a new request.
    if (loadedFor_ == ours) return;
    loadedFor_ = ours;
    if (loading_) loading_->cancel();
    loading_.reset();
    alternatives_.reset();
    if (!ours) return;
    QPointer<AssociationTypeRow> self(this);
    loading_ = store_.commonAlternatives({item_}, [self, ours](QList<AssociationApplication> apps) {
        // Gone, or ownership flipped again meanwhile.
        if (!self || self->loadedFor_ != ours) return;
        self->alternatives_ = std::move(apps);
        self->update();
    });
}

// Rebuilds the right end of the row as one of three things: a picker if there are options, the
// current application alone if there are none, or a text for no handler. A type that has just
// become ours has no alternatives yet, so it shows its application as a label until the request
// answers and calls this again.
void AssociationTypeRow::update() {
    loadAlternatives();
    const auto& snapshot = store_.snapshot();
    std::optional<AssociationApplication> current;
    if (snapshot && snapshot->current.contains(item_.id())) current = snapshot->current.value(item_.id());
    QList<AssociationApplication> options;
    if (store_.isOurs(item_))
        options = alternatives_.value_or(QList<AssociationApplication>());
    else if (store_.target())
        options = {*store_.target()};
    delete none_;
    none_ = nullptr;
    delete only_;
    only_ = nullptr;
    if (!options.isEmpty()) {
        QList<AssociationApplication> apps;
        // The current handler leads the list, so the picker can show it as the selected one.
        if (current) apps << *current;
        apps << options;
        const QString title =
            halvernText(current ? QStringLiteral("选择应用…") : QStringLiteral("无默认应用"));
        if (!picker_) {
            picker_ = new ApplicationChoicePicker(
                title, apps, current, QStringLiteral("associations.typeApp.") + item_.id(),
                [this](const AssociationApplication& app) { choose(app); }, this);
            row_->addWidget(picker_);
        } else if (!picker_->popup()) {
            // An open popup keeps its choices, so the list does not change while the user is
            // choosing; a later update brings it up to date.
            picker_->setChoices(title, apps, current);
        }
        picker_->setAccessibleName(halvernFormat(QStringLiteral("管理 %@ 的打开方式"), item_.label()));
    } else {
        delete picker_;
        picker_ = nullptr;
        if (!current) {
            none_ = new QLabel(halvernText(QStringLiteral("无默认应用")), this);
            none_->setFont(HalvernStyle::font(11));
            setSecondaryText(none_);
            row_->addWidget(none_);
        } else {
            only_ = new ApplicationChoiceLabel(*current, 16, this);
            only_->setToolTip(halvernText(QStringLiteral("暂无其他应用")));
            row_->addWidget(only_);
        }
    }
    setEnabled(!store_.busy() && store_.target().has_value());
}

// Picking the present handler changes nothing and is dropped. The target becomes an assignTarget
// edit, another application a chooseApplication edit, and the latter needs a type that is ours;
// other picks are ignored.
void AssociationTypeRow::choose(const AssociationApplication& app) {
    const auto& snapshot = store_.snapshot();
    if (snapshot && snapshot->current.contains(item_.id()) &&
        snapshot->current.value(item_.id()).id == app.id)
        return;
    if (store_.target() && app.id == store_.target()->id)
        store_.apply({item_}, AssociationEdit::assignTarget(), {}, {});
    else if (store_.isOurs(item_))
        store_.apply({item_}, AssociationEdit::chooseApplication(app), {}, {});
}

}  // namespace halvern
