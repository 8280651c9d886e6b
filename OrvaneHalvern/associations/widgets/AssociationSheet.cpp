/*
 * Runs the dialog for one group of formats or, in recommended mode, for a list of groups to take
 * over together. The constructor builds the widgets for its mode once; update() then refreshes
 * them from the store at each changed signal, and the buttons send edits back to the store. In
 * group mode an expandable part adds a row per system type, a suffix search and a picker that
 * moves the associated types to another application. The choices for that picker are loaded
 * asynchronously and tied to the set of types they were asked for. While the store reports
 * progress, the sheet refuses to close.
 */
#include "associations/widgets/AssociationSheet.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// Sheet texts wrap; most are set once the sheet knows them.
QLabel* textLabel(QWidget* parent, qreal points = 12, bool secondary = false) {
    return associationLabel(QString(), parent, points, QFont::Normal, secondary, true);
}

// A plain child widget paints no background of its own, so setting the palette colour needs
// autoFillBackground to have an effect.
void canvas(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, HalvernStyle::canvas());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

// Some members are made in one mode only: status_ needs a group, and the removal button, toggle
// and details need group mode. update() therefore tests status_, partial_ or recommended_ before
// it touches them; new mode-bound widgets need the same care. Group mode takes title, status and
// removal from the first group, while items() and scope() run over the whole list.
AssociationSheet::AssociationSheet(HalvernAssociationStore& store, QList<AssociationGroup> groups,
                                   bool recommended, Remove remove, QWidget* parent)
    : QDialog(parent),
      store_(store),
      groups_(std::move(groups)),
      recommended_(recommended),
      remove_(std::move(remove)) {
    setObjectName(recommended_ ? QStringLiteral("associations.recommendedSheet")
                               : QStringLiteral("associations.groupSheet"));
    setWindowModality(Qt::WindowModal);
    canvas(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    QString title = recommended_        ? halvernText(QStringLiteral("使用推荐设置"))
                    : groups_.isEmpty() ? halvernText(QStringLiteral("格式关联"))
                                        : halvernText(groups_.first().title);
    auto* titleLabel = textLabel(this, 17);
    titleLabel->setFont(HalvernStyle::font(17, QFont::Bold));
    titleLabel->setText(title);
    titleLabel->setObjectName(QStringLiteral("associations.sheetTitle"));
    setWindowTitle(title);
    header->addWidget(titleLabel, 1);
    if (!recommended_ && !groups_.isEmpty()) {
        status_ = new AssociationStatus(store_.coverage(groups_.first()), this);
        header->addWidget(status_);
    }
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    // The body follows the width of the viewport, so the wrapping labels break their lines instead
    // of widening it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    canvas(body);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    if (recommended_) {
        auto* intro = textLabel(body, 13);
        intro->setText(halvernText(QStringLiteral("将这些常用压缩格式设为由 QOLMA 打开。")));
        stack->addWidget(intro);
        auto* box = new QFrame(body);
        box->setObjectName(QStringLiteral("associations.recommendedGroups"));
        // The dot in the object name is escaped, or the selector would read it as the start of a
        // class. The name is needed as well: QLabel is a QFrame, so a bare QFrame rule would also
        // paint the labels inside.
        box->setStyleSheet(
            QStringLiteral("QFrame#associations\\.recommendedGroups { background: %1; border-radius: 10px; }")
                .arg(HalvernStyle::surface().name()));
        auto* list = new QVBoxLayout(box);
        list->setContentsMargins(12, 12, 12, 12);
        list->setSpacing(6);
        for (const AssociationGroup& group : groups_) {
            auto* row = new QHBoxLayout;
            auto* name = textLabel(box, 13);
            name->setFont(HalvernStyle::font(13, QFont::Medium));
            name->setText(halvernText(group.title));
            auto* suffixes = textLabel(box, 12);
            suffixes->setFont(monospacedFont(12));
            // Undoes the wrapping that textLabel sets, which keeps the suffixes on one line beside
            // the group's name.
            suffixes->setWordWrap(false);
            suffixes->setText(associationSuffixes(group.extensions));
            row->addWidget(name);
            row->addStretch(1);
            row->addWidget(suffixes);
            list->addLayout(row);
        }
        stack->addWidget(box);
    } else {
        auto* scopeLabel = textLabel(body, 13);
        scopeLabel->setFont(monospacedFont(13));
        scopeLabel->setText(associationSuffixes(scope()));
        scopeLabel->setObjectName(QStringLiteral("associations.scope"));
        stack->addWidget(scopeLabel);
        partial_ = textLabel(body, 12, true);
        stack->addWidget(partial_);
        // The hint about opening volumes is tied to the group's id, so a group of split archives
        // gets it only if its id begins with this prefix.
        if (!groups_.isEmpty() && groups_.first().id.startsWith(QLatin1String("split-"))) {
            auto* hint = textLabel(body, 12, true);
            hint->setObjectName(QStringLiteral("associations.volumeHint"));
            hint->setText(halvernText(QStringLiteral(
                "分卷放在同一文件夹即可一起解压。要从文件管理器双击这些分卷时，再设置关联。")));
            stack->addWidget(hint);
        }
    }
    linked_ = textLabel(body, 12);
    linked_->setObjectName(QStringLiteral("associations.linked"));
    stack->addWidget(linked_);
    pending_ = textLabel(body, 12, true);
    pending_->setObjectName(QStringLiteral("associations.pending"));
    stack->addWidget(pending_);
    unavailable_ = textLabel(body, 12, true);
    unavailable_->setObjectName(QStringLiteral("associations.unavailable"));
    stack->addWidget(unavailable_);
    if (!recommended_) {
        removeButton_ = new QPushButton(halvernText(QStringLiteral("取消关联")), body);
        removeButton_->setObjectName(QStringLiteral("associations.removeInDetails"));
        removeButton_->setAutoDefault(false);
        connect(removeButton_, &QPushButton::clicked, this, [this] {
            // Removal is left to the caller's function; the sheet stays open and learns of the
            // result through the store. Both an empty list and an empty function make the click do
            // nothing.
            if (!groups_.isEmpty() && remove_) remove_(groups_.first());
        });
        auto* removeRow = new QHBoxLayout;
        removeRow->addWidget(removeButton_);
        removeRow->addStretch(1);
        stack->addLayout(removeRow);
        auto* divider = new QFrame(body);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        stack->addWidget(divider);
        toggle_ = new QPushButton(body);
        toggle_->setObjectName(QStringLiteral("associations.suffixDetails"));
        toggle_->setFlat(true);
        toggle_->setMinimumHeight(28);
        toggle_->setAutoDefault(false);
        toggle_->setStyleSheet(QStringLiteral("text-align: left;"));
        connect(toggle_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
        stack->addWidget(toggle_);
        details_ = new QWidget(body);
        detailsLayout_ = new QVBoxLayout(details_);
        detailsLayout_->setContentsMargins(0, 7, 0, 0);
        detailsLayout_->setSpacing(8);
        // Counts suffixes, not rows, and is decided once: five suffixes get no search field, six
        // do. Without the field query_ is never written.
        if (scope().size() >= 6) {
            search_ = new QLineEdit(details_);
            search_->setObjectName(QStringLiteral("associations.suffixSearch"));
            search_->setPlaceholderText(halvernText(QStringLiteral("查找后缀")));
            connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
                query_ = text;
                updateRows();
            });
            detailsLayout_->addWidget(search_);
        }
        noMatch_ = textLabel(details_, 12, true);
        noMatch_->setText(halvernText(QStringLiteral("没有匹配的后缀")));
        detailsLayout_->addWidget(noMatch_);
        sharedLine_ = textLabel(details_, 11, true);
        sharedLine_->setText(halvernText(QStringLiteral("同一行的后缀共用一个系统打开方式。")));
        detailsLayout_->addWidget(sharedLine_);
        rowsHolder_ = new QWidget(details_);
        rowsLayout_ = new QVBoxLayout(rowsHolder_);
        rowsLayout_->setContentsMargins(0, 0, 0, 0);
        rowsLayout_->setSpacing(6);
        detailsLayout_->addWidget(rowsHolder_);
        moreHint_ = textLabel(details_, 11, true);
        moreHint_->setObjectName(QStringLiteral("associations.moreHint"));
        moreHint_->setText(halvernText(QStringLiteral("输入更完整的后缀可定位其余项目。")));
        detailsLayout_->addWidget(moreHint_);
        stack->addWidget(details_);
    }
    stack->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // Outside the scroll area, so progress and the stop button stay in view however far the body
    // is scrolled.
    column->addWidget(new AssociationFeedback(store_, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new QPushButton(halvernText(QStringLiteral("完成")), this);
    done_->setObjectName(QStringLiteral("associations.done"));
    done_->setAutoDefault(false);
    // Goes through reject() like Escape does, so the check for a running change applies to this
    // button too.
    connect(done_, &QPushButton::clicked, this, &AssociationSheet::reject);
    buttons->addWidget(done_);
    apply_ = new QPushButton(this);
    apply_->setObjectName(QStringLiteral("associations.applyGroup"));
    // Enter applies the change; the sheet's other push buttons give up auto-default so that they
    // do not take it over when focused.
    apply_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // The pending types are asked for at the click, not taken from the last update(), so the
        // edit covers what is still open at that moment.
        store_.apply(store_.pending(items(), AssociationEdit::assignTarget()),
                     AssociationEdit::assignTarget(), {}, {});
    });
    buttons->addWidget(apply_);
    column->addLayout(buttons);

    connect(&store_, &HalvernAssociationStore::changed, this, &AssociationSheet::update);
    // Size before the first update(), and again in setExpanded, since the height depends on mode
    // and expansion.
    setFixedSize(sheetWidth, heightFor(recommended_, expanded_));
    update();
}

// Cancels a request for alternatives still under way; a late answer finds its QPointer null.
AssociationSheet::~AssociationSheet() {
    if (loading_) loading_->cancel();
}

// Asks the store anew at each call, so callers see its present types. Groups are joined in order
// and duplicates are not removed.
QList<AssociationType> AssociationSheet::items() const {
    QList<AssociationType> all;
    for (const AssociationGroup& group : groups_) all << store_.items(group);
    return all;
}

QStringList AssociationSheet::scope() const {
    QStringList all;
    for (const AssociationGroup& group : groups_) all << group.extensions;
    return all;
}

// Makes typed text comparable to a bare suffix: " .TAR.GZ. " becomes "tar.gz". Inner dots stay,
// and a query of dots alone becomes empty, which matches() takes as no filter.
QString AssociationSheet::normalisedQuery(const QString& query) {
    QString text = query.trimmed().toLower();
    while (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// One suffix that begins with the query is enough to keep the type: "zi" finds "zip", "ip" does
// not. The comparison heeds case and the query is lower case, so suffixes have to be lower case
// and without a leading dot to be found.
bool AssociationSheet::matches(const AssociationType& type, const QString& normalised) {
    if (normalised.isEmpty()) return true;
    return std::any_of(type.extensions.begin(), type.extensions.end(),
                       [&](const QString& suffix) { return suffix.startsWith(normalised); });
}

void AssociationSheet::setExpanded(bool expanded) {
    expanded_ = expanded;
    setFixedSize(sheetWidth, heightFor(recommended_, expanded_));
    update();
}

// Escape and the done button end here. Returning without the base call leaves the dialog open.
void AssociationSheet::reject() {
    if (store_.progress()) return;  // a running change keeps the sheet
    QDialog::reject();
}

// The window's own close button arrives as a close event, which has to be ignored explicitly to
// keep the window.
void AssociationSheet::closeEvent(QCloseEvent* event) {
    if (store_.progress()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The key is the list of own type ids, or empty while collapsed. An unchanged key with a result or
// a running request needs nothing; otherwise the old request is cancelled and its result dropped,
// and an expanded sheet asks again. An empty answer still counts as a result, so it is not asked
// for repeatedly.
void AssociationSheet::loadAlternatives() {
    QStringList key;
    const QList<AssociationType> own = store_.pending(items(), AssociationEdit::restoreBackup());
    if (expanded_ && !recommended_)
        for (const AssociationType& type : own) key << type.id();
    if (key == alternativesKey_ && (alternatives_ || loading_)) return;
    alternativesKey_ = key;
    if (loading_) loading_->cancel();
    loading_.reset();
    alternatives_.reset();
    if (!expanded_ || recommended_) return;
    QPointer<AssociationSheet> self(this);
    loading_ = store_.commonAlternatives(own, [self, key](QList<AssociationApplication> apps) {
        // An answer for another set of types is dropped: if the user has collapsed the part or a
        // type has changed hands, the key differs.
        if (!self || self->alternativesKey_ != key) return;
        // The result must be stored before update(), which calls loadAlternatives() again and
        // would otherwise start a new request.
        self->alternatives_ = std::move(apps);
        self->loading_.reset();
        self->update();
    });
}

// Runs at each store change, after expanding or collapsing, and when alternatives arrive, so it
// has to be repeatable: it sets text and visibility afresh and creates the group picker at most
// once.
void AssociationSheet::update() {
    const QList<AssociationType> all = items();
    const QStringList inScope = scope();
    const QList<AssociationType> pendingTypes = store_.pending(all, AssociationEdit::assignTarget());
    // Types that a restoreBackup edit would still act on stand for those that are ours. They
    // decide whether removal is offered and how the apply button is worded.
    const QList<AssociationType> ownTypes = store_.pending(all, AssociationEdit::restoreBackup());
    // Suffixes beyond the sheet's own that share a system type with it. The recommended sheet
    // looks only at types it is about to change, the group sheet at all of them.
    const QStringList linked = store_.outside(recommended_ ? pendingTypes : all, inScope);
    int unavailable = 0;
    // Summed over the groups: 2, 0 and 1 unavailable give a text with 3.
    for (const AssociationGroup& group : groups_) unavailable += store_.coverage(group).unavailable;

    // status_ exists only if there was a group at construction, which is what allows first() here.
    if (status_) status_->setValue(store_.coverage(groups_.first()));
    if (partial_) {
        const bool partial = !groups_.isEmpty() && store_.coverage(groups_.first()).partial();
        partial_->setVisible(partial);
        if (partial)
            partial_->setText(
                halvernFormat(QStringLiteral("已关联后缀 %@"),
                              associationSuffixes(store_.associatedExtensions(groups_.first()))));
    }
    linked_->setVisible(!linked.isEmpty());
    linked_->setText(halvernFormat(QStringLiteral("系统将本组中的类型与 %@ 共用打开方式，更改会一并生效。"),
                                   associationSuffixes(linked)));
    pending_->setVisible(!pendingTypes.isEmpty());
    pending_->setText(
        halvernPlural(QStringLiteral("待关联 %lld 个系统类型。"), qlonglong(pendingTypes.size())));
    unavailable_->setVisible(unavailable >= 1);
    unavailable_->setText(halvernPlural(QStringLiteral("此电脑有 %lld 个后缀缺少可单独设置的文件类型。"),
                                        qlonglong(unavailable)));
    if (!recommended_) {
        removeButton_->setVisible(!ownTypes.isEmpty() && !groups_.isEmpty());
        removeButton_->setEnabled(!store_.busy());
        toggle_->setIcon(
            symbolIcon(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
        toggle_->setIconSize(QSize(12, 12));
        toggle_->setText(halvernText(QStringLiteral("按后缀查看或调整")));
        toggle_->setAccessibleDescription(
            halvernText(expanded_ ? QStringLiteral("已展开") : QStringLiteral("已折叠")));
        details_->setVisible(expanded_);
        // Before offer is worked out, because this call may discard alternatives that no longer
        // fit.
        loadAlternatives();
        const bool offer = alternatives_ && !alternatives_->isEmpty();
        // Made at the first non-empty offer and kept from then on; without an offer it is hidden
        // below rather than deleted.
        if (offer && !groupApp_) {
            groupApp_ = new ApplicationChoicePicker(
                halvernText(QStringLiteral("将已关联项改用…")), *alternatives_, std::nullopt,
                QStringLiteral("associations.groupApp"),
                [this](const AssociationApplication& app) {
                    // Asks again which types are ours at the time of the pick, as the set may have
                    // changed since the picker was filled.
                    store_.apply(store_.pending(items(), AssociationEdit::restoreBackup()),
                                 AssociationEdit::chooseApplication(app), {}, {});
                },
                details_);
            auto* row = new QHBoxLayout;
            row->addWidget(groupApp_);
            row->addStretch(1);
            // Index 0 puts the picker above the search field and the hints, although it is made
            // after them.
            detailsLayout_->insertLayout(0, row);
        } else if (offer && !groupApp_->popup()) {
            groupApp_->setChoices(halvernText(QStringLiteral("将已关联项改用…")), *alternatives_,
                                  std::nullopt);
        }
        if (groupApp_) {
            groupApp_->setVisible(offer);
            groupApp_->setEnabled(!store_.busy());
        }
        updateRows();
    }
    // Follows the same condition as reject() and closeEvent, so the button is never enabled while
    // closing would be refused.
    done_->setEnabled(!store_.progress());
    apply_->setVisible(!pendingTypes.isEmpty());
    apply_->setEnabled(!store_.busy() && store_.target().has_value());
    // Recommended mode decides first. A group with some types already ours is offered as
    // completing the association, one with none as associating the whole group.
    apply_->setText(halvernText(recommended_          ? QStringLiteral("应用推荐")
                                : !ownTypes.isEmpty() ? QStringLiteral("补齐关联")
                                                      : QStringLiteral("关联整组")));
}

// Filters the types by the query and shows at most ten rows. With 14 matches there are 10 rows and
// the hint to type more; with exactly 10 there is no hint. In recommended mode there is no rows
// layout and nothing to do.
void AssociationSheet::updateRows() {
    if (!rowsLayout_) return;
    const QString normalised = normalisedQuery(query_);
    QList<AssociationType> matched;
    for (const AssociationType& type : items())
        if (matches(type, normalised)) matched << type;
    noMatch_->setVisible(matched.isEmpty());
    // Looks at all matches, so the line can appear for a shared type beyond the tenth row.
    sharedLine_->setVisible(std::any_of(matched.begin(), matched.end(),
                                        [](const AssociationType& t) { return t.extensions.size() > 1; }));
    moreHint_->setVisible(matched.size() > 10);
    QStringList ids;
    // The suffixes belong to the key because a row writes its label once, in its constructor; a
    // type with the same id but other suffixes needs a new row.
    for (qsizetype i = 0; i < std::min<qsizetype>(10, matched.size()); ++i)
        ids << matched[i].id() + QLatin1Char('|') + matched[i].extensions.join(QLatin1Char(','));
    // The same rows are kept, as they follow the store themselves; rebuilding them at each change
    // would destroy a picker the user has open.
    if (ids == rowIds_) return;
    rowIds_ = ids;
    // Deleting a widget also takes it out of its layout, so the new rows start from an empty one.
    qDeleteAll(rows_);
    rows_.clear();
    for (qsizetype i = 0; i < std::min<qsizetype>(10, matched.size()); ++i) {
        auto* row = new AssociationTypeRow(store_, matched[i], rowsHolder_);
        rowsLayout_->addWidget(row);
        rows_ << row;
    }
}

}  // namespace halvern
